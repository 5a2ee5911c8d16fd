// The writers of every JSON line the program prints. JSON is written by hand, key by key, in a
// fixed order, with no blank outside strings (RFC 8259).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folvane::base::json {

// A JSON string: '"' and '\' escaped, tab, line feed and carriage return as \t \n \r, every other
// character that no line holds as itself (utf8::shown_escaped: the other C0 controls, DEL, the C1
// controls, the bidirectional controls, U+2028 and U+2029) as \u and four lower-case hexadecimal
// digits, all else unchanged ('/' included). The escapes read back as the same characters, so a
// parser gets the same value, and the line can neither drive a terminal it is printed on nor be
// broken in two by a reader that ends lines at U+2028. Bytes that are not well-formed UTF-8 are
// written as U+FFFD so that the line stays valid JSON.
void write_str(std::string& out, std::string_view text);

// Decimal digits, or null when absent.
void write_int(std::string& out, std::optional<uint32_t> value);

// ',', the key in double quotes (a fixed text, not escaped), ':', then write_int.
void write_key(std::string& out, std::string_view key, std::optional<uint32_t> value);

}  // namespace folvane::base::json
