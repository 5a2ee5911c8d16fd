/*
 * Reads markup once from left to right and hands tags, decoded text and style content to a sink.
 * The main loop switches between two states: ordinary markup, and the raw content of a script or
 * style element, which runs to its end tag. One cursor, `m_pos`, marks where the next piece
 * starts, and each step must move it on or end the scan. The sink's answer to an item can stop the
 * loop. The three entry points differ in their sinks: one hands items to a caller's handler, one
 * collects copies through that same path, and one stops at the first tag it looks for.
 */
#include "html/scan.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "html/entities.hpp"

namespace folvane::html {

namespace {

// The room of the buffer of decoded texts that stays from one text to the next.
constexpr size_t kKeptDecodedRoom = 64 * 1024;

using base::ascii::is_html_space;
using base::ascii::is_letter;

constexpr bool is_name_char(char c) {
    // Other characters end the name and start an attribute: "<o:p>" is the tag "o:p", but "<a_b>"
    // is the tag "a" with an attribute "_b".
    return base::ascii::is_letter_or_digit(c) || c == ':' || c == '-';
}

void lower_into(std::string& out, std::string_view s) {
    out.resize(s.size());
    std::transform(s.begin(), s.end(), out.begin(), base::ascii::lower<char>);
}

// "</" and `name` from `from` on, the letters of the text compared in lower case (so a longer
// name that starts with `name` matches too).
size_t find_end_tag(std::string_view text, size_t from, std::string_view name) {
    // `name` must already be in lower case, since only the letters of the text are lowered.
    for (size_t p = text.find("</", from); p != std::string_view::npos; p = text.find("</", p + 1)) {
        // Later matches have even less text behind them, so the search can end here.
        if (text.size() - p - 2 < name.size()) return std::string_view::npos;
        size_t k = 0;
        while (k < name.size() && base::ascii::lower(text[p + 2 + k]) == name[k]) ++k;
        if (k == name.size()) return p;
    }
    return std::string_view::npos;
}

// `Sink` takes each item as a view (`start_tag`, `end_tag`, `text`, `style_text`) and tells
// whether the scan goes on.
template <typename Sink>
class Scanner {
  public:
    Scanner(std::string_view text, Sink& sink, ScanWants wants)
        : m_text(text), m_sink(sink), m_wants(wants) {}

    void run() {
        const size_t n = m_text.size();
        while (m_pos < n && !m_stopped) {
            if (!m_raw.empty()) {
                const size_t match = find_end_tag(m_text, m_pos, m_raw);
                // Style content is handed over even when empty; script content is passed over
                // without an item. In "<style>a</style>" the content starts at 7 and the end tag
                // at 8, which gives "a".
                if (m_wants.text && m_raw == "style")
                    go_on(m_sink.style_text(
                        m_text.substr(m_pos, match == std::string_view::npos ? n - m_pos : match - m_pos)));
                // Without an end tag the content runs to the end of the text, and nothing is left
                // to scan.
                if (match == std::string_view::npos) break;
                m_pos = match;
                // The cursor now stands on the end tag, which the next round reads as ordinary
                // markup. With the name still set, the same end tag would be found again without
                // end.
                m_raw.clear();
                continue;
            }
            if (!markup()) break;
        }
    }

    uint64_t replaced() const { return m_replaced; }

  private:
    void go_on(bool more) {
        // A stop is never taken back by a later answer. `run` looks at it only between pieces, so
        // a tag that directly follows a refused text is still handed over.
        if (!more) m_stopped = true;
    }

    void text_until(size_t end) {
        // An empty stretch gives no item. The cursor is not moved here; the caller does that after
        // the markup that follows.
        if (!m_wants.text || end <= m_pos) return;
        const std::string_view text = m_text.substr(m_pos, end - m_pos);
        // Text without an ampersand goes out as a view of the scanned text, with no copy.
        if (text.find('&') == std::string_view::npos) return go_on(m_sink.text(text, m_pos));
        m_replaced += unescape_into(m_decoded, text);
        go_on(m_sink.text(m_decoded, m_pos));
        // A text of megabytes does not hold its room to the end of the scan.
        if (m_decoded.capacity() > kKeptDecodedRoom) m_decoded = std::string();
    }

    // From m_pos to the next piece of markup; false when the scan ends.
    bool markup() {
        const size_t n = m_text.size();
        // `search` moves past a '<' that opens nothing while `m_pos` stays, so "a < b<br>" gives
        // the one text "a < b".
        for (size_t search = m_pos;;) {
            const size_t lt = m_text.find('<', search);
            if (lt == std::string_view::npos) {
                text_until(n);
                m_pos = n;
                return false;
            }
            const std::string_view at = m_text.substr(lt);
            // Must be tested before the '!' case below, which would end a comment at the first '>'
            // inside it. The search for the close starts behind the opening four characters, so
            // "<!-->" does not close itself.
            if (at.starts_with("<!--")) {
                text_until(lt);
                const size_t close = m_text.find("-->", lt + 4);
                // An unclosed comment swallows the rest of the text.
                if (close == std::string_view::npos) return false;
                m_pos = close + 3;
                return true;
            }
            if (at.size() >= 2 && (at[1] == '!' || at[1] == '?')) {
                text_until(lt);
                const size_t gt = m_text.find('>', lt + 1);
                if (gt == std::string_view::npos) return false;
                m_pos = gt + 1;
                return true;
            }
            // Any character may follow "</". "</ p>" therefore reaches `tag`, gets an empty name
            // there and is dropped without an item.
            if (at.size() >= 2 && (at[1] == '/' || is_letter(at[1]))) {
                text_until(lt);
                return tag(lt);
            }
            search = lt + 1;
        }
    }

    bool tag(size_t lt) {
        const size_t n = m_text.size();
        size_t i = lt + 1;
        const bool is_end = m_text[i] == '/';
        if (is_end) ++i;
        const size_t name_start = i;
        while (i < n && is_name_char(m_text[i])) ++i;
        // One tag's room serves every tag of the scan.
        ScanStartTag& tag = m_tag;
        tag.offset = lt;
        tag.self_closing = false;
        tag.attributes.clear();
        lower_into(tag.name, m_text.substr(name_start, i - name_start));
        // Attributes that are not wanted are still walked below, because a '>' inside a quoted
        // value must not end the tag.
        const bool keep_attributes =
            !is_end && (m_wants.attributes_of == nullptr || m_wants.attributes_of(tag.name));
        bool closed = false;
        while (i < n) {
            const char c = m_text[i];
            if (is_html_space(c)) {
                ++i;
                continue;
            }
            if (c == '/') {
                // A slash anywhere between attributes counts, not just one before '>'. Within an
                // unquoted value it belongs to the value: "<a href=x/>" has the value "x/" and is
                // not self-closing.
                tag.self_closing = true;
                ++i;
                continue;
            }
            if (c == '>') {
                ++i;
                closed = true;
                break;
            }
            const size_t attribute_start = i;
            while (i < n && !is_html_space(m_text[i]) && m_text[i] != '/' && m_text[i] != '=' &&
                   m_text[i] != '>')
                ++i;
            const std::string_view name = m_text.substr(attribute_start, i - attribute_start);
            // Looks past white space for '=' without moving `i`, so "a = b" is one attribute and
            // "a b" is two. The name can be empty only when `i` stands on '=', and that is then
            // stepped over, so the loop always advances.
            size_t j = i;
            while (j < n && is_html_space(m_text[j])) ++j;
            std::string_view value;
            if (j < n && m_text[j] == '=') {
                i = j + 1;
                while (i < n && is_html_space(m_text[i])) ++i;
                if (i < n && (m_text[i] == '"' || m_text[i] == '\'')) {
                    const size_t close = m_text.find(m_text[i], i + 1);
                    // A quote that is never closed takes the rest of the text as its value, and
                    // the tag counts as unclosed.
                    const size_t end = close == std::string_view::npos ? n : close;
                    value = m_text.substr(i + 1, end - i - 1);
                    i = close == std::string_view::npos ? n : close + 1;
                } else {
                    const size_t start = i;
                    while (i < n && !is_html_space(m_text[i]) && m_text[i] != '>') ++i;
                    value = m_text.substr(start, i - start);
                }
            }
            // A value without a name ("=x") is read and dropped; the scan goes on after it.
            if (!keep_attributes || name.empty()) continue;
            // Repeated names are all kept, in the order written.
            tag.attributes.emplace_back(base::ascii::lowered(name), decode_attribute(value));
        }
        m_pos = i;
        if (!tag.name.empty()) {
            if (is_end) {
                go_on(m_sink.end_tag(tag.name));
            } else {
                // A self-closing script or style has no raw content, so what follows it is read as
                // markup.
                if (!tag.self_closing && (tag.name == "script" || tag.name == "style")) m_raw = tag.name;
                go_on(m_sink.start_tag(tag));
            }
        }
        // False when the text ran out before '>'. The tag has been handed over all the same, and
        // the scan ends.
        return closed;
    }

    std::string_view m_text;
    // Start of the next piece; everything before it has been dealt with.
    size_t m_pos = 0;
    std::string m_raw;  // the script or style element whose content is being passed over
    Sink& m_sink;
    ScanWants m_wants;
    bool m_stopped = false;
    ScanStartTag m_tag;       // the tag being read
    std::string m_decoded;    // a text whose references are decoded
    uint64_t m_replaced = 0;  // references of the texts read that name no character
};

// Hands the items to a handler, to the end of the text.
struct HandlerSink {
    ScanHandler& handler;
    bool start_tag(const ScanStartTag& tag) {
        handler.start_tag(tag);
        return true;
    }
    bool end_tag(std::string_view name) {
        handler.end_tag(name);
        return true;
    }
    bool text(std::string_view text, size_t offset) {
        handler.text(text, offset);
        return true;
    }
    bool style_text(std::string_view text) {
        handler.style_text(text);
        return true;
    }
};

}  // namespace

std::vector<ScanItem> scan(std::string_view text) {
    // Each item copied out of the scan's views.
    struct Items final : ScanHandler {
        std::vector<ScanItem> items;
        void start_tag(const ScanStartTag& tag) override { items.emplace_back(tag); }
        void end_tag(std::string_view name) override { items.emplace_back(ScanEndTag{std::string(name)}); }
        void text(std::string_view text, size_t) override { items.emplace_back(ScanText{std::string(text)}); }
        void style_text(std::string_view text) override {
            items.emplace_back(ScanStyleText{std::string(text)});
        }
    } items;
    scan_each(text, items);
    // The move is needed because a member of a local object would otherwise be copied on return.
    return std::move(items.items);
}

uint64_t scan_each(std::string_view text, ScanHandler& handler, ScanWants wants) {
    HandlerSink sink{handler};
    Scanner scanner(text, sink, wants);
    scanner.run();
    // Counts references in text items only: those in attribute values are not included, and the
    // answer is 0 when no text is wanted.
    return scanner.replaced();
}

bool has_start_tag(std::string_view text, std::span<const std::string_view> names) {
    struct UntilFound {
        std::span<const std::string_view> names;
        bool found = false;
        bool start_tag(const ScanStartTag& tag) {
            // Overwritten at each start tag, which is sound because the first match ends the scan
            // before another tag is read.
            found = std::find(names.begin(), names.end(), tag.name) != names.end();
            return !found;
        }
        bool end_tag(std::string_view) { return true; }
        bool text(std::string_view, size_t) { return true; }
        bool style_text(std::string_view) { return true; }
    } until_found{names};
    // Neither text nor attributes are wanted, so nothing is decoded. Names inside comments or
    // script and style content do not count, as the scan passes over them.
    Scanner(text, until_found, ScanWants{false, [](std::string_view) { return false; }}).run();
    return until_found.found;
}

}  // namespace folvane::html
