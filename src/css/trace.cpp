/*
 * Turns parser callbacks and a compiled rule store into plain text, one item a line, so that two
 * runs can be compared as strings. Each callback first appends its line to the receiver's own text
 * and then hands the same arguments to the next receiver, whose status it returns; at the end of
 * the chain the status is 0. The two functions for sheets and style attributes run a parser over a
 * text with such a receiver alone and return what it gathered. The store description does not
 * parse: it walks the tables of a finished engine in index order and follows each selector to its
 * simple selectors and their conditions.
 */
#include "css/trace.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace folvane::css::trace {

namespace {

// Texts are shown between brackets with bytes outside printable ASCII as \xNN, in the lower-case
// digits of the trace's other hexadecimal numbers (its colours, a declaration's bytes).
std::string quoted(std::string_view s) {
    // The closing bracket and the backslash are escaped as well, so the first bare ] always ends
    // the text and a \x always starts an escape. For example a]b becomes [a\x5db].
    std::string out = "[";
    for (const char ch : s) {
        // Where char is signed, a byte above 0x7F would be negative; the cast gives 0xE9 as 233,
        // which is then written as \xe9.
        const auto c = static_cast<uint8_t>(ch);
        if (!base::ascii::is_printable(c) || c == '\\' || c == ']')
            base::ascii::append_byte_escape(out, c, base::ascii::HexCase::Lower);
        else
            out += ch;
    }
    out += "]";
    return out;
}

int32_t pass(int32_t status) {
    return status;
}

}  // namespace

// Expands to the same call on the next receiver, or to 0 when there is none, so a trace on its own
// reports status 0 to its caller. The commas between a call's arguments do no harm, because they
// stand inside the call's own parentheses and the macro still sees one argument.
#define FORWARD(call) (m_next != nullptr ? m_next->call : 0)

// The second parameter is called l because a parameter called line would hide the member function
// line that the body calls.
int32_t TraceReceiver::error(uint32_t number, uint32_t l, uint32_t column) {
    // The line is written before the call is passed on, here and in the other callbacks, so it is
    // in the text even if the next receiver answers with a failing status.
    line(fmt::format("error {} {} {}", number, l, column));
    return pass(FORWARD(error(number, l, column)));
}
int32_t TraceReceiver::begin(uint32_t construct) {
    line(fmt::format("begin {}", construct));
    return FORWARD(begin(construct));
}
int32_t TraceReceiver::end(uint32_t construct, uint16_t character) {
    // A character of 0 stands for no character and is left out, so end(6, 0) gives "end 6" and
    // end(6, 0x7D) gives "end 6 }". Only the text narrows it to a char; the next receiver gets all
    // 16 bits.
    if (character != 0)
        line(fmt::format("end {} {}", construct, static_cast<char>(character)));
    else
        line(fmt::format("end {}", construct));
    return FORWARD(end(construct, character));
}
int32_t TraceReceiver::charset(std::string_view text) {
    line("charset " + quoted(text));
    return FORWARD(charset(text));
}
int32_t TraceReceiver::import_url(std::string_view url) {
    line("import_url " + quoted(url));
    return FORWARD(import_url(url));
}
int32_t TraceReceiver::import_medium(uint32_t code, std::string_view name) {
    line(fmt::format("import_medium {} {}", code, quoted(name)));
    return FORWARD(import_medium(code, name));
}
int32_t TraceReceiver::media_medium(uint32_t code, std::string_view name) {
    line(fmt::format("media_medium {} {}", code, quoted(name)));
    return FORWARD(media_medium(code, name));
}
int32_t TraceReceiver::page(std::string_view name, std::string_view pseudo) {
    line(fmt::format("page {} {}", quoted(name), quoted(pseudo)));
    return FORWARD(page(name, pseudo));
}
int32_t TraceReceiver::element(std::string_view name) {
    line("element " + quoted(name));
    return FORWARD(element(name));
}
int32_t TraceReceiver::attribute(std::string_view name, uint8_t op, bool value_is_string,
                                 std::string_view value) {
    // The flag is turned into 1 or 0 because fmt would print a bool as true or false. The op is a
    // uint8_t, which fmt prints as a decimal number and not as a character.
    line(fmt::format("attribute {} {} {} {}", quoted(name), op, value_is_string ? 1 : 0, quoted(value)));
    return FORWARD(attribute(name, op, value_is_string, value));
}
int32_t TraceReceiver::id(std::string_view name) {
    line("id " + quoted(name));
    return FORWARD(id(name));
}
int32_t TraceReceiver::pseudo_class(uint32_t code, std::string_view name, std::string_view argument) {
    line(fmt::format("pseudo_class {} {} {}", code, quoted(name), quoted(argument)));
    return FORWARD(pseudo_class(code, name, argument));
}
int32_t TraceReceiver::combinator(uint32_t code, uint16_t character) {
    line(fmt::format("combinator {} {}", code, static_cast<char>(character)));
    return FORWARD(combinator(code, character));
}
int32_t TraceReceiver::property(std::string_view name) {
    line("property " + quoted(name));
    return FORWARD(property(name));
}
int32_t TraceReceiver::number(uint8_t sign, uint8_t value_kind, uint32_t unit, uint32_t integer,
                              uint32_t fraction, uint32_t fraction_digits) {
    // The six fields keep the order of the parameters, with the sign ahead of the value kind. The
    // digit count is printed beside the fraction, so a fraction of 5 with one digit and a fraction
    // of 5 with two give different lines.
    line(fmt::format("number {} {} {} {} {} {}", sign, value_kind, unit, integer, fraction, fraction_digits));
    return FORWARD(number(sign, value_kind, unit, integer, fraction, fraction_digits));
}
int32_t TraceReceiver::colour(uint32_t rgb) {
    // Red is the lowest byte of the number and blue the third, so 0x332211 is printed as #112233.
    // This is the same packing that lex::attribute_colour returns.
    line(fmt::format("colour #{:02x}{:02x}{:02x}", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
    return FORWARD(colour(rgb));
}
int32_t TraceReceiver::string(std::string_view text) {
    line("string " + quoted(text));
    return FORWARD(string(text));
}
int32_t TraceReceiver::identifier(std::string_view text) {
    line("identifier " + quoted(text));
    return FORWARD(identifier(text));
}
int32_t TraceReceiver::uri(std::string_view text) {
    line("uri " + quoted(text));
    return FORWARD(uri(text));
}
int32_t TraceReceiver::unicode_range(uint32_t start, uint32_t end_code) {
    // Both ends are in hexadecimal with no prefix or padding: 0 to 255 gives "unicode_range 0 ff".
    line(fmt::format("unicode_range {:x} {:x}", start, end_code));
    return FORWARD(unicode_range(start, end_code));
}
int32_t TraceReceiver::function(uint32_t depth, uint8_t sign, std::string_view name) {
    line(fmt::format("function {} {} {}", depth, sign, quoted(name)));
    return FORWARD(function(depth, sign, name));
}
int32_t TraceReceiver::operator_(uint8_t code) {
    line(fmt::format("operator {}", code));
    return FORWARD(operator_(code));
}
int32_t TraceReceiver::important() {
    line("important");
    return FORWARD(important());
}

#undef FORWARD

std::string sheet_calls(std::string_view text) {
    // Declared before the parser, so it is destroyed after it and outlives the parser that reports
    // to it. It has no next receiver, so each callback answers 0.
    TraceReceiver t;
    Parser p;
    // The parser has to be given its text and receiver before a grammar function runs on it.
    p.open(text, t);
    lex::stylesheet(p);
    // text() returns a reference into the local receiver; the return by value copies the string
    // before the receiver goes away.
    return t.text();
}

std::string style_attribute_calls(std::string_view text) {
    TraceReceiver t;
    Parser p;
    p.open(text, t);
    // Starts at the declarations, since a style attribute has no selector or surrounding rule; the
    // rest is as in sheet_calls.
    lex::declaration_block(p);
    return t.text();
}

namespace {
// Shows the "no index" mark as -1, so that a missing link stands out from a real index, which is
// printed as an unsigned decimal.
std::string index_text(uint32_t i) {
    return i == kNoIndex ? "-1" : fmt::format("{}", i);
}
}  // namespace

std::string describe_store(const RuleEngine& e) {
    std::string out;
    for (size_t i = 0; i < e.sheets.size(); ++i) {
        const SheetEntry& s = e.sheets[i];
        // The names are kept in a list beside the sheets and are read with the same index without
        // a check, so sheet_names must have at least as many entries as sheets.
        out += fmt::format("sheet {} {} flags={} next={} first={} count={} universal={} heads={}+{}\n", i,
                           quoted(e.sheet_names[i]), s.flags, index_text(s.next), s.first_selector,
                           s.selector_count, index_text(s.universal_head), s.head_base, s.head_count);
    }
    for (uint32_t i = 0; i < e.element_names.names.size(); ++i) {
        out += fmt::format("element_name {} {}\n", i, quoted(e.element_names.name(i)));
    }
    for (uint32_t i = 0; i < e.attribute_names.names.size(); ++i) {
        out += fmt::format("attribute_name {} {}\n", i, quoted(e.attribute_names.name(i)));
    }
    for (uint32_t i = 0; i < e.value_names.size(); ++i) {
        out += fmt::format("value_name {} {}\n", i, quoted(e.value_names.name(i)));
    }
    std::string heads;
    // Each head brings its own leading space, so with no heads the line is just "chain_heads". All
    // heads of the store go on this one line.
    for (const uint32_t h : e.chain_heads) heads += " " + index_text(h);
    out += "chain_heads" + heads + "\n";
    for (size_t i = 0; i < e.selectors.size(); ++i) {
        const SelectorRecord& r = e.selectors[i];
        out += fmt::format("selector {} next={} set={}\n", i, index_text(r.next), r.declaration_set);
        for (uint32_t k = 0; k < r.simple_count; ++k) {
            // A selector holds no simple selectors itself, only a start and a count into the
            // shared array.
            const uint32_t si = r.first_simple + k;
            // A range that runs past the array is cut short: with a start of 4, a count of 3 and 6
            // entries, 4 and 5 are printed and the loop stops at 6. The next selector is still
            // described.
            if (si >= e.simple_selectors.size()) break;
            const SimpleSelector& ss = e.simple_selectors[si];
            // A simple selector that names no element is shown as *; otherwise the number matches
            // an element_name line above.
            out += fmt::format("  simple {} combinator={} element={}\n", si, ss.combinator,
                               ss.element == kNoElement ? std::string("*") : fmt::format("{}", ss.element));
            for (uint32_t c = 0; c < ss.condition_count; ++c) {
                const uint32_t ci = ss.first_condition + c;
                // The same cut as for simple selectors; it ends only this one's conditions.
                if (ci >= e.conditions.size()) break;
                const Condition& cd = e.conditions[ci];
                // Each of the three operands may be the "no index" mark and then shows as -1; the
                // kind is printed as it is.
                out += fmt::format("    condition {} {} {} {}\n", cd.kind, index_text(cd.a), index_text(cd.b),
                                   index_text(cd.c));
            }
        }
    }
    for (size_t i = 0; i < e.declaration_sets.size(); ++i) {
        out += fmt::format("set {}\n", i);
        for (const Declaration& d : e.declaration_sets[i].declarations) {
            std::string bytes;
            // Two digits for each byte, with leading zeros kept, so the text splits back into
            // bytes: 0x01 and 0xA0 give 01a0. A declaration without value bytes ends after its
            // flags and a space.
            for (const uint8_t b : d.value) bytes += fmt::format("{:02x}", b);
            out += fmt::format("  slot {} kind {} flags {} {}\n", d.slot, d.kind, d.flags, bytes);
        }
    }
    return out;
}

}  // namespace folvane::css::trace
