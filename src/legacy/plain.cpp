/*
 * Makes a plain text into a page of one block, its line ends normalized before lost characters are
 * noted and runs built.
 */
#include "legacy/plain.hpp"

#include "legacy/text.hpp"

namespace folvane::legacy {

std::string with_lf_line_ends(std::string text) {
    size_t cr = text.find('\r');
    if (cr == std::string::npos) return text;
    size_t to = cr;
    for (size_t at = cr; at < text.size();) {
        if (text[at] == '\r') {
            text[to++] = '\n';
            ++at;
            // Only an LF right after a CR is dropped: "a\r\n\rb" becomes "a\n\nb".
            if (at < text.size() && text[at] == '\n') ++at;
            continue;
        }
        text[to++] = text[at++];
    }
    text.resize(to);
    return text;
}

LegacyPage read_text_page(std::string text, bool note_lost) {
    TextBlock block;
    block.style = LegacyStyle::PlainText;
    std::string lines = with_lf_line_ends(std::move(text));
    LegacyPage page;
    if (note_lost) note_lost_characters(lines, 1, page.lost_lines.emplace_back(), kLostCharactersShown);
    // An empty text still gives its block, without runs.
    if (!lines.empty()) block.runs = RunList::of_text(std::move(lines));
    page.blocks.push_back(Block{std::move(block)});
    return page;
}

}  // namespace folvane::legacy
