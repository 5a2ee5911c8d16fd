// The option fields of an zAdozA list: one row per option element that a <zAdozADocument> may
// carry, with the values this program admits, what it does with each, the default an absent
// element keeps and a line on its effect. The option resolution, the list writers and the
// capabilities topic all read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace folvane::ixl {

enum class Kind : uint8_t { Enum = 0, Integer = 1, Text = 2 };

// What the program does with a value: it reaches the converter, it is kept but reported (so the
// css engine refuses the document), or it is fixed (only the default is admitted).
enum class Support : uint8_t { Read = 0, Unsupported = 1, Ignored = 2 };

// Where the value stands: the `value` attribute or the text of the option element, or the same
// on an element inside an item element (<Specification>).
enum class Form : uint8_t { Value = 0, Text = 1, Item = 2, ItemText = 3 };

struct Value {
    std::string_view name;
    Support support;
};

struct Row {
    Kind kind;
    uint32_t upper_bound;  // integer rows: the largest value kept; 0 otherwise
    std::string_view path;
    std::span<const Value> values;
    std::string_view default_value;
    // Fixed words that `capabilities ixl` shows: a function they name in parentheses is named as the
    // converter's documentation names it, and stays so whatever this code's namespaces are called.
    std::string_view effect;
    Form form;

    // The path up to its first "/" (the group element) and after its last "/" (the option element).
    std::string_view group() const { return path.substr(0, path.find('/')); }
    std::string_view element() const { return path.substr(path.rfind('/') + 1); }
};

inline constexpr size_t kSchemaRows = 53;
extern const std::array<Row, kSchemaRows> SCHEMA;

std::string_view kind_name(Kind kind);
std::string_view support_name(Support support);
std::string_view form_name(Form form);

// The first row whose path equals `path` byte for byte. Every path asked for is a constant of the
// program: a missing one is a defect (InternalDefect).
const Row& row(std::string_view path);
// The position of the row's default among its values.
uint32_t default_index(const Row& row);
// The default of an integer row as a number.
uint32_t integer_default(const Row& row);

}  // namespace folvane::ixl
