// The two kinds of failure that are not ordinary error values. They live in the document-format
// library because its store and writers raise them; the program's base module re-exports them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace folvane_format {

// A broken invariant of the program itself: caught at the page-check boundary and at `main`,
// which stops the program with the message. Never used for bad input.
class InternalDefect : public std::logic_error {
  public:
    explicit InternalDefect(const std::string& message) : std::logic_error(message) {}
};

// Why the css engine does not convert a document. Both texts of a function refusal are constants
// of the program (a refusal never holds text built at run time); a code refusal carries a negative
// 32-bit code of the ported library.
class Refusal {
  public:
    struct Function {
        std::string_view function;  // "FUN_" and eight hexadecimal digits
        std::string_view reason;
        bool operator==(const Function&) const = default;
    };

    constexpr Refusal(std::string_view function, std::string_view reason)
        : m_form(Function{function, reason}) {}
    constexpr explicit Refusal(int32_t code) : m_form(code) {}

    bool is_function() const { return std::holds_alternative<Function>(m_form); }
    const Function& function() const { return std::get<Function>(m_form); }
    int32_t code() const { return std::get<int32_t>(m_form); }

    // "FUN_xxxxxxxx: reason" for a function refusal; for a code refusal, the css engine's stop on
    // its code (code_text).
    std::string text() const;
    // The code of a code refusal as every message writes it: "0x" and eight lower-case hexadecimal
    // digits.
    std::string code_text() const;

    bool operator==(const Refusal&) const = default;

  private:
    std::variant<Function, int32_t> m_form;
};

// The reason of every builder slot that meets a case whose code is not established; the refusal
// names the slot's own function beside it.
inline constexpr std::string_view kBuilderSlotReason =
    "a builder slot met a case whose code is not established (css/builder)";

}  // namespace folvane_format
