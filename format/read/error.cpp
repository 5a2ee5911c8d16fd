#include "format/read/error.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "format/read/charset.hpp"

namespace folvane_format::read {

namespace {

// Printable in the sense of a debug string: letters, marks, numbers, punctuation, symbols and the
// plain space, by the character's Unicode general category. Controls, format characters,
// surrogates, private-use and unassigned code points (non-characters among them) and every
// separator but the space are escaped.
bool printable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// Marks that would attach to the quote before them when shown first.
bool combining(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

std::string escaped_type_creator(const std::array<uint8_t, 8>& bytes) {
    std::string out;
    bool first = true;
    for (char32_t c : decode_utf8_code_points(bytes)) {
        switch (c) {
            case U'\\':
                out += "\\\\";
                break;
            case U'\'':
                out += "\\'";
                break;
            case U'"':
                out += "\\\"";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (!printable(c) || (first && combining(c)))
                    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
                else
                    append_utf8(out, c);
        }
        first = false;
    }
    return out;
}

}  // namespace

std::string Error::text() const {
    switch (m_kind) {
        case Kind::Truncated:
            return fmt::format("truncated file: {}", m_what);
        case Kind::Damaged:
            return fmt::format("damaged file: {}", m_what);
        case Kind::NotDizev:
            return fmt::format("not an dIzev document (type/creator {})",
                               escaped_type_creator(m_type_creator));
        case Kind::Unsupported:
            return fmt::format("unsupported document format: {}", m_what);
        case Kind::PageTooLarge:
            return fmt::format("page too large: {} bytes of text, at most {} MiB per page", m_bytes,
                               m_limit >> 20);
    }
    return {};
}

}  // namespace folvane_format::read
