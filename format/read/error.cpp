#include "format/read/error.hpp"

#include <fmt/format.h>

#include "format/read/charset.hpp"

namespace folvane_format::read {

namespace {

// Printable in the sense of a debug string: letters, marks, numbers, punctuation, symbols and the
// plain space. Control characters, other separators, format characters, private-use code points
// and unassigned code points are escaped. Without a Unicode database here we escape the controls,
// the separators and formats we know, and the private-use and non-character ranges.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if (c >= 0x2000 && c <= 0x200F) return false;  // spaces of other widths and format marks
    if (c >= 0x2028 && c <= 0x202F) return false;
    if (c >= 0x205F && c <= 0x206F) return false;
    if (c == 0x3000 || c == 0xFEFF) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c >= 0xFFF0 && c <= 0xFFFB) return false;
    if ((c & 0xFFFE) == 0xFFFE) return false;
    return true;
}

// Combining marks that would attach to the quote before them when shown first.
bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::string escaped_type_creator(const std::array<uint8_t, 8>& bytes) {
    std::string out;
    bool first = true;
    for (char32_t c : decode_utf8_code_points(bytes)) {
        switch (c) {
        case U'\\': out += "\\\\"; break;
        case U'\'': out += "\\'"; break;
        case U'"': out += "\\\""; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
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
    case Kind::Truncated: return fmt::format("truncated file: {}", m_what);
    case Kind::Damaged: return fmt::format("damaged file: {}", m_what);
    case Kind::NotDizev: return fmt::format("not an dIzev document (type/creator {})", escaped_type_creator(m_type_creator));
    case Kind::Unsupported: return fmt::format("unsupported document format: {}", m_what);
    case Kind::PageTooLarge:
        return fmt::format("page too large: {} bytes of text, at most {} MiB per page", m_bytes, m_limit >> 20);
    }
    return {};
}

}  // namespace folvane_format::read
