/*
 * Reads a failure text back into a diag::Message, and writes messages as text or JSON.
 * message_of_text does the reading: the first line gives the severity word, an optional code and
 * the words, the lines below give the items, and an empty line opens the help. When the head
 * carries no code, code_of_message tries kCodeRules in order through holds. as_message and
 * error_line add a missing head first; error_diagnostic and message_block do not.
 */
#include "cli/error_diagnostic.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/errors.hpp"
#include "cli/help.hpp"
#include "diag/codes.hpp"
#include "diag/historic.hpp"
#include "diag/text.hpp"

namespace folvane::cli {
namespace {

bool holds(const CodeRule& rule, std::string_view message) {
    switch (rule.match) {
        case MessageMatch::StartsWith:
            return message.starts_with(rule.first);
        case MessageMatch::StartsAndContains:
            // An empty first, as in the E0020 row, starts every message, so there second alone
            // decides.
            return message.starts_with(rule.first) && message.find(rule.second) != std::string_view::npos;
        case MessageMatch::StartsAndEnds:
            return message.starts_with(rule.first) && message.ends_with(rule.second);
        case MessageMatch::OptionNeeds: {
            // "--depth needs a whole number", "--output needs a value" (but "-o needs a value" is not).
            const size_t blank = message.find(' ');
            if (blank == std::string_view::npos) return false;
            const std::string_view word = message.substr(0, blank);
            return word.size() >= 2 && word.starts_with("--") && word.find(':') == std::string_view::npos &&
                   message.substr(blank + 1).starts_with("needs ");
        }
        case MessageMatch::CountThen: {
            size_t digits = 0;
            while (digits < message.size() && base::ascii::is_digit(message[digits])) ++digits;
            // "12 folders" leaves " folders" after two digits, which starts with " folder", so one
            // row takes singular and plural.
            return digits > 0 && message.substr(digits).starts_with(rule.first);
        }
    }
    return false;
}

bool has_blank(std::string_view s) {
    return s.find_first_of(" \t") != std::string_view::npos;
}

// The lines of a text: split at each "\r\n" or "\n" (the break is no part of a line).
std::vector<std::string_view> lines_of(std::string_view text) {
    // Ends up with at least one view, even for an empty text, so message_of_text can take front().
    // The views point into text, which its help slice relies on.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t end = nl;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

// An item line: two blanks, a label that does not start with a blank, ": " and the value.
std::optional<diag::Field> item_of(std::string_view line) {
    if (!line.starts_with("  ")) return std::nullopt;
    const std::string_view rest = line.substr(2);
    if (rest.empty() || rest.front() == ' ' || rest.front() == '\t') return std::nullopt;
    const size_t sep = rest.find(": ");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    return diag::Field{std::string(rest.substr(0, sep)), std::string(rest.substr(sep + 2))};
}

std::optional<uint32_t> whole_number(std::string_view digits) {
    // Nine digits reach at most 999999999, which fits uint32_t, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        if (!base::ascii::is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

// A "file" item's value: the file, and the line and column of a "path:line:column" value.
std::optional<diag::Position> position_of(std::string& value) {
    const size_t second = value.rfind(':');
    if (second == std::string::npos || second == 0) return std::nullopt;
    const size_t first = value.rfind(':', second - 1);
    if (first == std::string::npos || first == 0) return std::nullopt;
    const auto line = whole_number(std::string_view(value).substr(first + 1, second - first - 1));
    const auto column = whole_number(std::string_view(value).substr(second + 1));
    if (!line || !column) return std::nullopt;
    value.resize(first);
    return diag::Position{*line, *column};
}

diag::Severity severity_of_word(std::string_view word) {
    if (word == "note") return diag::Severity::Note;
    if (word == "warning") return diag::Severity::Warning;
    return diag::Severity::Error;
}

}  // namespace

std::string_view code_of_message(std::string_view message) {
    for (const CodeRule& rule : kCodeRules) {
        if (holds(rule, message)) return rule.code;
    }
    return "E0000";
}

diag::Message message_of_text(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    const std::string_view first = lines.front();
    const size_t sep = first.find(": ");
    // A blank before the first ": " means that part is no severity word, so the whole text is kept
    // as the words.
    if (sep == std::string_view::npos || sep == 0 || has_blank(first.substr(0, sep)))
        return diag::Message::of("E0000", std::string(text));
    std::string_view word = first.substr(0, sep);
    std::optional<std::string_view> carried;  // the code a head "error[E0006]" carries
    if (const size_t open = word.find('['); open != std::string_view::npos && word.ends_with(']')) {
        // "error[E0006]" has 12 characters and its bracket at 5, so 12 - 5 - 2 = 5 characters from
        // index 6 give "E0006".
        carried = word.substr(open + 1, word.size() - open - 2);
        word = word.substr(0, open);
    }
    diag::Message m;
    m.words = std::string(first.substr(sep + 2));
    size_t k = 1;
    for (; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        if (line.empty()) break;  // what follows is the command's help
        if (auto item = item_of(line)) {
            m.items.push_back(std::move(*item));
            continue;
        }
        // A line that is no item continues the text before it: the last item's value, or the words
        // while no item has come. Its break comes back as a plain line feed.
        std::string& target = m.items.empty() ? m.words : m.items.back().value;
        target += '\n';
        target += line;
    }
    // Runs after the loop so that a path spread over several lines is joined before its position
    // is cut off; only the first "file" item is looked at.
    for (diag::Field& item : m.items) {
        if (item.key != "file") continue;
        m.file_position = position_of(item.value);
        break;
    }
    if (k + 1 < lines.size()) {
        // Measured in the text itself, not rebuilt from the lines, so the help keeps its line
        // breaks as they were.
        const char* begin = lines[k + 1].data();
        m.help = std::string(begin, static_cast<size_t>(text.data() + text.size() - begin));
    }
    m.code = std::string(carried ? *carried : code_of_message(m.words));
    // The head's word sets the severity only for E0000; for any other code the code decides.
    m.severity = m.code == "E0000" ? severity_of_word(word) : diag::codes::severity_of(m.code);
    return m;
}

diag::Message as_message(std::string_view text) {
    // The head matters: "input file not found" alone is E0000 in message_of_text, but behind
    // "error: " it matches the E0001 rule.
    return message_of_text(with_error_head(text));
}

std::expected<void, diag::Message> failure_as_message(std::expected<void, std::string> result) {
    if (!result) return std::unexpected(as_message(result.error()));
    return {};
}

void write_message(base::Console& console, lint::Emitter& emitter, const diag::Message& message) {
    // In the JSON form, nothing is written when emit returns no line.
    if (!emitter.json()) {
        base::write_err_or_stop(console, diag::text_block(message) + "\n");
    } else if (auto line = lint::emit::emit(emitter, diag::diagnostic_of(message))) {
        base::write_out_or_stop(console, *line + "\n");
    }
}

diag::Message no_input_given() {
    return diag::Message::of("E0002", "no input file given").with_help(std::string(kMainHelp));
}

diag::Diagnostic error_diagnostic(std::string_view text) {
    return diag::diagnostic_of(message_of_text(text));
}

std::string with_error_head(std::string_view text) {
    // "warning: x" has neither head and becomes "error: warning: x", whose words are then
    // "warning: x".
    if (text.starts_with("error: ") || text.starts_with("error[")) return std::string(text);
    return fmt::format("error: {}", text);
}

std::string message_block(std::string_view text) {
    return diag::text_block(message_of_text(text));
}

std::string error_line(std::string_view text) {
    return message_block(with_error_head(text)) + "\n";
}

}  // namespace folvane::cli
