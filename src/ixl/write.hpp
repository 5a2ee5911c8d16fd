// Builders of the lists the program writes: each returns the whole text, and its caller writes
// the file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "ixl/read.hpp"

namespace folvane::ixl {

// Whether XML 1.0 can hold the character (its Char production), as text or as a reference: tab,
// line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 and over.
bool is_xml_char(char32_t c);
// The first character of the text that XML cannot hold (U+FFFD for bytes that are not UTF-8).
std::optional<char32_t> first_non_xml(std::string_view text);
// The text with each character that XML cannot hold, and each ill-formed UTF-8 sequence, as U+FFFD.
std::string xml_holdable(std::string_view text);

// How a numeric character reference spells its number: in decimal ("&#233;"), as the pages the
// program generates write it, or in upper-case hexadecimal ("&#xE9;"), as a list's paths write it.
enum class ReferenceForm : uint8_t { Decimal, Hexadecimal };

// A character as a numeric character reference: the one writer of the references the pages and the
// lists the program writes give a character they do not hold as itself.
void append_character_reference(std::string& out, char32_t c, ReferenceForm form);

// "&", "<", ">" and the double quotation mark as their entities, and a carriage return as "&#13;",
// for character data and double-quoted attribute values. The apostrophe and every other character
// stay, except what XML cannot hold, which `xml_holdable` replaces.
std::string xml_escape(std::string_view text);

// The content of a <Sources> element: a line feed, one "<Path>" line per path indented by eight
// blanks (characters over U+007F as hexadecimal references, "&#xE9;"), then six blanks before the end
// tag.
std::string write_paths(std::span<const std::string> paths);

// A list of one document that names its pages and follows no link (MaximumDepth 0).
std::string new_list(std::string_view title, std::span<const std::string> sources,
                     std::string_view destination, std::span<const std::string> excludes,
                     std::span<const ExternalDocument> externals);

// Why a list cannot name a path so that its documents read the same file back: a path that is not
// UTF-8 or holds a character XML 1.0 cannot hold (`character`), a path whose end the reader trims,
// or a path in the verbatim form (a name holding a '\', which a conversion reads as a separator).
struct Unnameable {
    enum class Kind : uint8_t { NotUtf8, NotXml, TrimmedEnd, Backslash };
    Kind kind = Kind::NotUtf8;
    char32_t character = 0;

    // The reason as the warning that leaves such a page out of a list says it ("its path ..."),
    // and what to do.
    std::string reason() const;
    std::string_view fix() const;
};
std::optional<Unnameable> unnameable(std::string_view path);

// E0039: a text that a list cannot hold whole: `what` names it ("the title"),
// `file` is the file the message names, `fix` what to do.
std::expected<void, diag::Message> list_can_hold(std::string_view what, std::string_view text,
                                                 std::string_view file, std::string_view fix);
// The same for the paths a list names, each shown as its own file, and for a path whose end the
// reader would trim: a path cannot be mended. `excludable`: the fix may offer --exclude.
std::expected<void, diag::Message> list_can_name(std::span<const std::string> paths, bool excludable);

// The bytes of a list's text in the encoding it was read in, so that they stay what its XML
// declaration says: UTF-16 with the byte order mark it had, else the UTF-8 text itself.
base::Bytes encoded(const ListFile& list, std::string_view text);

// The list of pages found: a copy of the list's text with each document's <Sources> content
// replaced by its pages and each MaximumDepth value by "0"; `pages` holds one list per document,
// for as many documents as were gathered.
std::string pages_list(const ListFile& list, std::span<const std::vector<std::string>> pages);

}  // namespace folvane::ixl
