#include "dom/charset/page.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "format/pdb.hpp"
#include "format/read/mbcs.hpp"

namespace folvane::dom::charset {

namespace {

// The bytes of a byte order mark, and the charset it gives.
struct Mark {
    EncodingId encoding;
    size_t bytes;
};
std::optional<Mark> mark_of(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Mark{EncodingId::Utf8, 3};
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return Mark{EncodingId::Utf16Be, 2};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Mark{EncodingId::Utf16Le, 2};
    return std::nullopt;
}

// The white space of the Encoding Standard's prescan is HTML's: tab, LF, FF, CR and space.
using base::ascii::is_html_space;
using base::ascii::is_letter;

std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The charset a page is read in when a <meta> declares `declared`: a UTF-16 declaration in bytes
// that an ASCII reader could read is UTF-8, and x-user-defined is Windows-1252 (the Encoding
// Standard's prescan, "get an encoding" for a meta).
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

// The attribute reading of the Encoding Standard's prescan ("get an attribute"), over the head of a
// page. Names are lower-cased; values keep their letters, as messages show what the page wrote.
class Attributes {
  public:
    Attributes(std::string_view head, size_t at) : m_head(head), m_at(at) {}

    struct Attribute {
        std::string name;
        std::string_view value;
    };

    // The next attribute of the tag, none at its end (`m_at` is then past its '>', or at the end of
    // the head when the tag is cut off there: `cut()`).
    std::optional<Attribute> next() {
        while (m_at < m_head.size() && (is_html_space(byte()) || m_head[m_at] == '/')) ++m_at;
        if (m_at >= m_head.size()) return std::nullopt;
        if (m_head[m_at] == '>') {
            ++m_at;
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
    bool cut() const { return m_at >= m_head.size(); }

  private:
    uint8_t byte() const { return static_cast<uint8_t>(m_head[m_at]); }

    std::string_view m_head;
    size_t m_at;
};

// The charset named in a Content-Type value: "charset", blanks, '=', blanks, then a value in
// quotes or up to a blank or ';' (the Encoding Standard, "extracting a character encoding from a
// meta element"): so `text/html; charset="utf-8"` names utf-8.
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

// The charset one <meta> declares, its attributes read from `attributes` (the Encoding Standard's
// prescan for a meta): a charset attribute, or a content value with a charset that an http-equiv
// Content-Type stands beside. An empty http-equiv counts as Content-Type, as the desktop converter
// reads it.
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

// The <meta> declarations of the page's first bytes, markup read as the Encoding Standard's prescan
// reads it: comments passed over, the attributes of every tag read so that a '>' in a quoted value
// does not end it.
Declared declarations(std::string_view page) {
    const std::string_view head = page.substr(0, std::min(page.size(), kDeclarationBytes));
    Declared found;
    size_t at = 0;
    while (at < head.size() && !found.known) {
        const size_t open = head.find('<', at);
        if (open == std::string_view::npos) break;
        const std::string_view rest = head.substr(open);
        if (rest.starts_with("<!--")) {
            const size_t close = head.find("-->", open + 2);
            if (close == std::string_view::npos) break;
            at = close + 3;
            continue;
        }
        const bool end_tag = rest.size() > 1 && rest[1] == '/';
        const size_t name_at = open + (end_tag ? 2 : 1);
        if (name_at < head.size() && is_letter(static_cast<uint8_t>(head[name_at]))) {
            size_t name_end = name_at;
            while (name_end < head.size() && !is_html_space(static_cast<uint8_t>(head[name_end])) &&
                   head[name_end] != '>' && head[name_end] != '/')
                ++name_end;
            Attributes attributes(head, name_end);
            if (!end_tag && base::ascii::iequal(head.substr(name_at, name_end - name_at), "meta")) {
                const auto declared = meta_declaration(attributes);
                if (attributes.cut()) break;  // a tag that the first bytes cut off declares nothing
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
            continue;
        }
        if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
            const size_t close = head.find('>', open);
            if (close == std::string_view::npos) break;
            at = close + 1;
            continue;
        }
        at = open + 1;
    }
    return found;
}

// The text of a page in its charset, when its bytes are not kept as they are; `first` is set to the
// first ill-formed sequence of a page read as UTF-8.
std::string decoded_text(std::span<const uint8_t> bytes, const PageCharset& charset,
                         std::optional<size_t>& first) {
    const std::span<const uint8_t> text = bytes.subspan(charset.mark);
    switch (charset.encoding) {
        case EncodingId::Utf16Be:
        case EncodingId::Utf16Le:
            return utf16_text(text, charset.encoding == EncodingId::Utf16Be);
        case EncodingId::Utf8:
            first = base::utf8::first_invalid(as_text(text));
            if (first) *first += charset.mark;
            return base::utf8::decode_lossy(text);
        default:
            return folvane_format::read::decode_text(encoding(charset.encoding).text_charset(), text);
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
// three (EUC-JP's JIS X 0212), found by decoding every such sequence once for the process.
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

std::string utf16_text(std::span<const uint8_t> bytes, bool big_endian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < units.size(); ++k) {
        const auto a = uint32_t{bytes[2 * k]};
        const auto b = uint32_t{bytes[2 * k + 1]};
        units[k] = static_cast<char16_t>(big_endian ? (a << 8) | b : a | (b << 8));
    }
    return base::utf8::from_utf16_lossy(units);
}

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

PageCharset page_charset(std::span<const uint8_t> bytes) {
    const std::string_view text = as_text(bytes);
    PageCharset charset;
    charset.past_ascii = base::utf8::ascii_run_end(text, 0) < text.size();
    if (const std::optional<Mark> mark = mark_of(bytes)) {
        charset.encoding = mark->encoding;
        charset.source = CharsetSource::Mark;
        charset.mark = mark->bytes;
        return charset;
    }
    Declared declared = declarations(text);
    charset.declared = declared.known ? std::move(declared.known) : std::move(declared.any);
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
    PageText page{{}, page_charset(bytes), std::nullopt};
    if (kept(bytes, page.charset)) {
        page.text = std::string(as_text(bytes.subspan(page.charset.mark)));
        return page;
    }
    page.text = decoded_text(bytes, page.charset, page.first_ill_formed);
    return page;
}

PageText decode_page(std::string bytes) {
    const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    PageText page{{}, page_charset(view), std::nullopt};
    if (!kept(view, page.charset)) {
        page.text = decoded_text(view, page.charset, page.first_ill_formed);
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

char32_t decode_char(EncodingId id, std::span<const uint8_t> bytes, size_t at, size_t& length) {
    length = 1;
    const uint8_t b = bytes[at];
    if (b < 0x80) return b;
    const Encoding& e = encoding(id);
    const folvane_format::read::TextCharset charset =
        e.decoded() ? e.text_charset() : folvane_format::read::TextCharset{};
    using Kind = folvane_format::read::TextCharset::Kind;
    switch (charset.kind) {
        case Kind::Utf8: {
            const base::utf8::Decoded d = base::utf8::decode(as_text(bytes), at);
            length = d.length;
            return d.valid ? d.code_point : U'\uFFFD';
        }
        case Kind::SingleByte: {
            const uint16_t c = folvane_format::read::mbcs::single_byte(charset.table, b);
            return c == 0 ? U'?' : c;
        }
        case Kind::MultiByte: {
            const auto step = folvane_format::read::mbcs::decode(
                static_cast<folvane_format::read::mbcs::Charset>(charset.table), bytes.subspan(at));
            if (step.taken == 0) return U'\uFFFD';  // cut off by the end of the bytes
            length = step.taken;
            return step.code == 0 ? U'?' : step.code;
        }
        default:
            return b <= 0x9F ? char32_t{folvane_format::pdb::WINDOWS_1252_HIGH[b - 0x80u]} : char32_t{b};
    }
}

}  // namespace folvane::dom::charset
