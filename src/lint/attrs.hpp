// The attributes of HTML 4.01 as the three DTDs declare them, and the presence checks of the
// attributes of a page's start tags (H0301..H0305).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "lint/dtd.hpp"
#include "lint/html.hpp"

namespace folvane::lint {
class HtmlChecker;
}

namespace folvane::lint::attrs {

// The level of an attribute on an element.
enum class AttributeLevel : uint8_t { All = 0, Loose = 1, Deprecated = 2, Undeclared = 255 };

struct AttributeDeclaration {
    bool all_but;               // declared on every element but those listed
    std::string_view elements;  // lower-case names separated by one blank, in alphabetical order
    bool required;              // #REQUIRED on the elements it covers
    AttributeLevel level;
};

struct AttributeRow {
    std::string_view name;
    std::span<const AttributeDeclaration> declarations;
};

inline constexpr std::size_t ATTRIBUTE_COUNT = 121;
// Sorted by name in byte order.
extern const std::array<AttributeRow, ATTRIBUTE_COUNT> ATTRIBUTES;

// The row of a name, ASCII letters compared without case; none outside the table.
const AttributeRow* find(std::string_view name);

// Whether a declaration covers the element (its lower-case table name).
bool covers(const AttributeDeclaration& declaration, std::string_view element);

// The smallest level among the declarations covering the element; Undeclared when none does.
AttributeLevel attribute_level(std::span<const AttributeDeclaration> declarations, std::string_view element);

// The #REQUIRED attributes of an element under a DTD, in table order; none when the DTD lacks it.
std::span<const std::string_view> required_attributes(dtd::Row element, dtd::Dtd page_dtd);

// The presence pass over a page's start tags (names and required attributes), reading its tokens
// as they come.
std::unique_ptr<html::TokenPass> names_pass(const HtmlChecker& checker, const dtd::DeclaredDtd& declared);

}  // namespace folvane::lint::attrs
