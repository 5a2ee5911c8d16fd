// The judge of one piece of CSS (a sheet, a <style> text or the declarations of a style attribute):
// what the engine's CSS 2 parser reads of it, what it drops, and what zAdozA ignores. The judge runs
// the very parser and value analysers of the conversion, on a rule store of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::lint::css {

// One finding, located by a byte offset in the judged text (for a text starting FF FE, an offset
// into its UTF-16 bytes).
struct SheetFinding {
    std::string message;
    std::vector<diag::Field> fields;
    std::optional<std::string> cause;
    std::optional<std::string> fix;
    std::string_view code;
    uint64_t offset = 0;

    const std::string* field(diag::FieldKey key) const;
};

// One row of the parser's errors as the checks show them.
struct ParseErrorRow {
    std::string_view code;
    std::string_view message;
    uint32_t error;
    std::string_view fix;
};

inline constexpr std::size_t PARSE_ERROR_COUNT = 31;
extern const ParseErrorRow PARSE_ERRORS[PARSE_ERROR_COUNT];

// The row of a parser error number, none for a number the parser does not give.
const ParseErrorRow* parse_error(uint32_t number);

// Judges `sheet`: a whole sheet, or with `declarations` the body of a style attribute. Never fails.
std::vector<SheetFinding> judge_css(std::span<const uint8_t> sheet, bool declarations);
std::vector<SheetFinding> judge_css(std::string_view sheet, bool declarations);

}  // namespace folvane::lint::css
