#include "cli/error_diagnostic.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/ascii.hpp"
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
            return digits > 0 && message.substr(digits).starts_with(rule.first);
        }
    }
    return false;
}

bool has_blank(std::string_view s) {
    return s.find_first_of(" \t") != std::string_view::npos;
}

struct Item {
    std::string label;
    std::string value;
};

std::optional<Item> item_of(std::string_view line) {
    const auto item = diag::item_line(line);
    if (!item) return std::nullopt;
    return Item{std::string(item->label), std::string(item->value)};
}

constexpr std::string_view kNamedLabels[] = {
    "url",    "link",   "page",     "error",        "target",  "reason",  "option",
    "output", "folder", "argument", "record count", "element", "picture",
};

std::optional<uint32_t> whole_number(std::string_view digits) {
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
diag::Location location_of(std::string value) {
    const size_t second = value.rfind(':');
    if (second == std::string::npos || second == 0) return {std::move(value), std::nullopt};
    const size_t first = value.rfind(':', second - 1);
    if (first == std::string::npos || first == 0) return {std::move(value), std::nullopt};
    const auto line = whole_number(std::string_view(value).substr(first + 1, second - first - 1));
    const auto column = whole_number(std::string_view(value).substr(second + 1));
    if (!line || !column) return {std::move(value), std::nullopt};
    value.resize(first);
    return {std::move(value), diag::Position{*line, *column}};
}

bool is_named_label(std::string_view label) {
    for (std::string_view l : kNamedLabels) {
        if (l == label) return true;
    }
    return false;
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

diag::Diagnostic error_diagnostic(std::string_view text) {
    const std::vector<std::string_view> lines = diag::lines_of(text);
    const std::string_view first = lines.front();
    const size_t sep = first.find(": ");
    if (sep == std::string_view::npos || sep == 0 || has_blank(first.substr(0, sep))) {
        diag::Diagnostic d = diag::Diagnostic::of("E0000", std::string(text));
        d.severity = diag::Severity::Error;
        d.historic_text = std::string(text);
        return d;
    }
    const std::string_view word = first.substr(0, sep);
    std::string message(first.substr(sep + 2));

    std::vector<Item> items;
    for (size_t k = 1; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        if (line.empty()) break;  // what follows (a help text, say) is not part of the message
        if (auto item = item_of(line)) {
            items.push_back(std::move(*item));
            continue;
        }
        std::string& target = items.empty() ? message : items.back().value;
        target += '\n';
        target += line;
    }

    const std::string_view code = code_of_message(message);
    diag::Diagnostic d = diag::Diagnostic::of(code, {});
    if (code == "E0000") d.severity = severity_of_word(word);

    std::string extra;  // items of other labels, appended to the message after the code is chosen
    const auto append_to_message = [&](const Item& item) {
        extra += "\n  ";
        extra += item.label;
        extra += ": ";
        extra += item.value;
    };
    for (Item& item : items) {
        if (item.label == "file" && !d.location) {
            d.location = location_of(std::move(item.value));
        } else if (item.label == "cause" && !d.cause) {
            d.cause = std::move(item.value);
        } else if (item.label == "excerpt" && !d.excerpt) {
            d.excerpt = std::move(item.value);
        } else if (item.label == "fix" && !d.fix) {
            d.fix = std::move(item.value);
        } else if (item.label == "referenced by" && !d.referenced_by) {
            d.referenced_by = diag::Location{std::move(item.value), std::nullopt};
        } else if (is_named_label(item.label) && d.field(item.label) == nullptr) {
            d.fields.push_back(diag::Field{item.label, std::move(item.value)});
        } else {
            append_to_message(item);
        }
    }
    d.message = message + extra;
    d.historic_text = std::string(text);
    return d;
}

std::string with_error_head(std::string_view text) {
    if (text.starts_with("error: ")) return std::string(text);
    return fmt::format("error: {}", text);
}

std::string message_block(std::string_view text) {
    return diag::text_block(error_diagnostic(text));
}

std::string error_line(std::string_view text) {
    return message_block(with_error_head(text)) + "\n";
}

}  // namespace folvane::cli
