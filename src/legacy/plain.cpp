#include "legacy/plain.hpp"

namespace folvane::legacy {

LegacyPage read_text_page(std::string_view text) {
    LegacyPage page;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        TextBlock line;
        line.style = LegacyStyle::Line;
        const std::string_view content = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!content.empty()) line.runs.push_back(TextRun{std::string(content), std::nullopt, {}});
        line.enclosed = end != std::string_view::npos;
        page.blocks.push_back(Block{std::move(line)});
        if (end == std::string_view::npos) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    return page;
}

}  // namespace folvane::legacy
