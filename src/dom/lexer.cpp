// The lexer of the HTML reader. It reproduces, case by case, how the converter it mirrors splits
// markup, malformed markup included: where text runs end, which line feeds are dropped, how
// comments, raw text (script, style, xmp...) and escapable text (title, textarea) end.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/build.hpp"
#include "dom/charset/charset.hpp"
#include "dom/entities.hpp"
#include "dom/passes.hpp"
#include "dom/reader.hpp"
#include "format/try.hpp"

namespace folvane::dom {

namespace {

namespace el = element;
using Result = std::expected<void, base::Refusal>;

constexpr size_t NPOS = static_cast<size_t>(-1);
// Bounds of what is kept of a name and of one batch of text (the rest of a name is read and
// dropped; a full batch is handed to the tree and the buffer starts again).
constexpr size_t NAME_LIMIT = 128;
constexpr size_t TEXT_BATCH = 2048;
constexpr size_t WIDE_BATCH = 512;
// The bytes at the start of a comment where a "saved from url=" mark counts.
constexpr size_t SAVED_FROM_WINDOW = 512;

using base::ascii::is_digit;
using base::ascii::is_html_space;
using base::ascii::is_letter;
constexpr char low8(int32_t c) {
    return static_cast<char>(static_cast<uint8_t>(c & 0xFF));
}

// A refusal that never leaves this file: a pass without a tree stopped for a tree to decide.
constexpr int32_t TREE_DECIDES = -1;

// Whether every character can be written as the tree writes attribute values.
bool writable(std::u32string_view characters) {
    std::string utf8;
    for (const char32_t c : characters) {
        utf8.clear();
        if (!base::utf8::append_any(utf8, c)) return false;
    }
    return true;
}

// The bytes of `text` equal to `b`, eight at a time.
size_t count_byte(std::span<const uint8_t> text, uint8_t b) {
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    size_t count = 0;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof(word));
        const uint64_t x = word ^ (ONES * b);
        // The high bit of each byte of x that is zero (no carry crosses a byte), then their sum.
        const uint64_t zero = ~(((x & LOW7) + LOW7) | x | LOW7);
        count += static_cast<size_t>(((zero >> 7) * ONES) >> 56);
    }
    for (; i < text.size(); ++i)
        if (text[i] == b) ++count;
    return count;
}

bool is_raw_element(uint32_t code) {
    return code == el::listing || code == el::plaintext || code == el::script || code == el::server ||
           code == el::style || code == el::xmp;
}

// The buffers of a text run, kept by the reader so that their room serves every run of a page.
struct TextBuffers {
    std::string narrow;
    std::u32string wide;
};

// Text gathered for the tree: 8-bit characters up to TEXT_BATCH bytes, wider ones up to
// WIDE_BATCH characters, each batch handed over in page order (to nothing on a pass without a tree).

class TextRun {
  public:
    TextRun(build::Builder* builder, TextBuffers& buffers)
        : m_builder(builder), m_narrow(buffers.narrow), m_wide(buffers.wide) {
        m_narrow.clear();
        m_wide.clear();
    }

    void put(uint32_t c) {
        if (c < 256) {
            if (m_wide_run) flush_wide();
            m_narrow.push_back(static_cast<char>(c));
            if (m_narrow.size() == TEXT_BATCH) flush_narrow();
        } else {
            if (!m_wide_run) {
                if (!m_narrow.empty()) flush_narrow();
                m_wide_run = true;
            }
            m_wide.push_back(c);
            if (m_wide.size() == WIDE_BATCH) {
                if (m_builder) build::add_wide_text(*m_builder, m_wide);
                m_wide.clear();
            }
        }
    }

    // 8-bit characters none of which is a NUL, as `put` takes them one by one.
    void put_narrow(const char* characters, size_t count) {
        if (m_wide_run) flush_wide();
        while (count > 0) {
            const size_t taken = std::min(count, TEXT_BATCH - m_narrow.size());
            m_narrow.append(characters, taken);
            characters += taken;
            count -= taken;
            if (m_narrow.size() == TEXT_BATCH) flush_narrow();
        }
    }

    // A skipped NUL still counts as an 8-bit character: it ends a wide run.
    void skip_nul() {
        if (m_wide_run) flush_wide();
    }

    // At the end of the text: a run of 8-bit characters is handed over even when its buffer is
    // empty (an empty text node when no 8-bit run is open), a wide run only its buffer.
    void finish() {
        if (m_wide_run)
            flush_wide();
        else
            flush_narrow();
    }

    bool ends_with_line_feed() const { return !m_wide_run && !m_narrow.empty() && m_narrow.back() == '\n'; }
    void drop_last() { m_narrow.pop_back(); }

  private:
    void flush_narrow() {
        if (m_builder) build::add_text(*m_builder, m_narrow);
        m_narrow.clear();
    }
    void flush_wide() {
        if (m_builder && !m_wide.empty()) build::add_wide_text(*m_builder, m_wide);
        m_wide.clear();
        m_wide_run = false;
    }

    build::Builder* m_builder;
    std::string& m_narrow;
    std::u32string& m_wide;
    bool m_wide_run = false;
};

// What a pass reads: bytes, one a character; 16-bit little-endian units; or UTF-8 read as the
// units it decodes to, one a character (charset::utf8_single_units), for a pass without an
// observer, whose offsets are then bytes of the UTF-8 text.
enum class Form : uint8_t { Bytes, Units, Utf8 };

template <Form F>
class Reader {
  public:
    static constexpr bool Wide = F != Form::Bytes;
    static constexpr size_t UNIT = F == Form::Units ? 2 : 1;

    // Without a builder the pass builds no tree: `tree` is not touched but for its flags.
    Reader(std::span<const uint8_t> text, build::Builder* builder, Tree& tree, Observer* observer)
        : m_text(text.data()),
          m_len(F == Form::Units ? text.size() & ~size_t{1} : text.size()),
          m_units(m_len / UNIT),
          m_tree(tree),
          m_builder(builder),
          m_observer(observer) {}

    // A UTF-8 text's count of units (charset::utf8_single_units).
    void count_units(size_t units) { m_units = units; }
    // A UTF-8 text whose tokens the observer is shown at the offsets of their units.
    void show_units(std::shared_ptr<const charset::Utf8Units> text) {
        m_units = text->length() / 2;
        m_utf8 = std::move(text);
    }

    // Whether a pass without a tree stopped where only a tree could say whether it stops.
    bool tree_decides() const { return m_tree_decides; }
    // A pass without a tree over a text a tree was read from without a refusal: where only a tree
    // could stop, it did not.
    void settle() { m_settled = true; }

    Result run() {
        if (m_observer) {
            if (m_utf8)
                m_observer->begin_utf8(m_utf8);
            else
                m_observer->begin({m_text, m_len}, Wide);
        }
        if (m_len == 0) return {};
        if (m_builder) reserve_nodes();
        for (;;) {
            const size_t at = m_pos;
            const int32_t c = next();
            if (c < 0) return {};
            if (c != '<') {
                read_text(c);
                continue;
            }
            const int32_t c2 = next();
            if (is_letter(c2) || c2 == '/' || c2 == '?') {
                FOLVANE_TRY(read_tag(true, c2, at));
                if (is_raw_element(m_element)) {
                    FOLVANE_TRY(read_raw(m_element));
                } else if (m_element == el::title || m_element == el::textarea) {
                    FOLVANE_TRY(read_escapable(m_element));
                }
                continue;
            }
            if (c2 == '!') {
                const size_t after = m_pos;
                if (next() == '-' && next() == '-') {
                    FOLVANE_TRY(read_comment(at));
                } else {
                    m_pos = after;
                    read_declaration(at);
                }
                continue;
            }
            if (c2 >= 0) back();
            read_text('<');
        }
    }

  private:
    // Nearly every node starts at a '<' or right after one: room for two a '<' saves the moves of
    // a growing node list. Bounded, so a page of '<' reserves no more than it would build.
    // The lexer's estimate of the nodes the page makes, about one per '<' (a start tag, the text
    // after it), for the tree to reserve once it outgrows a small page (tree.cpp's `append`).
    void reserve_nodes() {
        // A '<' byte of UTF-8 is always the character '<'.
        size_t marks = 0;
        if constexpr (F == Form::Units) {
            for (size_t p = 0; p + UNIT <= m_len; p += UNIT)
                if (unit_at(p) == '<') ++marks;
        } else {
            marks = count_byte({m_text, m_len}, '<');
        }
        constexpr size_t LIMIT = size_t{1} << 22;
        const size_t wanted = m_tree.nodes.size() + marks + 16;
        m_tree.expected_nodes = static_cast<NodeIndex>(wanted < LIMIT ? wanted : LIMIT);
    }

    // The unit at `p` and the bytes it takes.
    uint32_t unit_at(size_t p, size_t& width) const {
        width = UNIT;
        if constexpr (F == Form::Units)
            return static_cast<uint32_t>(m_text[p] | (m_text[p + 1] << 8));
        else if constexpr (F == Form::Utf8)
            return charset::utf8_unit_at({m_text, m_len}, p, width);
        else
            return m_text[p];
    }
    uint32_t unit_at(size_t p) const {
        size_t width = 0;
        return unit_at(p, width);
    }

    // The next character; CR LF and a lone CR read as LF. -1 at the end of the text.
    int32_t next() {
        if (m_len - m_pos < UNIT) {
            m_last = 0;
            return -1;
        }
        size_t width = 0;
        const uint32_t c = unit_at(m_pos, width);
        m_pos += width;
        m_last = width;
        if (c == 13) {
            if (m_len - m_pos >= UNIT && unit_at(m_pos) == 10) {
                m_pos += UNIT;
                m_last += UNIT;
            }
            return 10;
        }
        return static_cast<int32_t>(c);
    }

    void back() { m_pos = m_last > m_pos ? 0 : m_pos - m_last; }

    // Whether the byte at a reader's position is a character `next` reads as itself and that
    // text takes as it stands: no markup, reference, CR, NUL, nor a byte of a UTF-8 sequence.
    static bool is_plain(uint8_t b, bool references) {
        if (F == Form::Utf8 && b >= 0x80) return false;
        return b != '<' && b != 0 && b != 13 && (b != '&' || !references);
    }

    // The plain characters from the reader's position into the run at once (a text of bytes or
    // of UTF-8; 16-bit units go one by one); `references` when a '&' starts one.
    void take_plain(TextRun& run, bool references) {
        if constexpr (F == Form::Units) return;
        const size_t start = m_pos;
        size_t p = start;
        while (p < m_len && is_plain(m_text[p], references)) ++p;
        if (p == start) return;
        run.put_narrow(reinterpret_cast<const char*>(m_text + start), p - start);
        m_pos = p;
        m_last = 1;
    }

    // The characters of an attribute value from the reader's position that its loop would put in
    // the batch as they stand (as `take_plain` does for text), up to a full batch.
    void take_plain_value(std::u32string& batch, int32_t quote) {
        if constexpr (F == Form::Units) return;
        const auto plain = [quote](uint8_t b) {
            if (!is_plain(b, true) || b == 10) return false;
            return quote != 0 ? b != quote : !is_html_space(b) && b != '>';
        };
        const size_t start = m_pos;
        const size_t end = start + std::min(m_len - start, TEXT_BATCH - batch.size());
        size_t p = start;
        while (p < end && plain(m_text[p])) ++p;
        if (p == start) return;
        batch.append(m_text + start, m_text + p);
        m_pos = p;
        m_last = 1;
    }

    // The printable ASCII characters of a name from the reader's position up to a space, '/', '>'
    // or `end`, each kept while the name is below NAME_LIMIT (as its loop keeps them).
    void take_name(std::string& name, uint8_t end) {
        if constexpr (F == Form::Units) return;
        const size_t start = m_pos;
        size_t p = start;
        while (p < m_len && base::ascii::is_printable(m_text[p]) && m_text[p] != ' ' && m_text[p] != '/' &&
               m_text[p] != '>' && m_text[p] != end)
            ++p;
        if (p == start) return;
        const size_t room = NAME_LIMIT - std::min(name.size(), NAME_LIMIT);
        name.append(reinterpret_cast<const char*>(m_text + start), std::min(p - start, room));
        m_pos = p;
        m_last = 1;
    }

    int32_t peek_unit() const { return m_len - m_pos >= UNIT ? static_cast<int32_t>(unit_at(m_pos)) : -1; }

    void report(Token token) {
        if (!m_observer) return;
        if (m_utf8) to_units(token);
        m_observer->token(token);
    }

    // The byte offsets of a token over UTF-8 as the offsets of the units they decode to, in page
    // order (the text's cursor moves forward).
    void to_units(Token& token) const {
        const auto units = [this](size_t& at) { at = m_utf8->offset_of(at); };
        if (auto* tag = std::get_if<StartTag>(&token)) return tag_units(*tag, units);
        if (auto* tag = std::get_if<EndTag>(&token)) return tag_units(*tag, units);
        if (auto* d = std::get_if<Declaration>(&token)) {
            units(d->start), units(d->end);
        } else if (auto* c = std::get_if<Comment>(&token)) {
            units(c->start), units(c->body_start);
            if (c->ending == CommentEnding::Closed) {
                // Three units before the first '>', which may stand past characters of several bytes.
                const size_t gt = m_utf8->offset_of(m_first_gt);
                c->body_end = gt >= 6 ? gt - 6 : 0;
            } else {
                units(c->body_end);
            }
            if (c->body_end < c->body_start) c->body_end = c->body_start;
            units(c->end);
        } else if (auto* e = std::get_if<Entity>(&token)) {
            units(e->start), units(e->end);
        } else if (auto* r = std::get_if<RawText>(&token)) {
            units(r->content_start), units(r->content_end), units(r->end_tag_start), units(r->end_tag_end);
        }
    }
    template <class Units>
    static void tag_units(TagToken& tag, const Units& units) {
        units(tag.start), units(tag.name_start), units(tag.name_end);
        for (TagAttribute& a : tag.attributes)
            units(a.name_start), units(a.name_end), units(a.value_start), units(a.value_end);
        units(tag.end);
    }

    // A character of text, or the character reference it begins, into the run; a NUL is dropped.
    void put_character(TextRun& run, int32_t c) {
        const uint32_t ch = c == '&' ? entity(false) : static_cast<uint32_t>(c);
        if (ch == 0)
            run.skip_nul();
        else
            run.put(ch);
    }

    // Text between tags, starting with `first`.
    void read_text(int32_t first) {
        TextRun run(m_builder, m_text_buffers);
        int32_t c = first;
        for (bool is_first = true;; is_first = false) {
            if (!is_first) {
                take_plain(run, true);
                c = next();
            }
            if (c < 0) break;
            if (c == '<' && !is_first) {
                // A line feed right before an end tag belongs to the markup, not to the text.
                if (peek_unit() == '/' && run.ends_with_line_feed()) run.drop_last();
                back();
                break;
            }
            put_character(run, c);
        }
        run.finish();
        if (m_builder) m_builder->text_node = NONE;
    }

    // The character reference after '&': the character it stands for, or '&' when it is none (the
    // reader then stands right after the '&'). Strict inside the value of a known attribute;
    // `in_value` inside any attribute value.
    uint32_t entity(bool strict, bool in_value = false) {
        const size_t start = m_pos - UNIT;
        const size_t s = m_pos;
        uint32_t result = '&';
        bool recognised = false;

        const int32_t c = next();
        RowRange range = first_letter_range(c);
        if (range.start < range.end) {
            size_t i = 1;
            bool have = false;
            size_t match_row = 0;
            size_t match_pos = 0;
            auto take_remembered = [&] {
                if (!strict && have) {
                    m_pos = match_pos;
                    result = ENTITY_ROWS[match_row].code_point;
                    recognised = true;
                }
            };
            for (;;) {
                const std::string_view first_name = ENTITY_ROWS[range.start].name;
                if (first_name.size() == i) {
                    have = true;
                    match_row = range.start;
                    match_pos = m_pos;
                }
                const int32_t b = next();
                if (!is_letter(b) && !is_digit(b)) {
                    if (first_name.size() > i) {
                        take_remembered();
                    } else if (strict) {
                        if (b == ';') {
                            result = ENTITY_ROWS[range.start].code_point;
                            recognised = true;
                        }
                    } else {
                        if (b != ';' && b >= 0) back();
                        result = ENTITY_ROWS[range.start].code_point;
                        recognised = true;
                    }
                    break;
                }
                auto char_at = [i](uint16_t row) -> int32_t {
                    const std::string_view n = ENTITY_ROWS[row].name;
                    return i < n.size() ? static_cast<uint8_t>(n[i]) : 0;
                };
                while (range.start < range.end && char_at(range.start) < b) ++range.start;
                while (range.end > range.start && char_at(static_cast<uint16_t>(range.end - 1)) > b)
                    --range.end;
                if (range.start == range.end) {
                    take_remembered();
                    break;
                }
                ++i;
            }
        }
        if (!recognised) {
            m_pos = s;
            if (next() == '#') numeric(strict, in_value, result, recognised);
        }
        if (!recognised) m_pos = s;

        if (m_observer && !m_raw_end_tag) {
            Entity e;
            e.start = start;
            e.end = m_pos;
            e.recognised = recognised;
            e.semicolon = recognised && m_pos > start + UNIT && unit_at(m_pos - UNIT) == ';';
            e.character = result;
            report(e);
        }
        return result;
    }

    void numeric(bool strict, bool in_value, uint32_t& result, bool& recognised) {
        int32_t d = next();
        bool hex = false;
        if (d == 'x' || d == 'X') {
            hex = true;
            d = next();
        } else if (!is_digit(d)) {
            return;
        }
        // Zeros alone are the value 0, which names no character: the desktop converter keeps such a
        // reference as text, where HTML reads U+FFFD, as for every other value that names none.
        bool zeros = false;
        while (d == '0') {
            zeros = true;
            d = next();
        }
        const size_t limit = hex ? 8 : 10;
        uint64_t value = 0;
        size_t count = 0;
        while (hex ? base::ascii::is_hex_digit(d) : is_digit(d)) {
            if (++count > limit) return;
            value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(base::ascii::hex_value(d));
            d = next();
        }
        if ((count == 0 && !zeros) || value > 0xFFFFFFFFu) return;
        if (strict) {
            if (d != ';') return;
        } else if (d != ';' && d >= 0) {
            back();
        }
        // In an attribute value, a value the desktop converter's attribute writer refuses stays for it
        // to refuse (`build::value`): such a page goes to the legacy engine, which reads U+FFFD.
        constexpr uint64_t kUnwritableInValue = 0x200000;
        result = in_value && value >= kUnwritableInValue ? static_cast<uint32_t>(value)
                                                         : referenced_character(value);
        recognised = true;
        if (!in_value && !names_character(value)) ++m_tree.replaced;
    }

    // How the attribute list of a tag ended.
    struct TagEnd {
        bool self_closing = false;
        bool unterminated = false;
        bool by_gt = false;
    };

    // One tag whose '<' (at `tag_start`) was consumed; `first` is the character after it.
    // With `build` the tree takes the tag and the observer sees it; without, only its element
    // code counts (the end tags that raw-text scanners read).
    Result read_tag(bool build, int32_t first, size_t tag_start) {
        const bool watched = build && m_observer;
        const bool is_end = first == '/';
        const size_t name_start = is_end ? m_pos : m_pos - UNIT;
        std::string name = read_tag_name(is_end, first);
        const size_t name_end = m_pos;
        const uint32_t code = element_code(name);
        if (build) m_element = code;
        m_tag_element = code;
        if (build && !is_end && m_builder) {
            FOLVANE_TRY(build::start_tag(*m_builder, code));
        }

        TagToken token;
        TagEnd end;
        FOLVANE_TRY(read_attributes(build, watched, token, end));
        const size_t tag_end = m_pos;
        after_tag(is_end, code, end);
        if (!build) return {};

        if (watched) {
            token.start = tag_start;
            token.end = tag_end;
            token.name_start = name_start;
            token.name_end = name_end;
            token.name = std::move(name);
            token.element = code;
            report_tag(is_end, std::move(token), end);
        }
        return close_tag(is_end, code, end);
    }

    // What follows a tag's '>' in every reading: the line feed right after a start tag belongs
    // to the markup (HTML 4.01, B.3.1) outside preformatted text, whose depth the tag may change.
    void after_tag(bool is_end, uint32_t code, const TagEnd& end) {
        if (!is_end && end.by_gt && m_pre_depth == 0) {
            const int32_t c = next();
            if (c != 10 && c >= 0) back();
        }
        if (code == el::pre && !end.self_closing) {
            if (is_end)
                --m_pre_depth;
            else
                ++m_pre_depth;
        }
    }

    // Hands a whole tag to the observer.
    void report_tag(bool is_end, TagToken token, const TagEnd& end) {
        token.self_closing = end.self_closing;
        token.unterminated = end.unterminated;
        if (is_end)
            report(EndTag{std::move(token)});
        else
            report(StartTag{std::move(token)});
    }

    // The tree takes the end of a tag: an end tag closes its element, a start tag's attributes
    // are complete. A tree grown past the limit for this text refuses the page.
    Result close_tag(bool is_end, uint32_t code, const TagEnd& end) {
        if (!m_builder) {
            if (is_end || end.self_closing) m_element = 0;
            return {};
        }
        if (is_end) {
            build::end_tag(*m_builder, code);
            m_element = 0;
        } else {
            build::end_start_tag(*m_builder, code, end.self_closing);
            if (end.self_closing) m_element = 0;
        }
        if (m_tree.nodes.size() > build::node_limit(m_units))
            return std::unexpected(base::Refusal(build::TREE_TOO_LARGE));
        return {};
    }

    // The name of a tag from `first` on (an end tag's name starts after its '/'); what passes
    // NAME_LIMIT is read and dropped.
    std::string read_tag_name(bool is_end, int32_t first) {
        std::string name;
        if (!is_end) name.push_back(low8(first));
        for (;;) {
            take_name(name, '/');
            const int32_t c = next();
            if (c < 0) break;
            if (is_html_space(c) || c == '/' || c == '>') {
                back();
                break;
            }
            if (name.size() < NAME_LIMIT) name.push_back(low8(c));
        }
        return name;
    }

    // The attributes of a tag up to its end: '>', a '/' (after which everything up to '>' is
    // dropped), or the end of the text.
    Result read_attributes(bool build, bool watched, TagToken& token, TagEnd& end) {
        for (;;) {
            int32_t c = next();
            if (c < 0) {
                end.unterminated = true;
                return {};
            }
            if (is_html_space(c)) continue;
            if (c == '>') {
                end.by_gt = true;
                return {};
            }
            if (c == '/') {
                end.self_closing = true;
                for (;;) {
                    c = next();
                    if (c < 0) {
                        end.unterminated = true;
                        return {};
                    }
                    if (c == '>') {
                        end.by_gt = true;
                        return {};
                    }
                }
            }
            TagAttribute attribute;
            std::string attribute_name;
            FOLVANE_TRY(read_attribute(build, c, attribute, attribute_name));
            if (watched) {
                attribute.name = std::move(attribute_name);
                token.attributes.push_back(std::move(attribute));
            }
        }
    }

    // One attribute from `c`, the first character of its name: the name, then '=' and a value
    // when one follows.
    Result read_attribute(bool build, int32_t c, TagAttribute& attribute, std::string& attribute_name) {
        attribute.name_start = m_pos - m_last;
        attribute_name.assign(1, low8(c));
        for (;;) {
            take_name(attribute_name, '=');
            c = next();
            if (c < 0) break;
            if (is_html_space(c) || c == '/' || c == '=' || c == '>') {
                back();
                break;
            }
            if (attribute_name.size() < NAME_LIMIT) attribute_name.push_back(low8(c));
        }
        attribute.name_end = m_pos;
        attribute.code = attribute_code(attribute_name);
        m_attr_code = attribute.code;
        if (build) {
            if (attribute.code == attribute::id) m_tree.flags |= FLAG_ID_SEEN;
            if (m_builder) build::attribute(*m_builder, attribute.code, attribute_name);
        }
        do c = next();
        while (is_html_space(c));
        if (c != '=') {
            attribute.value_state = ValueState::NoValue;
            attribute.value_start = attribute.value_end = m_pos;
            if (c >= 0) {
                back();
                attribute.value_start = attribute.value_end = m_pos;
            }
        } else {
            do c = next();
            while (is_html_space(c));
            if (c < 0) {
                attribute.value_state = ValueState::Complete;
                attribute.value_start = attribute.value_end = m_len;
            } else if (c == '>') {
                attribute.value_state = ValueState::Complete;
                back();
                attribute.value_start = attribute.value_end = m_pos;
            } else if (c == '"' || c == '\'') {
                attribute.quote = static_cast<uint8_t>(c);
                const int32_t v = next();
                if (v < 0) {
                    attribute.value_state = ValueState::CutByEnd;
                    attribute.value_start = attribute.value_end = m_len;
                } else if (v == c) {
                    attribute.value_state = ValueState::Complete;
                    attribute.value_start = attribute.value_end = m_pos - UNIT;
                } else if (auto r = read_value(build, v, c, attribute); !r) {
                    return r;
                }
            } else if (auto r = read_value(build, c, 0, attribute); !r) {
                return r;
            }
        }
        m_attr_code = 0;
        if (build && m_builder) build::end_attribute(*m_builder);
        return {};
    }

    // An attribute value from its first character `c`; `quote` 0 for an unquoted value.
    Result read_value(bool build, int32_t c, int32_t quote, TagAttribute& attribute) {
        attribute.value_start = m_pos - m_last;
        std::u32string& batch = m_value_batch;
        batch.clear();
        bool batch_wide = false;
        auto hand_over = [&]() -> Result {
            if (!build) return {};
            if (m_builder) return build::value(*m_builder, batch);
            // A tree refuses a character that it cannot write into a tag that has a node, which
            // only the tree knows: a pass without one stops here for a tree to decide.
            if (m_settled || writable(batch)) return {};
            m_tree_decides = true;
            return std::unexpected(base::Refusal(TREE_DECIDES));
        };
        auto flush = [&]() -> Result {
            if (batch.empty()) return {};
            Result handed = hand_over();
            batch.clear();
            return handed;
        };
        for (bool first = true;; first = false) {
            if (!first) {
                if (!batch_wide || batch.empty()) {
                    batch_wide = false;
                    take_plain_value(batch, quote);
                    if (batch.size() == TEXT_BATCH) FOLVANE_TRY(flush());
                }
                c = next();
            }
            if (c < 0) {
                attribute.value_end = m_len;
                attribute.value_state = quote != 0 ? ValueState::CutByEnd : ValueState::Complete;
                break;
            }
            if (quote != 0 ? c == quote : (is_html_space(c) || c == '>')) {
                attribute.value_end = m_pos - m_last;
                attribute.value_state = ValueState::Complete;
                if (quote == 0) back();
                break;
            }
            uint32_t ch = static_cast<uint32_t>(c);
            if (c == '&') ch = entity(m_attr_code != 0, true);
            if (ch == 0 || (!first && (ch == 10 || ch == 13))) continue;
            const bool wide = ch >= 256;
            if (wide != batch_wide && !batch.empty()) {
                FOLVANE_TRY(flush());
            }
            batch_wide = wide;
            batch.push_back(ch);
            if (batch.size() == (wide ? WIDE_BATCH : TEXT_BATCH)) {
                FOLVANE_TRY(flush());
            }
        }
        return flush();
    }

    // "<!--" was read. A comment ends at "-->"; without one at its first '>', and without any
    // '>' at the end of the text.
    Result read_comment(size_t start) {
        Comment comment;
        comment.start = start;
        comment.body_start = m_pos;
        size_t dashes = 0;
        size_t first_gt = NPOS;
        for (;;) {
            if constexpr (F != Form::Units) {
                // Any character but '-' and '>' only ends a run of dashes: such bytes go at once.
                const size_t from = m_pos;
                while (m_pos < m_len && m_text[m_pos] != '-' && m_text[m_pos] != '>') ++m_pos;
                if (m_pos != from) dashes = 0;
            }
            const int32_t c = next();
            if (c < 0) {
                if (first_gt != NPOS) {
                    m_pos = first_gt;
                    comment.end = first_gt;
                    comment.body_end = first_gt - UNIT;
                    comment.ending = CommentEnding::FirstGt;
                } else {
                    comment.end = m_len;
                    comment.body_end = m_len;
                    comment.ending = CommentEnding::TextEnd;
                }
                break;
            }
            if (c == '>') {
                if (first_gt == NPOS) first_gt = m_pos;
                if (dashes >= 2) {
                    comment.end = m_pos;
                    // Measured from the first '>' of the comment, as the converter does.
                    comment.body_end = first_gt >= 3 * UNIT ? first_gt - 3 * UNIT : 0;
                    comment.ending = CommentEnding::Closed;
                    break;
                }
                dashes = 0;
                continue;
            }
            dashes = c == '-' ? (dashes < 2 ? dashes + 1 : 2) : 0;
        }
        if (comment.body_end < comment.body_start) comment.body_end = comment.body_start;
        m_first_gt = first_gt;
        report(comment);

        // Pages saved by a browser carry "<!-- saved from url=(0044)... -->"; the converter reads
        // a part of the document there that this reader does not.
        std::array<uint8_t, SAVED_FROM_WINDOW> units;
        const uint8_t* p = m_text + comment.body_start;
        size_t window = std::min(comment.body_end - comment.body_start, SAVED_FROM_WINDOW);
        if constexpr (F == Form::Utf8) {
            window = comment_units(comment, first_gt, units);
            p = units.data();
        }
        static constexpr std::string_view MARK = "saved from url=";
        if (window >= MARK.size()) {
            for (size_t i = 0; i + MARK.size() <= window; ++i) {
                size_t k = 0;
                while (k < MARK.size()) {
                    if (base::ascii::lower(p[i + k]) != static_cast<uint8_t>(MARK[k])) break;
                    ++k;
                }
                if (k == MARK.size())
                    return std::unexpected(
                        base::Refusal("FUN_10078110", "\"saved from url=\" (+0x44 not read)"));
            }
        }
        return {};
    }

    // The first bytes of a comment's body as 16-bit units would hold them (up to
    // SAVED_FROM_WINDOW), put in `units`: the window a pass over units looks in.
    size_t comment_units(const Comment& comment, size_t first_gt,
                         std::array<uint8_t, SAVED_FROM_WINDOW>& units) const {
        // The body ends 3 units before the first '>' after a "-->", 1 before it without one.
        const size_t end = comment.ending == CommentEnding::TextEnd ? m_len : first_gt;
        const size_t dropped = comment.ending == CommentEnding::Closed    ? 3
                               : comment.ending == CommentEnding::FirstGt ? 1
                                                                          : 0;
        constexpr size_t WANTED = SAVED_FROM_WINDOW / 2;
        size_t count = 0;
        for (size_t at = comment.body_start; at < end && count < WANTED + dropped;) {
            size_t width = 0;
            const uint32_t unit = unit_at(at, width);
            if (count < WANTED) {
                units[2 * count] = static_cast<uint8_t>(unit & 0xFF);
                units[2 * count + 1] = static_cast<uint8_t>(unit >> 8);
            }
            ++count;
            at += width;
        }
        return 2 * std::min(count > dropped ? count - dropped : 0, WANTED);
    }

    void read_declaration(size_t start) {
        Declaration d;
        d.start = start;
        for (;;) {
            const int32_t c = next();
            if (c < 0) break;
            if (c == '>') {
                d.closed = true;
                break;
            }
        }
        d.end = m_pos;
        report(d);
    }

    // Reads an end tag for a raw-text scanner; true when it is `element`'s own, the element then
    // closed. Otherwise the reader goes back to just after the '<'.
    Result end_tag_of(uint32_t element, size_t lt, size_t content_start, bool& closed) {
        m_raw_end_tag = true;
        auto r = read_tag(false, '/', lt);
        m_raw_end_tag = false;
        if (!r) return r;
        closed = m_tag_element == element;
        if (!closed) {
            m_pos = lt + UNIT;
            return {};
        }
        if (m_observer) report(RawText{element, content_start, lt, true, lt, m_pos});
        if (m_builder) {
            m_builder->text_node = NONE;
            build::end_tag(*m_builder, element);
        }
        m_element = 0;
        return {};
    }

    // Raw or escapable content that the text ends before its end tag: all of it is text.
    Result unclosed_content(TextRun& run, uint32_t element, size_t content_start) {
        run.finish();
        if (m_observer) report(RawText{element, content_start, m_len, false, 0, 0});
        if (m_builder) m_builder->text_node = NONE;
        return {};
    }

    // The content of listing, plaintext, script, server, style and xmp: no references.
    Result read_raw(uint32_t element) {
        const size_t content_start = m_pos;
        const bool comment_opener = element == el::script || element == el::server || element == el::style;
        bool seen_lt = false;
        TextRun run(m_builder, m_text_buffers);
        for (;;) {
            take_plain(run, false);
            const int32_t c = next();
            if (c < 0) return unclosed_content(run, element, content_start);
            if (c == 0) {
                run.skip_nul();
                continue;
            }
            if (c != '<') {
                run.put(static_cast<uint32_t>(c));
                continue;
            }
            run.finish();
            const size_t lt = m_pos - UNIT;
            const bool first_lt = !seen_lt;
            seen_lt = true;
            const int32_t c2 = next();
            if (c2 < 0)
                return std::unexpected(base::Refusal(
                    "FUN_1006cbc0",
                    "a '<' at the end of raw text (FUN_1006bbd0 steps back after the end: the DLL loops)"));
            if (c2 == '!' && comment_opener && first_lt) {
                // A script or style hidden from old browsers in "<!--": the opener is dropped.
                if (next() == '-' && next() == '-') continue;
            } else if (c2 == '/') {
                bool closed = false;
                FOLVANE_TRY(end_tag_of(element, lt, content_start, closed));
                if (closed) return {};
            }
            m_pos = lt + UNIT;
            run.put('<');
        }
    }

    // The content of title and textarea: references decoded, no other markup.
    Result read_escapable(uint32_t element) {
        const size_t content_start = m_pos;
        TextRun run(m_builder, m_text_buffers);
        for (;;) {
            const int32_t c = next();
            if (c < 0) return unclosed_content(run, element, content_start);
            if (c == '<') {
                const size_t lt = m_pos - UNIT;
                const int32_t c2 = next();
                if (c2 < 0)
                    return std::unexpected(
                        base::Refusal("FUN_1006ce40",
                                      "a '<' at the end of title or textarea (FUN_1006bbd0 steps back after "
                                      "the end: the DLL loops)"));
                if (c2 == '/') {
                    run.finish();
                    bool closed = false;
                    FOLVANE_TRY(end_tag_of(element, lt, content_start, closed));
                    if (closed) return {};
                }
                m_pos = lt + UNIT;
                run.put('<');
                continue;
            }
            put_character(run, c);
        }
    }

    const uint8_t* m_text;
    size_t m_len;
    size_t m_units;  // units of the text, the measure of its tree's bound
    Tree& m_tree;
    build::Builder* m_builder;
    Observer* m_observer;
    size_t m_pos = 0;
    size_t m_last = 0;           // bytes of the last character read (a CR LF pair is two units)
    uint32_t m_element = 0;      // element code of the last tag of the main loop
    uint32_t m_tag_element = 0;  // element code of the last tag read at all
    uint32_t m_attr_code = 0;
    uint32_t m_pre_depth = 0;  // unsigned: an unmatched </pre> wraps it, as in the converter
    bool m_raw_end_tag = false;
    bool m_tree_decides = false;
    bool m_settled = false;
    std::u32string m_value_batch;  // an attribute value's characters, its room kept from value to value
    TextBuffers m_text_buffers;
    std::shared_ptr<const charset::Utf8Units> m_utf8;  // a UTF-8 text shown at its units' offsets
    size_t m_first_gt = 0;                             // of the comment being reported
};

template <Form F>
std::expected<void, base::Refusal> settled_pass(std::span<const uint8_t> text, Observer* observer) {
    Tree flags_only;
    Reader<F> reader(text, nullptr, flags_only, observer);
    reader.settle();
    return reader.run();
}

}  // namespace

std::expected<void, base::Refusal> tokenize(std::span<const uint8_t> text, bool wide, build::Builder& builder,
                                            Observer* observer) {
    if (wide) return Reader<Form::Units>(text, &builder, builder.tree, observer).run();
    return Reader<Form::Bytes>(text, &builder, builder.tree, observer).run();
}

std::expected<void, base::Refusal> tokenize_utf8(std::span<const uint8_t> text, size_t units,
                                                 build::Builder& builder) {
    Reader<Form::Utf8> reader(text, &builder, builder.tree, nullptr);
    reader.count_units(units);
    return reader.run();
}

std::expected<void, base::Refusal> tokenize_utf8(std::shared_ptr<const charset::Utf8Units> text,
                                                 build::Builder& builder, Observer* observer) {
    Reader<Form::Utf8> reader(text->bytes(), &builder, builder.tree, observer);
    reader.show_units(std::move(text));
    return reader.run();
}

std::expected<void, base::Refusal> tokenize_only(std::span<const uint8_t> page, Observer* observer,
                                                 bool& tree_decides) {
    Tree flags_only;
    Reader<Form::Bytes> reader(page, nullptr, flags_only, observer);
    auto pass = reader.run();
    tree_decides = reader.tree_decides();
    if (tree_decides) return {};
    return pass;
}

std::expected<void, base::Refusal> tokenize_settled(std::span<const uint8_t> text, bool wide,
                                                    Observer* observer) {
    return wide ? settled_pass<Form::Units>(text, observer) : settled_pass<Form::Bytes>(text, observer);
}

std::expected<void, base::Refusal> tokenize_settled_utf8(std::shared_ptr<const charset::Utf8Units> text,
                                                         Observer* observer) {
    Tree flags_only;
    Reader<Form::Utf8> reader(text->bytes(), nullptr, flags_only, observer);
    reader.settle();
    reader.show_units(std::move(text));
    return reader.run();
}

}  // namespace folvane::dom
