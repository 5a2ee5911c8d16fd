#include "base/utf8.hpp"

namespace folvane::base::utf8 {
namespace {

uint8_t byte_at(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

// Length of the longest prefix of a well-formed sequence at `at` (at least 1), and whether it
// is complete. The ranges of the second byte depend on the lead byte (Unicode table 3-7).
struct Prefix {
    size_t length;
    bool complete;
};

Prefix well_formed_prefix(std::string_view s, size_t at) {
    const uint8_t lead = byte_at(s, at);
    if (lead < 0x80) return {1, true};
    size_t need = 0;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (lead == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        need = 2;
    } else if (lead == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (lead == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else {
        return {1, false};
    }
    size_t i = at + 1;
    for (size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) return {i - at, false};
        const uint8_t b = byte_at(s, i);
        const uint8_t min = k == 0 ? lo : 0x80;
        const uint8_t max = k == 0 ? hi : 0xBF;
        if (b < min || b > max) return {i - at, false};
    }
    return {need + 1, true};
}

}  // namespace

size_t valid_sequence_length(std::string_view bytes, size_t at) {
    if (at >= bytes.size()) return 0;
    const Prefix p = well_formed_prefix(bytes, at);
    return p.complete ? p.length : 0;
}

bool is_valid(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = valid_sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Prefix p = well_formed_prefix(bytes, i);
        if (p.complete) {
            out.append(bytes.substr(i, p.length));
        } else {
            out.append(kReplacement);
        }
        i += p.length;
    }
    return out;
}

size_t count_scalars(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) {
        const size_t len = valid_sequence_length(text, i);
        i += len == 0 ? 1 : len;
    }
    return n;
}

std::string_view first_scalars(std::string_view text, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < text.size(); ++k) {
        const size_t len = valid_sequence_length(text, i);
        i += len == 0 ? 1 : len;
    }
    return text.substr(0, i);
}

std::string_view last_scalars(std::string_view text, size_t n) {
    const size_t total = count_scalars(text);
    if (n >= total) return text;
    return text.substr(first_scalars(text, total - n).size());
}

void append(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        out.append(kReplacement);
    } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string from_utf16_lossy(std::u16string_view units, bool* had_unpaired) {
    std::string out;
    bool unpaired = false;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                               (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            append(out, c);
            ++i;
        } else {
            if (u >= 0xD800 && u <= 0xDFFF) unpaired = true;
            append(out, u);
        }
    }
    if (had_unpaired != nullptr) *had_unpaired = unpaired;
    return out;
}

}  // namespace folvane::base::utf8
