// Positions, excerpts and JSON strings of any page text, read in any charset: no crash, no read past
// the text, and the excerpt is always valid UTF-8 of at most 160 characters that JSON can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "diag/lint_pos.hpp"
#include "diag/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool wide = (data[0] & 1) != 0;
    const std::size_t offset = static_cast<std::size_t>(data[1]) << 4 | data[2];
    std::vector<uint8_t> text(data + 3, data + size);
    folvane::diag::lint_pos::LineIndex index = folvane::diag::lint_pos::line_starts(std::move(text), wide);
    // An 8-bit text read in a charset of its own, as a page the program reads in another charset.
    const std::size_t charset = data[0] >> 1;
    if (!wide && charset < folvane::dom::charset::ENCODING_COUNT)
        index.charset = static_cast<folvane::dom::charset::EncodingId>(charset);
    const folvane::diag::Position position = folvane::diag::lint_pos::position(index, offset);
    if (position.line == 0 || position.column == 0) std::abort();
    const std::string excerpt = folvane::diag::lint_pos::excerpt(index, offset);
    if (!folvane::diag::utf8::is_valid(excerpt)) std::abort();
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < excerpt.size(); ++characters)
        pos += folvane::diag::utf8::decode(excerpt, pos).length;
    if (characters > folvane::diag::lint_pos::EXCERPT_CHARS) std::abort();
    std::string json;
    folvane::base::json::write_str(json, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!folvane::diag::utf8::is_valid(json)) std::abort();
    return 0;
}
