// The lint session of one document: every page the conversion shows is judged here, on the
// session's own thread, and what is found waits in the outbox until the run takes it. A failure
// inside the checks of a page becomes the note P0008 for that page; the next page is judged as
// usual.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "diag/diagnostic.hpp"
#include "image/image.hpp"
#include "image/page.hpp"
#include "lint/collect.hpp"
#include "lint/html.hpp"
#include "lint/links.hpp"
#include "lint/sheets.hpp"

namespace folvane::lint::session {

// A page as the page channel carries it: the bytes that the conversion shares, or a copy of those
// it only lends. Only an HTML page's bytes are judged: the other kinds travel without theirs.
struct PageMessage {
    image::PageKind kind = image::PageKind::Html;
    std::shared_ptr<const void> owner;  // keeps `bytes` alive
    std::span<const uint8_t> bytes;
    std::string url;
    uint32_t index = 0;
    uint32_t depth = 0;
    uint32_t referrer = image::kNoReferrer;

    static PageMessage of(const image::Page& page);
    image::Page view() const { return image::Page{kind, bytes, url, index, depth, referrer, owner}; }
};

// An image whose loader refused it, with the loader's code.
struct ImageUnloaded {
    std::string url;
    image::ImageCode code;
};

// The conversion has ended, and the run knows which verdicts on links it keeps (links::VerdictsKept):
// the last message before the channel closes.
struct ConversionEnded {
    links::VerdictsKept kept;
};

using Message = std::variant<PageMessage, ImageUnloaded, ConversionEnded, InTurn>;

// Messages waiting for the session at most; the conversion waits beyond that.
inline constexpr std::size_t PAGE_CHANNEL_CAPACITY = 64;
// Diagnostics waiting for the run at most once the conversion has ended; the session waits beyond
// that.
inline constexpr std::size_t SAID_CHANNEL_CAPACITY = 256;

// Whether the session reads the page alone, once the conversion has gone past it (the message after
// it, or the end of the channel), so that the page's two readings do not hold their trees at once:
// an HTML page over the bytes of pages that are read ahead at once.
bool read_alone(const image::Page& page);

struct Session;

// What the reading of an HTML page gathered, before the checks that read the session's state (the
// sheets a document judges once, the links between its pages): a reading needs nothing of the
// session, so that pages may be read on several threads and judged in their order.
struct PageReading {
    std::vector<diag::Diagnostic> result;
    css::CssChecker css;
    links::LinkChecker link;
    std::shared_ptr<const html::PageText> text;
};

// The reading of an HTML page, on whichever thread reads it (may throw: the page's judging, on the
// session's thread, contains it). `gather_links`: the session judges links, and the reading gathers
// them.
PageReading read_html(const image::Page& page, const std::string& key, bool gather_links);

using HtmlReading = PageReading (*)(const image::Page&, const std::string&, bool);

// The diagnostics of one HTML page read by the session's reading, in their final order (may throw:
// check_page contains it).
std::vector<diag::Diagnostic> check_html(Session& session, const image::Page& page, const std::string& key);

// What a session is made with.
struct SessionOptions {
    // How it reads an HTML page. A test of a whole run gives a failing reading (program::main takes
    // it), as a reading fails when memory runs out.
    HtmlReading html_reading = &read_html;
    // Whether judge_pages reads the HTML pages ahead on threads of their own (judging them in their
    // order all the same) or each in its turn on the session's thread.
    bool read_ahead = true;
    // false: the run writes no diagnostic of links or images, and none is made.
    bool judge_links = true;
    std::vector<externals::ExternalDocument> specifications{};  // a list document's ExternalDocuments
    // The codes the run's text form shows no more of in the document (the run's emitter's), or none.
    const emit::PastCap* past_cap = nullptr;
};

// The state of one document's checks. Its tables are bound to one another (the link checks' targets
// are found by urls that the page table holds): a session is made where it judges, and never moved.
struct Session {
    explicit Session(SessionOptions options = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    HtmlReading html_reading;
    bool read_ahead;

    SessionOutput output;              // the cap policy, the outbox and the counts per code
    links::PageTable pages;            // every page shown, in the order its url first came
    links::SessionLinks links{pages};  // links, images and anchors; a list document's ExternalDocuments
    css::JudgedSheets judged_sheets;   // linked sheets are judged once per document
};

// What the session thread hands back when the document ends.
struct SessionResult {
    std::vector<diag::Diagnostic> remaining;
    std::vector<std::pair<std::string, uint64_t>> withheld;  // (code, hidden) of a capped session
    externals::CapturedLinks captured;  // the links that an ExternalDocuments specification matched
};

// The file a page's diagnostics name: the file path its url names, as the disk spells it
// (`base::paths::disk_spelling`), or the url itself.
std::string file_key(std::string_view url);

// Judges one page into the session's outbox. Never throws.
void check_page(Session& session, const image::Page& page);

// An image the loader refused: the warning L0103.
void image_unloaded(Session& session, std::string_view url, image::ImageCode code);

// Judges what the document recorded once its last page has been seen.
void end(Session& session);

// The remaining outbox and the per-code counts that a cap withheld, taken out of the session.
SessionResult finish(Session& session);

// The body of a session thread: judges every message until the page channel closes, sending the
// diagnostics of each as soon as they are made, in a session made with `options`.
SessionResult judge_pages(base::Receiver<Message> pages, base::Sender<Said>& diagnostics,
                          SessionOptions options = {});

}  // namespace folvane::lint::session
