#include "lint/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/ascii.hpp"
#include "base/memory.hpp"
#include "base/paths.hpp"
#include "base/shell.hpp"
#include "base/thread.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "dom/charset/page.hpp"
#include "dom/reader.hpp"
#include "link/url.hpp"
#include "lint/attrs.hpp"
#include "lint/encoding.hpp"
#include "lint/html.hpp"
#include "lint/nest.hpp"
#include "lint/values.hpp"
#include "lint/zadoza.hpp"

namespace folvane::lint::session {
namespace {

// Where the text of a pass may be found past the pass: the page's own bytes, and the text that the
// reader decoded for the pass, when it said so; and the charset in which the excerpts read a pass in
// 8 bits: the page's, when it has bytes past ASCII.
struct PassTexts {
    std::span<const uint8_t> page;
    std::shared_ptr<const std::vector<uint8_t>> decoded;
    std::optional<dom::charset::EncodingId> charset;
};

std::optional<dom::charset::EncodingId> excerpt_charset(const dom::charset::PageCharset& charset) {
    if (!charset.past_ascii) return std::nullopt;
    return charset.encoding;
}

// The text of a pass, located by every checker of the page. The page's own bytes are viewed (they
// outlive check_html, and with it every checker), a decoded text is held with its owner; any other
// text dies with its pass and is copied.
std::shared_ptr<const html::PageText> page_text(std::span<const uint8_t> text, bool wide, PassTexts& texts) {
    const auto is = [&](std::span<const uint8_t> whole) {
        return text.data() == whole.data() && text.size() == whole.size();
    };
    std::shared_ptr<const std::vector<uint8_t>> decoded = std::move(texts.decoded);
    diag::lint_pos::LineIndex index;
    if (!wide && is(texts.page)) {
        index = diag::lint_pos::line_starts_of(text, wide);
    } else if (decoded && is(*decoded)) {
        index = diag::lint_pos::line_starts_of(text, wide);
        index.keeper = std::move(decoded);
    } else {
        index = diag::lint_pos::line_starts(std::vector<uint8_t>(text.begin(), text.end()), wide);
    }
    if (!wide) index.charset = texts.charset;
    return std::make_shared<const html::PageText>(std::move(index));
}

// The composite observer: one reading of the page feeds every checker (the link checker only when
// the session judges links: none gathers what nobody judges).
class Checkers final : public dom::Observer {
  public:
    Checkers(std::span<const uint8_t> page, const dom::charset::PageCharset& charset, HtmlChecker& html,
             encoding::EncodingChecker& encoding, css::CssChecker& css, links::LinkChecker* link,
             zadoza::ZadozaChecker& zadoza)
        : m_texts{page, nullptr, excerpt_charset(charset)},
          m_html(html),
          m_encoding(encoding),
          m_css(css),
          m_link(link),
          m_zadoza(zadoza) {}

    void decoded_text(std::shared_ptr<const std::vector<uint8_t>> units) override {
        m_texts.decoded = std::move(units);
    }

    void begin(std::span<const uint8_t> text, bool wide) override {
        begin_index(page_text(text, wide, m_texts));
    }

    // A pass over UTF-8 is read from the page's bytes, not from a copy of its units.
    bool reads_utf8() const override { return true; }
    void begin_utf8(std::shared_ptr<const dom::charset::Utf8Units> text) override {
        begin_index(
            std::make_shared<const html::PageText>(diag::lint_pos::line_starts_utf8(std::move(text))));
    }

    void token(const dom::Token& token) override {
        m_html.token(token);
        m_encoding.check_references(token);
        m_css.token(token);
        if (m_link != nullptr) m_link->token(token);
        m_zadoza.token(token);
    }

  private:
    // One index of the pass's text serves every checker.
    void begin_index(const std::shared_ptr<const html::PageText>& index) {
        m_html.begin(index);
        m_encoding.begin(index);
        m_css.begin(index);
        if (m_link != nullptr) m_link->begin(index);
        m_zadoza.begin(index);
    }

    PassTexts m_texts;
    HtmlChecker& m_html;
    encoding::EncodingChecker& m_encoding;
    css::CssChecker& m_css;
    links::LinkChecker* m_link;
    zadoza::ZadozaChecker& m_zadoza;
};

// Only the encoding checker watches the 8-bit re-read of a page the reader refused: a reading that
// keeps no tree.
class EncodingOnly final : public dom::Observer {
  public:
    EncodingOnly(std::span<const uint8_t> page, const dom::charset::PageCharset& charset,
                 encoding::EncodingChecker& encoding)
        : m_texts{page, nullptr, excerpt_charset(charset)}, m_encoding(encoding) {}
    void begin(std::span<const uint8_t> text, bool wide) override {
        m_encoding.begin(page_text(text, wide, m_texts));
    }
    void token(const dom::Token& token) override { m_encoding.check_references(token); }

  private:
    PassTexts m_texts;
    encoding::EncodingChecker& m_encoding;
};

bool positioned(const diag::Diagnostic& d) {
    return d.location && d.location->position;
}

std::pair<uint32_t, uint32_t> sort_key(const diag::Diagnostic& d) {
    if (!positioned(d)) return {0xFFFFFFFFu, 0xFFFFFFFFu};
    return {d.location->position->line, d.location->position->column};
}

}  // namespace

std::string file_key(std::string_view url) {
    // A page's url is the one that first named it, whose letter case may differ from the disk's
    // (a file is found whatever the case of its name): the file is named as the disk spells it, so
    // that an editor or a script can open what a diagnostic names.
    if (auto path = links::file_path_bytes(url)) return base::paths::display_spelling(*path);
    return std::string(url);
}

PageMessage PageMessage::of(const image::Page& page) {
    PageMessage message{page.kind,  page.owner, page.bytes,   std::string(page.url),
                        page.index, page.depth, page.referrer};
    if (page.kind != image::PageKind::Html) {
        message.owner.reset();
        message.bytes = {};
    } else if (!message.owner) {
        auto copy = std::make_shared<const std::vector<uint8_t>>(page.bytes.begin(), page.bytes.end());
        message.bytes = *copy;
        message.owner = std::move(copy);
    }
    return message;
}

Session::Session(SessionOptions options)
    : html_reading(options.html_reading), read_ahead(options.read_ahead) {
    links.verdicts.judged = options.judge_links;
    links.verdicts.past_cap = options.past_cap;
    links.captured.counts.assign(options.specifications.size(), 0);
    links.specifications = std::move(options.specifications);
}

namespace {

// The passes over an HTML page's tokens, in the order their diagnostics are gathered.
std::vector<std::unique_ptr<html::TokenPass>> token_passes(const HtmlChecker& checker,
                                                           const dtd::DeclaredDtd& declared) {
    std::vector<std::unique_ptr<html::TokenPass>> passes;
    passes.push_back(nest::structure_pass(checker, declared));
    passes.push_back(attrs::names_pass(checker, declared));
    passes.push_back(attrs::values_pass(checker, declared));
    return passes;
}

}  // namespace

PageReading read_html(const image::Page& page, const std::string& key, bool gather_links) {
    HtmlChecker html(key, &token_passes);
    encoding::EncodingChecker encoding(key);
    css::CssChecker css(key);
    // The charset the document holds the page in (the one rule every reading but the ported
    // reader's follows): the excerpts read the page in it, and its links read a pass in 8 bits in it.
    // The raw bytes are judged in the charset the conversion reads them in (`mib` below); a byte
    // that Windows-1252 leaves undefined is a fault only of a page held in Windows-1252 (H0403).
    const dom::charset::PageCharset charset = dom::charset::page_charset(page.bytes);
    links::LinkChecker link(charset.encoding);
    zadoza::ZadozaChecker zadoza(key);
    Checkers checkers(page.bytes, charset, html, encoding, css, gather_links ? &link : nullptr, zadoza);
    auto tree = dom::read_page(page.bytes, {.reading = dom::Reading::Shape, .observer = &checkers});
    if (!html.text()) checkers.begin({}, false);  // refused before the first pass began

    // The charset the raw bytes are judged in, and why UTF-8 bytes may have been read in 8 bits. The
    // charset rule has read the page's mark, and whether its bytes past ASCII are all UTF-8.
    using dom::charset::CharsetSource;
    const uint32_t mark = charset.source == CharsetSource::Mark
                              ? dom::charset::ByteOrderMark{charset.encoding, charset.mark}.mib()
                              : 0;
    uint32_t mib = 0;
    auto cause = encoding::CauseKind::NoDeclaration;
    if (tree) {
        mib = tree->page_charset;
        // A page the reader read as UTF-8 by a later <meta> than the rule's: the css engine refuses
        // it, and the document holds it in the rule's charset, in which its bytes are judged.
        if (mib == encoding::mib::utf8 && charset.past_ascii_not_utf8()) mib = 0;
        if ((tree->flags & dom::FLAG_SECOND_PASS) != 0) cause = encoding::CauseKind::MetaNotApplied;
        // A page that names no charset the reader takes is converted as UTF-8 when its bytes past
        // ASCII are all UTF-8 (dom::Undeclared): its bytes are judged as the conversion reads them.
        if (mib == 0 && tree->charset_known == 0 && charset.source == CharsetSource::Utf8Bytes)
            mib = encoding::mib::utf8;
        tree = dom::Tree{};  // the checkers recorded what they need: the tree goes before they judge
    } else {
        html.stopped = true;
        const bool wide_mark = mark == encoding::mib::utf16be || mark == encoding::mib::utf16le;
        if (tree.error().is_function() && !wide_mark) {
            EncodingOnly reread(page.bytes, charset, encoding);
            (void)dom::read_page(page.bytes, {.reading = dom::Reading::RootTokens, .observer = &reread});
            // The conversion of a declared charset other than UTF-8 is not ported.
            if (tree.error() == dom::charset::kCharsetNotPorted)
                cause = encoding::CauseKind::ConversionNotPorted;
            mib = mark == encoding::mib::utf8 ? mark : 0;
        } else {
            mib = mark;
        }
    }
    encoding.check_bytes(page.bytes, mib, cause, charset);

    PageReading reading{{}, std::move(css), std::move(link), html.text()};
    html.finish(reading.result);
    zadoza.notes(reading.result);
    for (diag::Diagnostic& d : encoding.gather()) reading.result.push_back(std::move(d));
    return reading;
}

namespace {

std::vector<diag::Diagnostic> judge_reading(Session& session, const image::Page& page, const std::string& key,
                                            PageReading reading) {
    std::vector<diag::Diagnostic>& result = reading.result;
    std::vector<diag::Diagnostic> sheets;
    css::check_sheets(reading.css, page.url, session.judged_sheets, result, sheets);
    html::PassDiagnostics link_pass(key, reading.text);
    links::check_links(session.links, session.pages, reading.link, page.url, link_pass);
    cap_lines(std::move(link_pass.page), result);
    std::stable_sort(result.begin(), result.end(), [](const diag::Diagnostic& a, const diag::Diagnostic& b) {
        return sort_key(a) < sort_key(b);
    });
    // The diagnostics of linked sheets follow those of the page, in the order found.
    for (diag::Diagnostic& d : sheets) result.push_back(std::move(d));
    return std::move(result);
}

// The reading of a page done ahead of its judging, on a thread of its own; what it threw is thrown
// again where the page is judged, so that a failure is told as it would be without it.
struct ReadAhead {
    std::optional<PageReading> reading;
    std::exception_ptr failure;
};

void judge_page(Session& session, const image::Page& page, ReadAhead* ahead);

// Locates `d` where the link or image of `url` is first written in a page, with the element, the
// attribute and the link as written; false when no page judged writes it.
bool at_first_use(const Session& session, const std::unordered_map<std::string, links::BookEntry>& uses,
                  const std::string& url, diag::Diagnostic& d) {
    const auto use = uses.find(url);
    if (use == uses.end() || !session.pages.named(use->second.page)) return false;
    const links::BookEntry& e = use->second;
    const links::TextStore& texts = session.links.uses.texts;
    const links::LinkPlace& place = links::LINK_PLACES[e.place];
    d.at(std::string(session.pages.file(e.page)), diag::Position{e.line, e.column});
    d.excerpt = std::string(e.excerpt(texts));
    d.set_field("element", std::string(place.element)).set_field("attribute", std::string(place.attribute));
    d.set_field("link", std::string(e.link(texts)));
    return true;
}

}  // namespace

std::vector<diag::Diagnostic> check_html(Session& session, const image::Page& page, const std::string& key) {
    return judge_reading(session, page, key, session.html_reading(page, key, session.links.verdicts.judged));
}

void check_page(Session& session, const image::Page& page) {
    judge_page(session, page, nullptr);
}

namespace {

void judge_page(Session& session, const image::Page& page, ReadAhead* ahead) {
    std::vector<diag::Diagnostic> result;
    bool failed = false;
    std::string cause;
    try {
        // The file the page's diagnostics name, asked of the disk only when one is made.
        std::optional<std::string> spelled;
        const auto key = [&]() -> const std::string& {
            if (!spelled) spelled = file_key(page.url);
            return *spelled;
        };
        const auto target = session.links.named.target_of_url.find(page.url);
        const auto held = target ? std::optional(session.links.named.targets[*target].url) : std::nullopt;
        const uint32_t number = session.pages.enter(page.url, page.kind, held);
        // A url shown again as HTML keeps its number and its first kind: its links name it all the same.
        if (page.kind == image::PageKind::Html && !session.pages.named(number))
            session.pages.name(number, key());
        switch (page.kind) {
            case image::PageKind::Text:
            case image::PageKind::Skipped:
                break;
            case image::PageKind::Unopened: {
                // A file a link leads to is told once, by the verdict on that link (L0001, L0002),
                // which names the page and the line of the link; an address of another kind
                // (mailto:) has no such verdict.
                if (session.links.verdicts.judged && page.referrer != image::kNoReferrer &&
                    links::file_path(page.url))
                    break;
                diag::Diagnostic d =
                    diag::Diagnostic::of("P0007", "the page cannot be opened: it is not in the document");
                d.fix = "restore the file, or correct the link to it";
                // An address of another scheme is no file to restore: the walk can leave such links out.
                if (const link::SchemeIndex scheme = link::scheme_index(page.url);
                    scheme.length > 0 && !links::file_path(page.url)) {
                    const std::string name = base::ascii::lowered(page.url.substr(0, scheme.length));
                    d.fix = fmt::format(
                        "the document holds no {}: address; leave such links out of the walk with --exclude "
                        "{}",
                        name, base::shell_quoted(name + ":*"));
                }
                if (page.referrer != image::kNoReferrer &&
                    at_first_use(session, session.links.uses.first_unopened_use, std::string(page.url), d)) {
                    result.push_back(std::move(d));
                    break;
                }
                result = single_diagnostic(key(), std::move(d));
                break;
            }
            case image::PageKind::Untyped: {
                if (page.depth == 0) break;
                diag::Diagnostic d = diag::Diagnostic::of(
                    "P0005", "Unsupported content type: the linked page is not converted");
                // The file as the disk spells it, not the page key its url has become (any
                // other url is its own key).
                d.set_field("url", key());
                result = single_diagnostic(key(), std::move(d));
                break;
            }
            case image::PageKind::Html:
                if (ahead == nullptr) {
                    result = check_html(session, page, key());
                    break;
                }
                if (ahead->failure) std::rethrow_exception(ahead->failure);
                result = judge_reading(session, page, key(), std::move(*ahead->reading));
                break;
        }
    } catch (const std::exception& e) {
        failed = true;
        cause = e.what();
    } catch (...) {
        failed = true;
    }
    if (!failed) {
        for (diag::Diagnostic& d : result) push(session.output, std::move(d));
        return;
    }
    std::string key;
    try {
        key = file_key(page.url);
    } catch (...) {
        key = std::string(page.url);  // the key itself failed: the url as it stands
    }
    push(session.output, panic_diagnostic(std::move(key), std::move(cause)));
}

}  // namespace

void image_unloaded(Session& session, std::string_view url, image::ImageCode code) {
    const std::string key(url);
    // A missing file or one of no known kind is told by the image checks (L0101, L0102) already.
    if (const auto good = session.links.disk.image_good.find(key);
        good != session.links.disk.image_good.end() && !good->second)
        return;
    // The code is shown once as "0x" and eight lower-case digits, in the field and in the message.
    const std::string hex = fmt::format("0x{:08x}", static_cast<uint32_t>(std::to_underlying(code)));
    const std::string shown = base::utf8::decode_lossy(url);
    diag::Diagnostic d = diag::Diagnostic::of(
        "L0103", fmt::format("the image '{}' could not be loaded ({}): zAdozA writes the document without it "
                             "(FUN_00425120 'Unable to open')",
                             shown, hex));
    if (!at_first_use(session, session.links.uses.first_image_use, key, d))
        d.location = diag::Location{file_key(url), std::nullopt};
    d.set_field("url", shown).set_field("code", hex);
    d.fix = "convert the image to a form the DLL loads: PNG, GIF, JPEG, or a BMP of 1, 4, 8 or 24 bits";
    push(session.output, std::move(d));
}

void end(Session& session) {
    links::judge_book(session.links, session.pages, session.output);
}

SessionResult finish(Session& session) {
    SessionResult result;
    result.remaining = std::move(session.output.outbox);
    for (const SessionCodeCount& c : session.output.code_counts) {
        if (c.hidden != 0) result.withheld.emplace_back(c.code, c.hidden);
    }
    result.captured = std::move(session.links.captured);
    return result;
}

namespace {

// The bytes of the pages read ahead at once: each reading holds its page's text and tree for a while,
// and a page past this is read alone.
constexpr size_t kReadAheadBytes = size_t{8} << 20;

bool alone(size_t html_bytes) {
    return html_bytes > kReadAheadBytes;
}

// The bytes of pages waiting for a reader for which one more thread is started: a page of a few
// kilobytes is read in less time than a thread takes to start.
constexpr size_t kBytesPerReader = size_t{64} << 10;

// The reading of an HTML page that may be done ahead, by whichever comes first: a reader thread, or
// the session when the page's turn comes.
struct Job {
    std::shared_ptr<const Message> message;
    size_t bytes = 0;
    ReadAhead ahead;
    bool taken = false;  // under the readers' lock
    bool done = false;   // under the readers' lock: `ahead` is filled
};

// The threads that read pages ahead: started one at a time when pages wait for a reader with no
// thread idle, up to a bound, and kept until the session ends.
class Readers {
  public:
    Readers(size_t most, HtmlReading reading, bool gather_links)
        : m_most(most), m_reading(reading), m_gather_links(gather_links) {}
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_all();
        for (base::Thread& thread : m_threads) (void)thread.join();
    }

    // Offers the job to the threads; with no thread (none idle and no room, or the system refuses
    // one) it waits for the session.
    void offer(const std::shared_ptr<Job>& job) {
        if (m_most == 0) return;
        bool start = false;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
            m_queued_bytes += job->bytes;
            start = m_idle == 0 && m_queued_bytes >= kBytesPerReader && m_threads.size() < m_most;
        }
        if (start) {
            if (auto thread = base::Thread::spawn([this] { serve(); }))
                m_threads.push_back(std::move(*thread));
        }
        m_work.notify_one();
    }

    // When the job's turn comes: true when a thread read it (waited for), false when the session
    // takes it over and reads it itself.
    bool settle(Job& job) {
        std::unique_lock lock(m_mutex);
        if (!job.taken) {
            job.taken = true;
            if (std::erase_if(m_queue,
                              [&](const std::shared_ptr<Job>& queued) { return queued.get() == &job; }))
                m_queued_bytes -= job.bytes;
            return false;
        }
        m_done.wait(lock, [&] { return job.done; });
        return true;
    }

  private:
    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            --m_idle;
            if (m_stopping) return;
            const std::shared_ptr<Job> job = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued_bytes -= job->bytes;
            job->taken = true;
            lock.unlock();
            try {
                const image::Page view = std::get<PageMessage>(*job->message).view();
                job->ahead.reading.emplace(m_reading(view, file_key(view.url), m_gather_links));
            } catch (...) {
                job->ahead.failure = std::current_exception();
            }
            lock.lock();
            job->done = true;
            m_done.notify_all();
        }
    }

    const size_t m_most;
    const HtmlReading m_reading;
    const bool m_gather_links;
    std::mutex m_mutex;
    std::condition_variable m_work;            // a job queued, or the end
    std::condition_variable m_done;            // a job read
    std::deque<std::shared_ptr<Job>> m_queue;  // not taken yet
    size_t m_queued_bytes = 0;
    size_t m_idle = 0;
    bool m_stopping = false;
    // Last: the threads are joined before the members they use go.
    std::vector<base::Thread> m_threads;
};

// A message waiting for its turn; an HTML page's reading possibly under way on a reader thread.
struct Waiting {
    std::shared_ptr<const Message> message;
    std::shared_ptr<Job> job;  // an HTML page offered to the readers
    size_t bytes = 0;          // of an HTML page, read ahead or not
};

void judge_waiting(Session& session, Readers& readers, const Waiting& waiting) {
    ReadAhead* ahead = nullptr;
    if (waiting.job && readers.settle(*waiting.job)) ahead = &waiting.job->ahead;
    base::TimingSpan span(base::Phase::Lint);
    if (const auto* page = std::get_if<PageMessage>(waiting.message.get())) {
        judge_page(session, page->view(), ahead);
    } else if (const auto* image = std::get_if<ImageUnloaded>(waiting.message.get())) {
        image_unloaded(session, image->url, image->code);
    } else if (const auto* said = std::get_if<InTurn>(waiting.message.get())) {
        pass_in_turn(session.output, *said);
    } else {
        session.links.verdicts.kept = std::get<ConversionEnded>(*waiting.message).kept;
    }
}

}  // namespace

bool read_alone(const image::Page& page) {
    return page.kind == image::PageKind::Html && alone(page.bytes.size());
}

SessionResult judge_pages(base::Receiver<Message> pages, base::Sender<Said>& diagnostics,
                          SessionOptions options) {
    Session session(std::move(options));
    session.output.stream = &diagnostics;
    // The pages are read ahead on as many threads as there are processors (the next to be judged on
    // this one), and judged one after another in the order they came: the session's state (pages,
    // sheets, links) sees them in that order, and what is said of them is said in that order.
    const size_t most = std::max(1u, std::thread::hardware_concurrency());
    Readers readers(most - 1, session.html_reading, session.links.verdicts.judged);
    std::deque<Waiting> waiting;
    size_t bytes = 0;
    bool one_read_alone = false;
    for (;;) {
        if (session.output.unheard()) break;
        // A page read alone is read once the conversion has gone past it (a later message came, or
        // the channel closed), so that its reading does not hold its tree while the conversion holds
        // the page's own. The run gives back what the conversion dropped of it before that message
        // (cli::ChannelSink): this thread waits for it, and no reader has a page.
        const bool after_conversion = waiting.size() == 1 && alone(waiting.front().bytes);
        std::optional<Message> message =
            waiting.empty() || after_conversion ? pages.receive() : pages.try_receive();
        if (!message && waiting.empty()) break;
        const auto* page = message ? std::get_if<PageMessage>(&*message) : nullptr;
        const bool html = page != nullptr && page->kind == image::PageKind::Html;
        const size_t incoming = html ? page->bytes.size() : 0;
        one_read_alone = one_read_alone || alone(incoming);
        // Nothing new, or no room for it: the oldest is judged first.
        while (!waiting.empty() &&
               (!message || waiting.size() >= most || bytes + incoming > kReadAheadBytes)) {
            bytes -= waiting.front().bytes;
            const Waiting oldest = std::move(waiting.front());
            waiting.pop_front();
            judge_waiting(session, readers, oldest);
            if (!message) break;
        }
        if (!message) continue;
        Waiting next{std::make_shared<const Message>(std::move(*message)), nullptr, incoming};
        // The oldest page is read by this thread when it is judged: a thread of its own would only
        // be waited for. A page behind it is offered to the readers.
        if (session.read_ahead && html && !waiting.empty()) {
            next.job = std::make_shared<Job>(Job{next.message, incoming, {}, false, false});
            readers.offer(next.job);
        }
        bytes += next.bytes;
        waiting.push_back(std::move(next));
    }
    pages.close();
    // The conversion has ended and every page is judged: no reader has a page, and the run only
    // writes what is said. What the conversion dropped lies free in the run's heap, which the
    // verdicts made in this one cannot take: before the verdicts of a large book it goes back to the
    // system.
    if (!session.output.unheard()) {
        if (session.links.verdicts.judged)
            base::memory::release_free_memory_after(session.links.book.bytes());
        base::TimingSpan span(base::Phase::Lint);
        end(session);
    }
    session.output.stream = nullptr;
    SessionResult result = finish(session);
    // What the judging of a page read alone held lies freed in this thread's heap: it goes back to
    // the system before the run goes on (a fall back to the other engine converts the same pages
    // again), and before this thread ends, when its heap's free room would join the heap's top,
    // which a thread's heap keeps.
    if (one_read_alone) base::memory::release_free_memory();
    return result;
}

}  // namespace folvane::lint::session
