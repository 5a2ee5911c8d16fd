#include "init/values.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "crawl/links.hpp"
#include "diag/sources.hpp"
#include "html/entities.hpp"
#include "ixl/write.hpp"

namespace folvane::init {
namespace {

// Unicode White_Space, as base::utf8::trim_white_space knows it: split the text at its runs.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        // Skip white space.
        size_t start = at;
        while (start < text.size()) {
            const auto d = base::utf8::decode(text, start);
            if (base::utf8::trim_white_space(text.substr(start, d.length)).size() != 0) break;
            start += d.length;
        }
        size_t end = start;
        while (end < text.size()) {
            const auto d = base::utf8::decode(text, end);
            if (base::utf8::trim_white_space(text.substr(end, d.length)).empty()) break;
            end += d.length;
        }
        if (end > start) out.push_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

// One line of the stream without its line feed; nothing at its end. Through stdio rather than
// std::cin: <iostream> would set the standard streams and their locale up in every run.
std::optional<std::string> read_line(std::FILE* stream) {
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&buffer, &capacity, stream);
    std::optional<std::string> line;
    if (length >= 0) {
        line.emplace(buffer, static_cast<size_t>(length));
        if (line->ends_with('\n')) line->pop_back();
    }
    std::free(buffer);
    return line;
}

}  // namespace

bool stdin_is_console() {
    return ::isatty(STDIN_FILENO) == 1;
}

Asker console_asker(std::FILE* keyboard) {
    return [keyboard](std::string_view label, std::string_view default_value) -> std::string {
        std::fputs(fmt::format("{} [{}]: ", label, default_value).c_str(), stderr);
        std::fflush(stderr);
        const std::optional<std::string> answer = read_line(keyboard);
        if (!answer) return std::string(default_value);
        const std::string& line = *answer;
        if (!base::utf8::is_valid(line)) return std::string(default_value);
        const std::string_view trimmed = base::utf8::trim_white_space(line);
        if (trimmed.empty()) return std::string(default_value);
        // The answer goes into the list, which holds no control character (an arrow key typed on a
        // terminal that does not edit the line gives one) as --title holds none.
        std::optional<char32_t> c = base::utf8::first_control(trimmed);
        if (!c) c = ixl::first_non_xml(trimmed);
        if (c) {
            std::fputs(fmt::format("note: the answer holds the control character U+{:04X}, which the list "
                                   "cannot hold; using \"{}\"\n",
                                   static_cast<uint32_t>(*c), default_value)
                           .c_str(),
                       stderr);
            return std::string(default_value);
        }
        return std::string(trimmed);
    };
}

std::string ask(const Asker* asker, const std::optional<std::string>& given, std::string_view option,
                std::string_view label, std::string_view default_value, std::vector<diag::Message>& notes,
                const std::optional<std::string>& why) {
    if (given) return *given;
    if (asker != nullptr && *asker) return (*asker)(label, default_value);
    diag::Message note =
        diag::Message::of("P0023", fmt::format("--{} not given, using \"{}\"", option, default_value));
    if (why) note.item("reason", *why);
    notes.push_back(std::move(note));
    return std::string(default_value);
}

std::optional<std::string> name_reason(std::string_view name) {
    const std::optional<std::string> reason = diag::title_file_name_reason(name);
    if (!reason) return std::nullopt;
    return fmt::format("cannot name the document's file: {}", *reason);
}

DefaultName default_name(std::string_view folder_name) {
    constexpr std::string_view kNamed = "document";
    if (folder_name.empty()) return {std::string(kNamed), std::nullopt};
    // The name goes into the list, and names the .pdb its command writes.
    if (auto reason = name_reason(folder_name))
        return {std::string(kNamed), fmt::format("the name of the site's folder {}", *reason)};
    return {std::string(folder_name), std::nullopt};
}

bool is_year(std::string_view text) {
    const std::string_view t = base::utf8::trim_white_space(text);
    if (t.empty() || t.size() > 4) return false;
    for (char c : t)
        if (!base::ascii::is_digit(c)) return false;
    return true;
}

InitValues settle_values(const Asker* asker, const GivenValues& given, const DefaultName& default_name,
                         const std::optional<std::string>& start_title, uint16_t current_year,
                         std::vector<diag::Message>& notes) {
    InitValues v;
    v.name = ask(asker, given.name, "name", "Document name (the name of the .pdb)", default_name.name, notes,
                 default_name.reason);
    if (base::utf8::trim_white_space(v.name).empty()) v.name = default_name.name;
    v.title = ask(asker, given.title, "title", "Title", start_title.value_or(v.name), notes);
    v.author = ask(asker, given.author, "author", "Author", "", notes);
    v.version = ask(asker, given.version, "version", "Version", "1.0", notes);
    const std::string year = std::to_string(current_year);
    v.year = ask(asker, given.year, "year", "Year", year, notes);
    if (!is_year(v.year)) {
        notes.push_back(
            diag::Message::of("P0024", fmt::format("'{}' is not a year, using {} instead", v.year, year)));
        v.year = year;
    }
    if (given.copyright) {
        v.copyright = *given.copyright;
    } else {
        // The text starts with "(c)", so trimming both ends removes only what trails.
        v.copyright = std::string(base::utf8::trim_white_space(fmt::format("(c) {} {}", v.year, v.author)));
    }
    return v;
}

std::optional<std::string> page_title(std::string_view text) {
    const std::string lower = base::ascii::lowered(text);
    const size_t open = lower.find("<title");
    if (open == std::string::npos) return std::nullopt;
    const size_t gt = lower.find('>', open);
    if (gt == std::string::npos) return std::nullopt;
    const size_t close = lower.find("</title", gt + 1);
    if (close == std::string::npos) return std::nullopt;
    // A character reference may name a control character, which neither the list nor the report
    // on a terminal should carry: it is shown as U+FFFD, DEL and the C1 controls as the others (a
    // word holds no white space, which separates the words, tab and line feed among it).
    const std::string decoded = ixl::xml_holdable(html::unescape(text.substr(gt + 1, close - gt - 1)));
    std::string out;
    for (std::string_view w : words(decoded)) {
        if (!out.empty()) out += ' ';
        for (size_t at = 0; at < w.size();) {
            const base::utf8::Decoded d = base::utf8::decode(w, at);
            if (base::utf8::is_control(d.code_point))
                out += base::utf8::kReplacement;
            else
                out += w.substr(at, d.length);
            at += d.length;
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace folvane::init
