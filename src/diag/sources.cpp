/*
 * Judges whether each document of a list run can have an output file of its own, and turns byte
 * offsets in the list into the lines and columns that messages name. ListLines indexes the line
 * feeds once, then answers by binary search. check_title_file_name tests the title first, then
 * looks the output path up in a map that the caller keeps between calls; a document accepted once
 * would be refused on a second call, as its own path is then taken.
 */
#include "diag/sources.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "diag/codes.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "diag/utf8.hpp"

namespace folvane::diag {
namespace {

constexpr std::string_view kReplaceFix =
    "give the documents titles that differ by more than letter case, or different destinations";

// Lists what title_reason refuses, so a change to either needs the same change in the other.
constexpr std::string_view kTitleFix =
    "change the <Title> under <Destination> in the list (no / \\ : < > \" | ? * nor control character, not . "
    "or .., "
    "not a Windows device name such as CON or NUL), or name the file in <Destination>";

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = base::ascii::upper(c);
    return out;
}

// Windows refuses these as file names, whatever the extension.
// home: a title that cannot name a file
std::optional<std::string> device_name_reason(std::string_view title) {
    // Only the part before the first dot counts, less its trailing blanks: "con .tar.gz" gives
    // "con", then "CON", and is refused. Without a dot the whole title is the stem.
    std::string_view stem = title.substr(0, title.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const std::string upper = ascii_upper(stem);
    bool reserved = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
    // COM1 to COM9 and LPT1 to LPT9 are reserved; COM0 and COM10 pass.
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
        upper[3] <= '9') {
        reserved = true;
    }
    if (!reserved) return std::nullopt;
    return fmt::format("'{}' is a reserved device name on Windows", upper);
}

std::optional<std::string> title_reason(std::string_view title) {
    if (title == "." || title == "..") return fmt::format("'{}' names a folder", title);
    for (std::size_t pos = 0; pos < title.size();) {
        const utf8::Decoded d = utf8::decode(title, pos);
        const char32_t c = d.code_point;
        if (is_control(c)) {
            return fmt::format("it contains the control character U+{:04X}", static_cast<uint32_t>(c));
        }
        if (std::u32string_view(U"/\\:<>|?*\"").find(c) != std::u32string_view::npos) {
            return fmt::format("it contains '{}'", static_cast<char>(c));
        }
        pos += d.length;
    }
    return device_name_reason(title);
}

// Maps one code point to one, with no locale and no folding to several characters, so "STRASSE"
// and "straße" stay different keys.
std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        if (d.valid) {
            utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.code_point))));
        } else {
            out.append(text.substr(pos, d.length));  // kept as is: the key only compares
        }
        pos += d.length;
    }
    return out;
}

}  // namespace

// Keeps a view, not a copy: the text must outlive this object. The feeds are found front to back,
// so they ascend, as the binary searches below require.
ListLines::ListLines(std::string_view text, bool wide) : m_text(text), m_wide(wide) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        m_feeds.push_back(at);
}

std::size_t ListLines::line_at(std::size_t offset) const {
    const auto feeds_before = std::lower_bound(m_feeds.begin(), m_feeds.end(), offset) - m_feeds.begin();
    return static_cast<std::size_t>(feeds_before) + 1;
}

Position ListLines::position_at(std::size_t offset) const {
    offset = std::min(offset, m_text.size());
    const auto feeds_before = std::lower_bound(m_feeds.begin(), m_feeds.end(), offset) - m_feeds.begin();
    // The line starts just past the last feed before the offset. In "ab\ncd", offset 4 follows the
    // feed at 2, so the line starts at 3, "c" stands before the offset and the position is 2:2.
    const std::size_t start = feeds_before == 0 ? 0 : m_feeds[static_cast<std::size_t>(feeds_before - 1)] + 1;
    const std::string_view before = m_text.substr(start, offset - start);
    const std::size_t column = m_wide ? base::utf8::count_utf16_units(before) : before.size();
    // Saturates instead of wrapping when a number does not fit 32 bits.
    const auto clamp = [](std::size_t n) {
        return static_cast<uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
    };
    return {clamp(static_cast<std::size_t>(feeds_before) + 1), clamp(column + 1)};
}

std::optional<Message> check_title_file_name(const TitledDocument& document, std::string_view list_display,
                                             const ListLines& list, bool title_names_file,
                                             std::string_view output_display, WrittenFiles& written) {
    // The list names the title at its <Title>, as its reader found the element.
    std::optional<Position> at;
    if (document.title_offset) at = list.position_at(*document.title_offset);

    if (title_names_file) {
        // An empty title gives the file the name "Untitled", which is fine.
        const std::string_view judged =
            document.title.empty() ? std::string_view("Untitled") : document.title;
        if (const auto reason = title_reason(judged)) {
            Message m =
                Message::of("E0013", fmt::format("the title of document '{}' cannot be its file name: {}",
                                                 document.title, *reason));
            return std::move(m.file(std::string(list_display), at).fix(std::string(kTitleFix)));
        }
    }

    // Paths that differ only in letter case share a key, since a file system that ignores case
    // holds them as one file.
    std::string key = lower_case(output_display);
    if (const auto earlier = written.find(key); earlier != written.end()) {
        return file_error(
            "E0012",
            fmt::format("document '{}' would replace the file of document '{}' written in this run",
                        document.title, earlier->second),
            std::string(output_display), Location{std::string(list_display), at}, std::string(kReplaceFix));
    }
    // Reached only when both checks pass, so a refused document claims no path. The map owns a
    // copy of the title, which the document holds as a view.
    written.emplace(std::move(key), std::string(document.title));
    return std::nullopt;
}

bool describes_conversion(std::string_view code) {
    return codes::held(code) != codes::Held::No;
}

bool is_link_verdict(std::string_view code) {
    const codes::Held held = codes::held(code);
    return held == codes::Held::LinkToMissingFile || held == codes::Held::LinkToFolderOrAnchor ||
           held == codes::Held::LinkNotInDocument;
}

bool describes_conversion(const Diagnostic& diagnostic) {
    return describes_conversion(diagnostic.code);
}

// An empty title is judged as it stands, without the "Untitled" of check_title_file_name, and gets
// no reason either.
std::optional<std::string> title_file_name_reason(std::string_view title) {
    return title_reason(title);
}

}  // namespace folvane::diag
