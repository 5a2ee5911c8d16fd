// The facts of the css topic, measured on the style-sheet judge of the checks: every property,
// unit, colour, medium, at-rule, pseudo-class, selector form and sheet source is tried on a
// micro-sheet, and what the judge reports (nothing, or its first diagnostic) is the answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capabilities/topics.hpp"

namespace folvane::capabilities::css {

// The first diagnostic of a judged sheet: its code and its message.
struct Verdict {
    std::string code;
    std::string message;
};

// Judges one sheet (or, with `declarations`, the body of a style attribute): none when accepted.
std::optional<Verdict> judge_sheet(std::string_view sheet, bool declarations);

// Over several forms of one sheet, in order: the first accepted form accepts; a finding that is
// not a parser error decides; a parser error passes to the next form, the last one's stands.
std::optional<Verdict> verdict(std::span<const std::string> forms, bool declarations);

// The css topic's record, less its note.
CssForm css_topic();

}  // namespace folvane::capabilities::css
