/*
 * Walks UTF-8 text one sequence at a time to search, validate, count, cut and trim it, and
 * converts UTF-16 to UTF-8. The loops that advance by the decoder's length need it to be at least
 * 1 for ill-formed bytes too, or they would not end. Others go through valid_sequence_length and
 * step over a bad byte singly, so their counts can differ from the number of replacements
 * decode_lossy makes.
 */
#include "base/utf8.hpp"

namespace folvane::base::utf8 {

bool holds_shown_escaped(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Decoded d = decode(text, at);
        if (!d.valid || shown_escaped(d.code_point)) return true;
        at += d.length;
    }
    return false;
}

std::optional<char32_t> first_control(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Decoded d = decode(text, at);
        if (d.valid && is_control(d.code_point)) return d.code_point;
        at += d.length;
    }
    return std::nullopt;
}

size_t valid_sequence_length(std::string_view bytes, size_t at) {
    if (at >= bytes.size()) return 0;
    const Decoded d = decode(bytes, at);
    return d.valid ? d.length : 0;
}

std::optional<size_t> first_invalid(std::string_view bytes) {
    // Runs of ASCII are jumped over before the loop and after each sequence, so only bytes past
    // ASCII reach the full check.
    for (size_t i = ascii_run_end(bytes, 0); i < bytes.size(); i = ascii_run_end(bytes, i)) {
        const size_t n = valid_sequence_length(bytes, i);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

bool is_valid(std::string_view bytes) {
    return !first_invalid(bytes);
}

bool is_utf8_past_ascii(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Empty input and pure ASCII give false here, because the ASCII run then reaches the end of
    // the text.
    return ascii_run_end(text, 0) < text.size() && is_valid(text);
}

std::string decode_lossy(std::string_view bytes, size_t* replaced) {
    std::string out;
    out.reserve(bytes.size());
    size_t count = 0;
    for (size_t i = 0; i < bytes.size();) {
        const Decoded d = decode(bytes, i);
        if (d.valid) {
            out.append(bytes.substr(i, d.length));
        } else {
            out.append(kReplacement);
            ++count;
        }
        i += d.length;
    }
    if (replaced != nullptr) *replaced = count;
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

size_t count_utf16_units(std::string_view text) {
    size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // Continuation bytes add nothing, and a lead byte from F0 up adds a second unit: C3 A9
        // counts 1, F0 9F 98 80 counts 2.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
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
    // For five scalars and n = 2, the first three are measured and cut off. Both helpers step over
    // bad bytes alike, so the count and the cut agree.
    return text.substr(first_scalars(text, total - n).size());
}

std::string from_utf16_lossy(std::u16string_view units, size_t* unpaired_count) {
    std::string out;
    size_t unpaired = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            // The extra step of i then passes over the low half, which would otherwise be counted
            // as unpaired.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                               (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            append(out, c);
            ++i;
        } else {
            if (u >= 0xD800 && u <= 0xDFFF) ++unpaired;
            append(out, u);
        }
    }
    if (unpaired_count != nullptr) *unpaired_count = unpaired;
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    // Each step takes one well-formed sequence, or one byte of an ill-formed one.
    const auto step = [&](size_t at, bool& white) {
        const Decoded d = decode(text, at);
        white = d.valid && is_white_space(d.code_point);
        return d.valid ? d.length : size_t{1};
    };
    bool white = false;
    size_t from = 0;
    while (from < text.size()) {
        const size_t length = step(from, white);
        if (!white) break;
        from += length;
    }
    // The end moves only past sequences that are not white, so inner white space stays: " a b "
    // gives from 1 and end 4. Text that is all white leaves both at its size and yields an empty
    // view.
    size_t end = from;
    for (size_t at = from; at < text.size();) {
        at += step(at, white);
        if (!white) end = at;
    }
    return text.substr(from, end - from);
}

}  // namespace folvane::base::utf8
