// Lists and their markers: the item numbers of ordered lists as decimal, roman and letter
// markers, and the line feeds of the marker list that stand for bullets and for the lines around
// an outside marker.
#pragma once

#include <cstdint>
#include <string>

#include "css_engine/builder.hpp"

namespace folvane::css_engine::builder {

// Codes of the marker list's entries; the document's object entries carry them as they are.
namespace marker_code {
inline constexpr uint32_t none = 0;         // a plain line feed, not listed
inline constexpr uint32_t line_before = 1;  // the line before an outside marker
inline constexpr uint32_t line_after = 2;   // the line after an outside marker
inline constexpr uint32_t disc = 3;
inline constexpr uint32_t circle = 4;
inline constexpr uint32_t square = 5;
}  // namespace marker_code

// An entry of the marker list: text position, a zero word, the marker code (little-endian).
inline constexpr uint32_t kMarkerEntrySize = 12;

// One line feed in the text code page, listed in the marker list with `code`. 0, or the
// encoder's negative status.
int32_t marker_line(Builder& b, uint32_t code);
// One line feed, listed only when `code` is not 0; a character or paragraph run that would begin
// right before it begins after it instead.
int32_t break_line(Builder& b, uint32_t code);

// The decimal digits of a number.
std::string decimal_text(uint32_t n);
// The roman numeral of an item number: "0" for 0, "MMMM" from 4000 on.
std::string roman_numeral(uint32_t n, bool lower);
// The letters of an item number, bijective base 26 (1 A, 26 Z, 27 AA); 0 gives the first letter.
std::string letter_numeral(uint32_t n, bool lower);

}  // namespace folvane::css_engine::builder

namespace folvane::css_engine::engine {
// Appends the marker list and the image maps to a description of the builder.
void describe_lists(std::string& out, const css_engine::builder::Builder& b);
}  // namespace folvane::css_engine::engine
