// The charset rule's algorithms. Each function names the step it follows of HTML's "determining the
// character encoding" (https://html.spec.whatwg.org/multipage/parsing.html) or of the WHATWG
// Encoding Standard (https://encoding.spec.whatwg.org/), and where it differs from it.
#include "dom/charset/page.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "format/mib.hpp"
#include "format/pdb.hpp"
#include "format/read/mbcs.hpp"
#include "format/word.hpp"

namespace folvane::dom::charset {

namespace {

// The white space of HTML's prescan, and of the Encoding Standard's "get an encoding" (its ASCII
// white space): tab, LF, FF, CR and space.
using base::ascii::is_html_space;
using base::ascii::is_letter;

std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The charset a page is read in when a <meta> declares `declared`: a UTF-16 declaration in bytes
// that an ASCII reader could read is UTF-8, and x-user-defined is Windows-1252: HTML, "prescan a
// byte stream to determine its encoding", the last of the <meta> branch's "processing" steps.
EncodingId read_as(EncodingId declared) {
    switch (declared) {
        case EncodingId::Utf16Be:
        case EncodingId::Utf16Le:
            return EncodingId::Utf8;
        case EncodingId::XUserDefined:
            return EncodingId::Windows1252;
        default:
            return declared;
    }
}

// HTML's "get an attribute", the attribute reading of "prescan a byte stream to determine its
// encoding", over the head of a page. Names are lower-cased; values keep their letters (where the
// algorithm lowers them), as messages show what the page wrote, and every comparison of a value
// folds its case.
class Attributes {
  public:
    Attributes(std::string_view head, size_t at) : m_head(head), m_at(at) {}

    struct Attribute {
        std::string name;
        std::string_view value;
    };

    // The next attribute of the tag, none at its end (`m_at` is then past its '>', or at the end of
    // the page when the tag is cut off there: `cut()`). In the algorithm's order: white space and '/'
    // skipped, '>' ends the tag; the name up to '=', white space, '/' or '>' ("spaces": an '=' after
    // white space still gives a value); then "value": white space skipped, a quoted value up to its
    // closing quote ("quote loop"), or an unquoted one up to white space or '>'.
    std::optional<Attribute> next() {
        while (m_at < m_head.size() && (is_html_space(byte()) || m_head[m_at] == '/')) ++m_at;
        if (m_at >= m_head.size()) return std::nullopt;
        if (m_head[m_at] == '>') {
            ++m_at;
            m_closed = true;
            return std::nullopt;
        }
        Attribute a;
        for (;;) {
            if (m_at >= m_head.size()) return std::nullopt;
            const char c = m_head[m_at];
            if (c == '=' && !a.name.empty()) break;
            if (is_html_space(static_cast<uint8_t>(c))) {
                while (m_at < m_head.size() && is_html_space(byte())) ++m_at;
                if (m_at >= m_head.size() || m_head[m_at] != '=') return a;
                break;
            }
            if (c == '/' || c == '>') return a;
            a.name += base::ascii::lower(c);
            ++m_at;
        }
        ++m_at;  // '='
        while (m_at < m_head.size() && is_html_space(byte())) ++m_at;
        if (m_at >= m_head.size()) return std::nullopt;
        const char first = m_head[m_at];
        if (first == '"' || first == '\'') {
            const size_t close = m_head.find(first, m_at + 1);
            if (close == std::string_view::npos) {
                m_at = m_head.size();
                return std::nullopt;
            }
            a.value = m_head.substr(m_at + 1, close - m_at - 1);
            m_at = close + 1;
            return a;
        }
        if (first == '>') return a;
        const size_t start = m_at;
        while (m_at < m_head.size() && !is_html_space(byte()) && m_head[m_at] != '>') ++m_at;
        a.value = m_head.substr(start, m_at - start);
        return a;
    }

    size_t at() const { return m_at; }
    // The tag ends without its '>'.
    bool cut() const { return !m_closed; }

  private:
    uint8_t byte() const { return static_cast<uint8_t>(m_head[m_at]); }

    std::string_view m_head;
    size_t m_at;
    bool m_closed = false;
};

// The charset named in a Content-Type value: HTML's "algorithm for extracting a character encoding
// from a meta element". Its steps: "loop", the next "charset" in any case (none: nothing); white
// space; no '=' goes back to "loop" after the word; white space; then a value in matched quotes
// (an unmatched quote, or nothing, gives nothing), or up to white space, ';' or the end. So
// `text/html; charset="utf-8"` names utf-8. The label is looked up by the caller ("get an
// encoding").
std::optional<std::string_view> charset_of_content(std::string_view content) {
    for (size_t at = 0;;) {
        const auto found = std::search(content.begin() + static_cast<std::ptrdiff_t>(at), content.end(),
                                       std::string_view("charset").begin(), std::string_view("charset").end(),
                                       [](char a, char b) { return base::ascii::lower(a) == b; });
        if (found == content.end()) return std::nullopt;
        at = static_cast<size_t>(found - content.begin()) + std::string_view("charset").size();
        size_t p = at;
        while (p < content.size() && is_html_space(static_cast<uint8_t>(content[p]))) ++p;
        if (p >= content.size() || content[p] != '=') continue;
        ++p;
        while (p < content.size() && is_html_space(static_cast<uint8_t>(content[p]))) ++p;
        if (p >= content.size()) return std::nullopt;
        if (content[p] == '"' || content[p] == '\'') {
            const size_t close = content.find(content[p], p + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return content.substr(p + 1, close - p - 1);
        }
        size_t end = p;
        while (end < content.size() && !is_html_space(static_cast<uint8_t>(content[end])) &&
               content[end] != ';')
            ++end;
        return content.substr(p, end - p);
    }
}

// The charset one <meta> declares, its attributes read from `attributes`: HTML, "prescan a byte
// stream to determine its encoding", the branch for "<meta" followed by white space or '/'. Its
// steps "attributes" to "processing": a name already seen is passed over; http-equiv Content-Type
// sets "got pragma"; a content value with a charset sets the charset and "need pragma" when no
// charset is set yet; a charset attribute sets both whatever came before. Nothing unless "need
// pragma" was set, and nothing when it is true without "got pragma". One difference: an empty
// http-equiv counts as Content-Type, as the desktop converter reads it. The name is kept as written,
// and looked up ("get an encoding") by the caller, which goes on to the next <meta> when the table
// lacks it, as the algorithm does for a failure.
std::optional<std::pair<std::string_view, DeclarationForm>> meta_declaration(Attributes& attributes) {
    bool pragma = false;
    std::optional<bool> need_pragma;
    std::optional<std::string_view> charset;
    std::vector<std::string> seen;
    while (auto a = attributes.next()) {
        if (std::find(seen.begin(), seen.end(), a->name) != seen.end()) continue;
        seen.push_back(a->name);
        if (a->name == "http-equiv") {
            if (a->value.empty() || base::ascii::iequal(a->value, "content-type")) pragma = true;
        } else if (a->name == "content") {
            if (!charset) {
                if (auto named = charset_of_content(a->value)) {
                    charset = named;
                    need_pragma = true;
                }
            }
        } else if (a->name == "charset") {
            charset = a->value;
            need_pragma = false;
        }
    }
    if (!need_pragma || (*need_pragma && !pragma) || !charset) return std::nullopt;
    return std::pair(*charset, *need_pragma ? DeclarationForm::HttpEquiv : DeclarationForm::MetaCharset);
}

struct Declared {
    std::optional<Declaration> known;  // the first of a charset of the table
    std::optional<Declaration> any;    // the first of any name
};

// The elements whose content the ported reader reads as text up to their end tag (its raw text:
// listing, plaintext, script, server, style, xmp; its escapable text: title, textarea): a tag
// written inside one is text, not markup. HTML's prescan has no such step; it is here so that the
// prescan finds the declarations the ported reader applies.
constexpr std::string_view kTextElements[] = {"listing", "plaintext", "script", "server",
                                              "style",   "textarea",  "title",  "xmp"};

bool is_text_element(std::string_view name) {
    return std::any_of(std::begin(kTextElements), std::end(kTextElements),
                       [&](std::string_view e) { return base::ascii::iequal(name, e); });
}

// Where the content of text element `name`, which starts at `from`, ends: at the end tag of that
// name (the name followed by white space, '/' or '>', or by the end of the page); none when the
// page ends first.
std::optional<size_t> text_element_end(std::string_view page, std::string_view name, size_t from) {
    for (size_t at = page.find("</", from); at != std::string_view::npos; at = page.find("</", at + 2)) {
        const size_t after = at + 2 + name.size();
        if (after > page.size() || !base::ascii::iequal(page.substr(at + 2, name.size()), name)) continue;
        if (after == page.size() || is_html_space(static_cast<uint8_t>(page[after])) || page[after] == '/' ||
            page[after] == '>')
            return at;
    }
    return std::nullopt;
}

// Where the last "charset" of the page starts, in any ASCII case; none when it holds none. A byte is
// 'c' or 'C' exactly when it is 'c' with bit 5 set: words without one are passed over eight bytes at
// a time.
std::optional<size_t> last_charset_word(std::string_view page) {
    constexpr std::string_view kWord = "charset";
    constexpr uint64_t kLowerCase = 0x2020202020202020u;
    const auto at_word = [&](size_t at) {
        return base::ascii::lower(page[at]) == 'c' &&
               base::ascii::iequal(page.substr(at, kWord.size()), kWord);
    };
    size_t end = page.size();  // a word starts below it
    for (; end >= sizeof(uint64_t); end -= sizeof(uint64_t)) {
        const uint64_t w = folvane_format::word::load(page.data() + end - sizeof(uint64_t));
        if (!folvane_format::word::holds_byte(w | kLowerCase, 'c')) continue;
        for (size_t at = end; at > end - sizeof(uint64_t);)
            if (at_word(--at)) return at;
    }
    while (end > 0)
        if (at_word(--end)) return end;
    return std::nullopt;
}

// The <meta> declarations of the page: HTML's "prescan a byte stream to determine its encoding", its
// loop over the bytes ("loop" to "next byte"), with markup read as the ported reader reads it, so
// that both find the same declarations wherever they stand. Its
// branches, in its order: "<!--" passed over to its "-->" (and, where the algorithm would read on to
// the page's end, to its first '>' when no "-->" follows, as the ported reader ends it); "<meta"
// (`meta_declaration`); '<' or "</" and a letter, a tag whose attributes are all read ("get an
// attribute") so that a '>' in a quoted value does not end it; "<!", "</" or "<?" passed over to
// the next '>'; any other byte stepped over. Beside the algorithm: the content of text elements is
// passed over, and no end condition is set (HTML encourages one after the first 1024 bytes): the
// ported reader tests every <meta> of its first pass, which ends only at a body start tag after a
// declaration, so that one after <body> (or after a <body> in <noscript>) is applied too. It stops
// at the first declaration of a known charset ("abort the prescan"): a page without one is read to
// its end, once, each byte looked at a bounded number of times; past the last place a declaration can
// start (the last "<meta" before the last "charset"), it is not read.
Declared declarations(std::string_view page) {
    Declared found;
    // A declaration is a <meta> tag that names "charset" in its bytes, in some case (its attribute,
    // or the parameter of its content, read without references): the last one starts before the
    // last such word. That place is looked for only once the first <meta> is passed without a
    // declaration of a known charset, so that a page that makes one there is read up to it alone;
    // a page without a <meta> is not read at all. Where the loop stops changes nothing it finds.
    const std::optional<size_t> first_meta = first_meta_start(page);
    if (!first_meta) return found;
    std::optional<size_t> last_meta;
    size_t at = 0;
    size_t unclosed = std::string_view::npos;  // no "-->" stands after this place
    while (at < page.size() && !found.known) {
        const size_t open = page.find('<', at);
        if (open == std::string_view::npos) break;
        if (open > *first_meta && !last_meta) {
            const std::optional<size_t> word = last_charset_word(page);
            if (!word) break;
            last_meta = last_meta_start(page.substr(0, *word));
            if (!last_meta) break;
        }
        if (last_meta && open > *last_meta) break;
        const std::string_view rest = page.substr(open);
        if (rest.starts_with("<!--")) {
            const size_t body = open + 4;
            size_t close = body >= unclosed ? std::string_view::npos : page.find("-->", body);
            if (close != std::string_view::npos) {
                at = close + 3;
                continue;
            }
            unclosed = std::min(unclosed, body);
            close = page.find('>', body);
            if (close == std::string_view::npos) break;
            at = close + 1;
            continue;
        }
        const bool end_tag = rest.size() > 1 && rest[1] == '/';
        const size_t name_at = open + (end_tag ? 2 : 1);
        if (name_at < page.size() && is_letter(static_cast<uint8_t>(page[name_at]))) {
            size_t name_end = name_at;
            while (name_end < page.size() && !is_html_space(static_cast<uint8_t>(page[name_end])) &&
                   page[name_end] != '>' && page[name_end] != '/')
                ++name_end;
            const std::string_view name = page.substr(name_at, name_end - name_at);
            Attributes attributes(page, name_end);
            if (!end_tag && base::ascii::iequal(name, "meta")) {
                const auto declared = meta_declaration(attributes);
                if (attributes.cut()) break;  // a tag that the page's end cuts off declares nothing
                if (declared) {
                    Declaration d{std::string(declared->first), open, declared->second,
                                  encoding_of_label(declared->first)};
                    if (!found.any) found.any = d;
                    if (d.encoding) found.known = std::move(d);
                }
            } else {
                while (attributes.next()) {
                }
            }
            at = attributes.at();
            // A start tag closed by "/>" opens no text element.
            if (!end_tag && is_text_element(name) && !(at >= 2 && page[at - 2] == '/')) {
                const std::optional<size_t> end = text_element_end(page, name, at);
                if (!end) break;
                at = *end;
            }
            continue;
        }
        if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
            const size_t close = page.find('>', open);
            if (close == std::string_view::npos) break;
            at = close + 1;
            continue;
        }
        at = open + 1;
    }
    return found;
}

namespace read = folvane_format::read;

// The 256 code points of a single-byte charset as a page is read in it (0: no character), built once
// per charset for the process.
const std::array<uint16_t, 256>& page_single_byte(uint8_t document_table) {
    constexpr size_t kTables = 19;  // the single-byte charsets of a document's text
    static std::array<std::once_flag, kTables> once;
    static std::array<std::array<uint16_t, 256>, kTables> tables;
    const size_t which = std::min<size_t>(document_table, kTables - 1);
    std::call_once(once.at(which), [which] {
        const uint8_t table = read::mbcs::page_table(static_cast<uint8_t>(which));
        for (unsigned b = 0; b < 256; ++b)
            tables[which][b] = read::mbcs::single_byte(table, static_cast<uint8_t>(b));
    });
    return tables[which];
}

// A charset of one or two bytes a character (GB18030's four, EUC-JP's three), as a page is read in it:
// the whole charset its label names (`read::mbcs::Reading::Page`).
class LegacyReading {
  public:
    explicit LegacyReading(read::TextCharset charset)
        : m_charset(charset),
          m_single(charset.kind == read::TextCharset::Kind::SingleByte ? &page_single_byte(charset.table)
                                                                       : nullptr) {}

    // The character at `at` and the bytes it takes; none for a sequence that is no character (an
    // unmapped byte or pair, a lead byte cut off by the end), which is read as U+FFFD.
    std::optional<char32_t> at(std::span<const uint8_t> bytes, size_t at, size_t& length) const {
        length = 1;
        const uint8_t b = bytes[at];
        if (b < 0x80) return b;
        if (m_single != nullptr) {
            if ((*m_single)[b] == 0) return std::nullopt;
            return (*m_single)[b];
        }
        const auto step = read::mbcs::decode(static_cast<read::mbcs::Charset>(m_charset.table),
                                             bytes.subspan(at), read::mbcs::Reading::Page);
        if (step.taken == 0) {  // cut off by the end of the bytes
            length = bytes.size() - at;
            return std::nullopt;
        }
        length = step.taken;
        if (step.code == 0 || (step.code >= 0xD800 && step.code <= 0xDFFF) || step.code > 0x10FFFF)
            return std::nullopt;
        return step.code;
    }

  private:
    read::TextCharset m_charset;
    const std::array<uint16_t, 256>* m_single;
};

bool is_legacy(read::TextCharset charset) {
    return charset.kind == read::TextCharset::Kind::SingleByte ||
           charset.kind == read::TextCharset::Kind::MultiByte;
}

// The text of bytes in such a charset, each sequence that is no character U+FFFD; `first` is set to
// where the first of them starts. The Encoding Standard's "decode" with the error mode
// "replacement": each sequence the decoder refuses is one U+FFFD, and an ASCII byte after a lead
// byte is read again, as the Standard's decoders put it back.
std::string legacy_text(read::TextCharset charset, std::span<const uint8_t> bytes,
                        std::optional<size_t>& first, uint64_t& replaced) {
    const LegacyReading reading(charset);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (size_t at = 0, length = 0; at < bytes.size(); at += length) {
        const std::optional<char32_t> c = reading.at(bytes, at, length);
        if (!c && !first) first = at;
        if (!c) ++replaced;
        base::utf8::append(out, c.value_or(U'\uFFFD'));
    }
    return out;
}

// The text of a page in its charset, when its bytes are not kept as they are; `page.first_ill_formed`
// is set to the first sequence that is no character of it, which became U+FFFD, and
// `page.replaced` to how many did. The Encoding Standard's "decode": the mark that "BOM sniff" found
// is taken off, and the rest goes through the charset's decoder with the error mode "replacement".
std::string decoded_text(std::span<const uint8_t> bytes, PageText& page) {
    const PageCharset& charset = page.charset;
    const std::span<const uint8_t> text = bytes.subspan(charset.mark);
    size_t replaced = 0;
    switch (charset.encoding) {
        case EncodingId::Utf16Be:
        case EncodingId::Utf16Le: {
            std::string out = utf16_text(text, charset.encoding == EncodingId::Utf16Be, &replaced);
            page.replaced = replaced;
            return out;
        }
        case EncodingId::Utf8: {
            page.first_ill_formed = base::utf8::first_invalid(as_text(text));
            if (page.first_ill_formed) *page.first_ill_formed += charset.mark;
            std::string out = base::utf8::decode_lossy(as_text(text), &replaced);
            page.replaced = replaced;
            return out;
        }
        default: {
            const read::TextCharset reading = encoding(charset.encoding).text_charset();
            if (is_legacy(reading)) return legacy_text(reading, text, page.first_ill_formed, page.replaced);
            // Windows-1252 as the document format reads it: every byte is a character.
            return read::decode_text(reading, text);
        }
    }
}

// Whether a page's bytes are its text as they stand (after its mark): UTF-8 that is well-formed, or
// ASCII alone in an 8-bit or double-byte charset.
bool kept(std::span<const uint8_t> bytes, const PageCharset& charset) {
    switch (charset.encoding) {
        case EncodingId::Utf16Be:
        case EncodingId::Utf16Le:
            return false;
        case EncodingId::Utf8:
            return charset.source == CharsetSource::Utf8Bytes || !charset.past_ascii ||
                   base::utf8::is_valid(bytes.subspan(charset.mark));
        default:
            return !charset.past_ascii;
    }
}

// The first encoding of each character of a charset the program decodes in one or two bytes, or
// three (EUC-JP's JIS X 0212), found by decoding every such sequence once for the process. Not the
// Encoding Standard's "encode": what a disk that wrote a name in the page's charset may hold, which
// for a character of two encodings is read back as the same character either way.
struct Encoded {
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};
using Encoder = std::unordered_map<char32_t, Encoded>;

const Encoder& encoder(EncodingId id) {
    static std::array<std::once_flag, ENCODING_COUNT> once;
    static std::array<Encoder, ENCODING_COUNT> encoders;
    const auto which = static_cast<size_t>(id);
    std::call_once(once.at(which), [id, which] {
        Encoder& map = encoders[which];
        const auto note = [&](std::initializer_list<uint8_t> sequence) {
            const std::span<const uint8_t> bytes(sequence.begin(), sequence.size());
            size_t length = 0;
            const char32_t c = decode_char(id, bytes, 0, length);
            if (length != bytes.size() || c == U'?' || c == U'\uFFFD') return;
            Encoded e;
            std::copy(bytes.begin(), bytes.end(), e.bytes.begin());
            e.length = static_cast<uint8_t>(bytes.size());
            map.try_emplace(c, e);
        };
        for (unsigned b = 0x80; b < 0x100; ++b) note({static_cast<uint8_t>(b)});
        if (encoding(id).text_charset().kind != folvane_format::read::TextCharset::Kind::MultiByte) return;
        for (unsigned lead = 0x80; lead < 0x100; ++lead)
            for (unsigned trail = 0x40; trail < 0x100; ++trail)
                note({static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)});
        if (id == EncodingId::EucJp)
            for (unsigned a = 0xA1; a < 0xFF; ++a)
                for (unsigned c = 0xA1; c < 0xFF; ++c)
                    note({0x8F, static_cast<uint8_t>(a), static_cast<uint8_t>(c)});
    });
    return encoders[which];
}

}  // namespace

std::optional<std::string> encode_text(EncodingId id, std::string_view utf8) {
    if (is_unicode(id) || !encoding(id).decoded()) return std::nullopt;
    const Encoder& map = encoder(id);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const base::utf8::Decoded d = base::utf8::decode(utf8, i);
        if (!d.valid) return std::nullopt;
        i += d.length;
        if (d.code_point < 0x80) {
            out += static_cast<char>(d.code_point);
            continue;
        }
        const auto found = map.find(d.code_point);
        if (found == map.end()) return std::nullopt;
        out.append(reinterpret_cast<const char*>(found->second.bytes.data()), found->second.length);
    }
    return out;
}

// The Encoding Standard's "shared UTF-16 decoder" with the error mode "replacement": an unpaired
// surrogate is U+FFFD. One difference, which page.hpp states: a last odd byte is dropped, where the
// decoder gives U+FFFD for it.
std::string utf16_text(std::span<const uint8_t> bytes, bool big_endian, size_t* replaced) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k) {
        const auto a = uint32_t{bytes[2 * k]};
        const auto b = uint32_t{bytes[2 * k + 1]};
        units[k] = static_cast<char16_t>(big_endian ? (a << 8) | b : a | (b << 8));
    }
    std::string out = base::utf8::from_utf16_lossy(units, replaced);
    if (replaced != nullptr) *replaced += bytes.size() % 2;
    return out;
}

// The Encoding Standard's "get an encoding": leading and trailing ASCII white space removed, then
// the label matched in any ASCII case against the table (failure: none).
std::optional<EncodingId> encoding_of_label(std::string_view label) {
    while (!label.empty() && is_html_space(static_cast<uint8_t>(label.front()))) label.remove_prefix(1);
    while (!label.empty() && is_html_space(static_cast<uint8_t>(label.back()))) label.remove_suffix(1);
    const auto found = std::lower_bound(LABELS.begin(), LABELS.end(), label,
                                        [](const CharsetLabel& row, std::string_view name) {
                                            return base::ascii::compare_folded(row.label, name) < 0;
                                        });
    if (found == LABELS.end() || !base::ascii::iequal(found->label, label)) return std::nullopt;
    return found->encoding;
}

const Declaration* PageCharset::undecoded() const {
    if (source != CharsetSource::Default || !declared) return nullptr;
    if (declared->encoding && charset::encoding(read_as(*declared->encoding)).decoded()) return nullptr;
    return &*declared;
}

namespace {

// Whether a page that declares `declared` holds a shift of that 7-bit charset to other characters:
// ESC (ISO 2022's designations and ISO-2022-JP's escapes) or SO (the shift of ISO-2022-KR and -CN),
// HZ's "~{" (RFC 1843).
bool holds_shift(std::string_view text, EncodingId declared) {
    switch (declared) {
        case EncodingId::Iso2022Jp:
        case EncodingId::Iso2022Kr:
        case EncodingId::Iso2022Cn:
        case EncodingId::Iso2022CnExt:
            return text.find_first_of("\x1B\x0E") != std::string_view::npos;
        case EncodingId::HzGb2312:
            return text.find("~{") != std::string_view::npos;
        default:
            return false;
    }
}

}  // namespace

// The WHATWG Encoding Standard's "BOM sniff", the first step of its "decode" and of HTML's encoding
// sniffing algorithm. Its three rows, in its order: EF BB BF UTF-8, FE FF UTF-16BE, FF FE UTF-16LE.
// home: the byte order mark test
std::optional<ByteOrderMark> byte_order_mark(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return ByteOrderMark{EncodingId::Utf8, 3};
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return ByteOrderMark{EncodingId::Utf16Be, 2};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return ByteOrderMark{EncodingId::Utf16Le, 2};
    return std::nullopt;
}

uint32_t ByteOrderMark::mib() const {
    switch (encoding) {
        case EncodingId::Utf16Be:
            return folvane_format::mib::utf16be;
        case EncodingId::Utf16Le:
            return folvane_format::mib::utf16le;
        default:
            return folvane_format::mib::utf8;
    }
}

// How every <meta> tag starts, in some case.
constexpr std::string_view kMeta = "<meta";

std::optional<size_t> last_meta_start(std::string_view page) {
    for (size_t end = page.size(); end > 0;) {
        const void* found = ::memrchr(page.data(), '<', end);
        if (found == nullptr) break;
        const auto at = static_cast<size_t>(static_cast<const char*>(found) - page.data());
        if (base::ascii::iequal(page.substr(at, kMeta.size()), kMeta)) return at;
        end = at;
    }
    return std::nullopt;
}

std::optional<size_t> first_meta_start(std::string_view page) {
    for (size_t at = 0; at < page.size(); ++at) {
        const void* found = std::memchr(page.data() + at, '<', page.size() - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const char*>(found) - page.data());
        if (base::ascii::iequal(page.substr(at, kMeta.size()), kMeta)) return at;
    }
    return std::nullopt;
}

// HTML's "encoding sniffing algorithm", for a page read from a disk (no transport layer, no user
// override, no parent): "BOM sniff"; then bytes past ASCII that are all UTF-8, a detection that the
// algorithm allows in its last steps and that is taken here before the prescan (page.hpp says why);
// then "prescan a byte stream to determine its encoding"; else the default, windows-1252.
PageCharset page_charset(std::span<const uint8_t> bytes) {
    const std::string_view text = as_text(bytes);
    PageCharset charset;
    charset.past_ascii = base::utf8::ascii_run_end(text, 0) < text.size();
    if (const std::optional<ByteOrderMark> mark = byte_order_mark(bytes)) {
        charset.encoding = mark->encoding;
        charset.source = CharsetSource::Mark;
        charset.mark = mark->length;
        return charset;
    }
    Declared declared = declarations(text);
    charset.declared = declared.known ? std::move(declared.known) : std::move(declared.any);
    if (charset.declared && charset.declared->encoding)
        charset.shifted = holds_shift(text, *charset.declared->encoding);
    if (charset.past_ascii && base::utf8::is_valid(text)) {
        charset.encoding = EncodingId::Utf8;
        charset.source = CharsetSource::Utf8Bytes;
    } else if (charset.declared && charset.declared->encoding &&
               encoding(read_as(*charset.declared->encoding)).decoded()) {
        charset.encoding = read_as(*charset.declared->encoding);
        charset.source = CharsetSource::Declared;
    }
    return charset;
}

PageText decode_page(std::span<const uint8_t> bytes) {
    return decode_page(bytes, page_charset(bytes));
}

PageText decode_page(std::string bytes) {
    PageCharset charset = page_charset(base::bytes_of(bytes));
    return decode_page(std::move(bytes), std::move(charset));
}

PageText decode_page(std::span<const uint8_t> bytes, PageCharset charset) {
    PageText page{{}, std::move(charset), std::nullopt, 0};
    if (kept(bytes, page.charset)) {
        page.text = std::string(as_text(bytes.subspan(page.charset.mark)));
        return page;
    }
    page.text = decoded_text(bytes, page);
    return page;
}

PageText decode_page(std::string bytes, PageCharset charset) {
    const std::span<const uint8_t> view = base::bytes_of(bytes);
    PageText page{{}, std::move(charset), std::nullopt, 0};
    if (!kept(view, page.charset)) {
        page.text = decoded_text(view, page);
        return page;
    }
    bytes.erase(0, page.charset.mark);
    page.text = std::move(bytes);
    return page;
}

size_t character_start(EncodingId id, std::span<const uint8_t> bytes, size_t from, size_t known) {
    // How far back a place where a character starts is looked for: a line of a double-byte charset
    // without a blank or a sign for longer is read from there, and may be read from a trail byte.
    constexpr size_t kLookBack = 4096;
    from = std::min(from, bytes.size());
    const Encoding& e = encoding(id);
    if (!e.decoded()) return from;
    using Kind = folvane_format::read::TextCharset::Kind;
    switch (e.text_charset().kind) {
        case Kind::Utf8:
            for (int moved = 0; moved < 3 && from < bytes.size() && (bytes[from] & 0xC0) == 0x80; ++moved)
                ++from;
            return from;
        case Kind::MultiByte: {
            const size_t floor = std::max(std::min(known, from), from > kLookBack ? from - kLookBack : 0);
            size_t at = from;
            while (at > floor && bytes[at - 1] >= 0x30) --at;
            for (size_t length = 0; at < from; at += length) (void)decode_char(id, bytes, at, length);
            return at;
        }
        default:
            return from;
    }
}

// One step of the Encoding Standard's "decode" in the page's charset (error mode "replacement"), as
// `decoded_text` reads the whole page.
char32_t decode_char(EncodingId id, std::span<const uint8_t> bytes, size_t at, size_t& length) {
    length = 1;
    const uint8_t b = bytes[at];
    if (b < 0x80) return b;
    const Encoding& e = encoding(id);
    const read::TextCharset charset = e.decoded() ? e.text_charset() : read::TextCharset{};
    if (is_legacy(charset)) return LegacyReading(charset).at(bytes, at, length).value_or(U'\uFFFD');
    if (charset.kind == read::TextCharset::Kind::Utf8) {
        const base::utf8::Decoded d = base::utf8::decode(as_text(bytes), at);
        length = d.length;
        return d.valid ? d.code_point : U'\uFFFD';
    }
    return folvane_format::pdb::windows_1252_character(b);
}

}  // namespace folvane::dom::charset
