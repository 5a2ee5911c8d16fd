// The CSS 2 parser (CSS 2, section 4.1 and appendix D, with the error recovery of the converter
// we mirror: a bad selector ends the whole sheet, a bad declaration is skipped to the next ";"
// or "}", and a declaration cut off by the end of the text is not closed).
#include <algorithm>
#include <cstring>

#include "css/lex.hpp"

namespace folvane::css::lex {

namespace {

// The kind is tested first, so a delimiter value left in the parser counts for nothing while the
// current token is of another kind.
bool is_delim(const Parser& p, uint32_t ch) {
    return p.kind == kDelim && p.delimiter == ch;
}

// The comment marks "<!--" and "-->" count as blanks here, so they may stand between rules, after
// a selector and between the rules of a media block.
bool is_blank_kind(const Parser& p) {
    return p.kind == kWhiteSpace || p.kind == kCdo || p.kind == kCdc;
}

// stylesheet() and media_rule() use this to send a token to ruleset(), and ruleset_body() asks it
// again after a combinator or comma, where "a > {" fails.
bool starts_simple_selector(const Parser& p) {
    return p.kind == kIdent || p.kind == kHash || is_delim(p, '*') || is_delim(p, '.') || is_delim(p, ':') ||
           is_delim(p, '[');
}

// This relies on the token kinds from kEms to kNumber being contiguous. A numeric kind added to
// that range also needs a case in value_kind_of(), or it is passed on as a frequency.
bool is_number_kind(uint32_t kind) {
    return kind >= kEms && kind <= kNumber;
}

// A receiver status: a negative one stops the parse.
bool ok(Parser& p, int32_t status) {
    // The flag is set here and not cleared by the functions below. Callers that get a plain
    // failure look at it to tell a stop asked for by the receiver from a syntax error they may
    // recover from.
    if (status < 0) p.stopped = true;
    return status >= 0;
}

// The error carries the position of the current token, so it has to be reported before another
// token is read. The receiver's answer may itself stop the parse, which is why recovery code tests
// `stopped` afterwards.
void report(Parser& p, uint32_t number) {
    ok(p, p.receiver->error(number, p.token_line, p.token_column));
}

// A bounded copy of the current token text.
template <size_t N>
struct Held {
    std::array<char, N> bytes{};
    size_t size = 0;
    explicit Held(const Parser& p) {
        // Text longer than N is cut without an error, so a name of 300 characters held in 255
        // reaches the receiver with its first 255.
        size = std::min<size_t>(p.text_stored, N);
        std::memcpy(bytes.data(), p.text.data(), size);
    }
    // The view points into this object, which must outlive the receiver call that uses it.
    std::string_view view() const { return {bytes.data(), size}; }
};

// There is one such buffer per parser: a second call overwrites the text that an earlier view
// refers to. Unlike Held it does not shorten the text, so `held` must have room for all the stored
// text of a token.
std::string_view hold_text(Parser& p) {
    std::memcpy(p.held.data(), p.text.data(), p.text_stored);
    return {reinterpret_cast<const char*>(p.held.data()), p.text_stored};
}

// Reads raw tokens until a delimiter ";" or "}", which becomes the current token.
bool skip_to_semicolon_or_brace(Parser& p) {
    // Nesting is not counted, so the first such delimiter wins. It stays the current token, and
    // the caller must look at it before reading on.
    while (next_token(p)) {
        if (is_delim(p, ';') || is_delim(p, '}')) return true;
    }
    return false;
}

// Why expression() stopped. For the delimiters and !important, that token is still current. Failed
// covers a syntax error, the end of the text and a stop by the receiver alike; the last is told
// apart by `stopped`.
enum class ValueEnd { Failed, Parenthesis, Semicolon, Brace, Important };

// The default takes whatever is not listed, so callers must have checked is_number_kind() first.
uint8_t value_kind_of(uint32_t kind) {
    switch (kind) {
        case kNumber:
            return number_type::plain;
        case kDimension:
            return number_type::other_dimension;
        case kPercentage:
            return number_type::percentage;
        case kEms:
            return number_type::em;
        case kExs:
            return number_type::ex;
        case kLength:
            return number_type::absolute;
        case kAngle:
            return number_type::angle;
        case kTime:
            return number_type::time;
        default:
            return number_type::frequency;
    }
}

// An empty text passes, so the length has to be checked separately, as the colour case of
// expression() does.
bool all_hex(const Parser& p) {
    for (uint32_t i = 0; i < p.text_stored; ++i)
        if (!base::ascii::is_hex_digit(p.text[i])) return false;
    return true;
}

// rgb( component , component , component ): percentages or numbers, integer parts only.
bool rgb_arguments(Parser& p, uint32_t& rgb) {
    rgb = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!next_significant(p)) {
            report(p, ERROR_RGB_COMPONENT);
            return false;
        }
        uint32_t channel = 0;
        if (p.kind == kPercentage) {
            const uint64_t pc = p.integer_part;
            // Percentages are rounded to the nearest step and capped: 50% gives (12750 + 50) / 100
            // = 128, and 100% or more gives 255. Testing the cap first keeps the product small.
            channel = pc >= 100 ? 255U : static_cast<uint32_t>((pc * 255 + 50) / 100);
        } else if (p.kind == kNumber) {
            channel = std::min<uint32_t>(p.integer_part, 255);
        } else {
            report(p, ERROR_RGB_COMPONENT);
            return false;
        }
        // Red goes into the lowest byte: rgb(255, 128, 0) becomes 0x0080FF. The hash form in
        // expression() uses the same order.
        rgb |= channel << (8 * i);
        const bool last = i == 2;
        if (!next_significant(p) || !is_delim(p, last ? ')' : ',')) {
            report(p, ERROR_RGB_COMPONENT);
            return false;
        }
    }
    return true;
}

// Reads the terms of a value and sends each to the receiver as it is recognised, so a value that
// fails later has already been reported in part. declaration_block() starts it at depth 0, and the
// arguments of a function are read by a recursive call one level deeper.
ValueEnd expression(Parser& p, uint32_t depth) {
    CssReceiver& r = *p.receiver;
    // This bounds the recursion. Fifteen nested functions are read; the arguments of a sixteenth
    // fail here, and the call that opened it then skips to the next ")".
    if (depth >= 16) {
        report(p, ERROR_VALUE_DEPTH);
        return ValueEnd::Failed;
    }
    while (true) {
        if (!next_significant(p)) return ValueEnd::Failed;
        uint8_t sign = kSignNone;
        if (is_delim(p, '+') || is_delim(p, '-')) {
            sign = is_delim(p, '+') ? kSignPlus : kSignMinus;
            // The raw read lets white space show up, since a sign must touch its term: "- 3" is an
            // error where "-3" is a number with a minus sign. Numbers and functions are the terms
            // that pass the sign on.
            if (!next_token(p)) return ValueEnd::Failed;
            if (p.kind == kWhiteSpace) {
                report(p, ERROR_VALUE_TERM);
                return ValueEnd::Failed;
            }
        }
        if (is_delim(p, ')')) return ValueEnd::Parenthesis;
        if (is_delim(p, ';')) return ValueEnd::Semicolon;
        if (is_delim(p, '}')) return ValueEnd::Brace;
        if (p.kind == kImportant) return ValueEnd::Important;
        bool status = true;
        switch (p.kind) {
            case kString:
                status = ok(p, r.string(p.token_text()));
                break;
            case kIdent:
                status = ok(p, r.identifier(p.token_text()));
                break;
            case kUri:
                status = ok(p, r.uri(p.token_text()));
                break;
            case kUnicodeRange:
                status = ok(p, r.unicode_range(p.range_start, p.range_end));
                break;
            case kHash: {
                // A colour has three or six digits. The length is tested before the digits, so
                // that an empty text cannot pass as hexadecimal.
                if ((p.text_length != 3 && p.text_length != 6) || !all_hex(p)) {
                    report(p, ERROR_VALUE_TERM);
                    return ValueEnd::Failed;
                }
                const auto digit = [&](uint32_t at) {
                    return static_cast<uint32_t>(base::ascii::hex_value(p.text[at]));
                };
                uint32_t channels[3];
                // A single digit stands for itself doubled, hence the factor 17: "#f80" gives 255,
                // 136 and 0, the same as "#ff8800".
                for (uint32_t i = 0; i < 3; ++i)
                    channels[i] = p.text_length == 3 ? digit(i) * 17 : digit(2 * i) * 16 + digit(2 * i + 1);
                status = ok(p, r.colour(channels[0] | (channels[1] << 8) | (channels[2] << 16)));
                break;
            }
            case kFunction: {
                // rgb() is turned into a colour at once, so the receiver gets no function() and
                // end() pair for it. The name is compared without regard to case.
                if (p.text_length == 3 && compare_folded(p.token_text(), "rgb") == 0) {
                    uint32_t rgb = 0;
                    if (!rgb_arguments(p, rgb)) return ValueEnd::Failed;
                    status = ok(p, r.colour(rgb));
                    break;
                }
                if (!ok(p, r.function(depth, sign, p.token_text()))) return ValueEnd::Failed;
                const ValueEnd inner = expression(p, depth + 1);
                // A stop has to be recognised before the recovery below, because the inner call
                // returns Failed for it too.
                if (p.stopped) return ValueEnd::Failed;
                if (inner != ValueEnd::Parenthesis) {
                    report(p, inner == ValueEnd::Failed ? ERROR_FUNCTION_ARGUMENTS : ERROR_CLOSE_PARENTHESIS);
                    // The search for the closing parenthesis passes over ";" and "}" as well, and
                    // counts no nested parentheses. If the text ends first, the whole value fails.
                    while (true) {
                        if (!next_token(p)) return ValueEnd::Failed;
                        if (is_delim(p, ')')) break;
                    }
                }
                // The end is sent even after bad arguments were skipped, so that it pairs with
                // function() above and the terms that follow belong to the outer level again.
                status = ok(p, r.end(kConstructFunction, 0));
                break;
            }
            default:
                if (is_number_kind(p.kind)) {
                    status = ok(p, r.number(sign, value_kind_of(p.kind), p.unit, p.integer_part, p.fraction,
                                            p.fraction_digits));
                } else if (is_delim(p, ',')) {
                    status = ok(p, r.operator_(kOperatorComma));
                } else if (is_delim(p, '/')) {
                    status = ok(p, r.operator_(kOperatorSlash));
                } else if (p.kind == kDelim) {
                    report(p, ERROR_VALUE_DELIMITER);
                    return ValueEnd::Failed;
                } else {
                    report(p, ERROR_VALUE_TERM);
                    return ValueEnd::Failed;
                }
        }
        if (!status) return ValueEnd::Failed;
    }
}

// One condition of a simple selector, starting at its first token.
bool condition(Parser& p) {
    CssReceiver& r = *p.receiver;
    // Each condition leaves its own last token current, and ruleset_body() reads the one after it
    // to see whether another condition follows.
    if (p.kind == kHash) return ok(p, r.id(p.token_text()));
    if (is_delim(p, '.')) {
        // The name is read straight from the characters after the point instead of as a token,
        // which lets a class start with a digit. It is reported as a word-list condition on
        // "class", so ".x" and "[class~=x]" reach the receiver with the same operator.
        p.read_name();
        return ok(p, r.attribute("class", 3, false, p.token_text()));
    }
    if (is_delim(p, ':')) {
        if (!next_significant(p)) return false;
        if (p.kind == kIdent) return ok(p, r.pseudo_class(pseudo_code(p.token_text()), p.token_text(), {}));
        if (p.kind == kFunction) {
            const uint32_t code = pseudo_code(p.token_text());
            // The code is worked out from the token text and the name is copied before the
            // argument is read, because the argument becomes the current token.
            const Held<255> name(p);
            if (!next_significant(p)) return false;
            if (p.kind != kIdent && !is_number_kind(p.kind)) {
                report(p, ERROR_PSEUDO_ARGUMENT);
                return false;
            }
            // The receiver learns of the condition before the closing parenthesis is checked, so a
            // missing one is reported after the condition has been delivered.
            if (!ok(p, r.pseudo_class(code, name.view(), p.token_text()))) return false;
            if (!next_significant(p)) return false;
            if (!is_delim(p, ')')) {
                report(p, ERROR_CLOSE_PARENTHESIS);
                return false;
            }
            return true;
        }
        report(p, ERROR_SELECTOR_NAME);
        return false;
    }
    // "["
    if (!next_token(p)) return false;
    if (p.kind != kIdent) {
        report(p, ERROR_SELECTOR_NAME);
        return false;
    }
    const Held<255> name(p);
    if (!next_significant(p)) return false;
    // The operator codes sent to the receiver are 1 for a bare name, 2 for "=", 3 for a word of a
    // list and 4 for a dash match.
    uint8_t op = 0;
    if (is_delim(p, ']'))
        op = 1;
    else if (is_delim(p, '='))
        op = 2;
    else if (p.kind == kIncludes)
        op = 3;
    else if (p.kind == kDashMatch)
        op = 4;
    else {
        report(p, ERROR_ATTRIBUTE);
        return false;
    }
    // With a bare name the "]" is already the current token, so there is nothing more to read.
    if (op == 1) return ok(p, r.attribute(name.view(), op, false, {}));
    if (!next_significant(p)) return false;
    if (p.kind != kIdent && p.kind != kString) {
        report(p, ERROR_ATTRIBUTE);
        return false;
    }
    // Whether the value was quoted, and its text, must be kept now: the "]" is read before the
    // condition is reported, and it replaces the current token.
    const bool is_string = p.kind == kString;
    const std::string_view value = hold_text(p);
    if (!next_significant(p)) return false;
    if (!is_delim(p, ']')) {
        report(p, ERROR_ATTRIBUTE);
        return false;
    }
    return ok(p, r.attribute(name.view(), op, is_string, value));
}

bool ends_simple_selector(const Parser& p) {
    return is_delim(p, '+') || is_delim(p, ',') || is_delim(p, '>') || is_delim(p, '{');
}

bool continues_conditions(const Parser& p) {
    return p.kind == kHash || is_delim(p, '.') || is_delim(p, ':') || is_delim(p, '[');
}

// Expects the first token of the selector to be current. The outer loop takes one selector of the
// comma list per turn, the inner one a simple selector per turn. Each false return leaves the
// constructs begun so far without their end events.
bool ruleset_body(Parser& p) {
    CssReceiver& r = *p.receiver;
    if (!ok(p, r.begin(kConstructRuleSet)) || !ok(p, r.begin(kConstructSelectorGroup))) return false;
    while (true) {
        if (!ok(p, r.begin(kConstructSelector))) return false;
        while (true) {
            if (!starts_simple_selector(p)) {
                report(p, ERROR_SELECTOR_HEAD);
                return false;
            }
            if (!ok(p, r.begin(kConstructSimpleSelector))) return false;
            const bool named = p.kind == kIdent || is_delim(p, '*');
            // "*" and a selector that starts with a condition, such as ".x", both send an empty
            // element name.
            if (!ok(p, r.element(p.kind == kIdent ? p.token_text() : std::string_view{}))) return false;
            bool conditions = !named;
            if (named) {
                // White space must be seen here, as it separates "p.x", one simple selector with a
                // condition, from "p .x", two of them.
                if (!next_token(p)) return false;
                // A ";" directly after the element name is passed over, so "p;{" is read like
                // "p{".
                if (is_delim(p, ';') && !next_token(p)) return false;
                if (is_blank_kind(p)) {
                    if (!next_significant(p)) return false;
                } else if (continues_conditions(p)) {
                    conditions = true;
                } else if (p.kind == kNumber && p.integer_digits == 0) {
                    // "p.1": the number .1 is a class named 1.
                    const uint32_t after_point = p.number_start + p.char_width();
                    const uint32_t now = p.base + p.position;
                    // Hands back the characters of the number that follow its point. With two-byte
                    // characters, a ".12" starting at offset 10 ends at 16; the point ends at 12,
                    // so (16 - 12) / 2 = 2 characters are read again.
                    p.rewind(now > after_point ? (now - after_point) / p.char_width() : 0);
                    // The current token is made to look like the point alone, so that condition()
                    // takes its class branch and reads the digits as a name.
                    p.kind = kDelim;
                    p.delimiter = '.';
                    conditions = true;
                } else if (!ends_simple_selector(p)) {
                    report(p, ERROR_SELECTOR_TOKEN);
                    return false;
                }
            }
            while (conditions) {
                if (!condition(p)) return false;
                if (!next_token(p)) return false;
                if (continues_conditions(p)) continue;
                if (ends_simple_selector(p)) break;
                // Blanks end the conditions. The token after them is a combinator, the end of the
                // selector or the start of a descendant, which the code after the loop sorts out.
                if (is_blank_kind(p)) {
                    if (!next_significant(p)) return false;
                    break;
                }
                report(p, ERROR_SELECTOR_TOKEN);
                return false;
            }
            if (!ok(p, r.end(kConstructSimpleSelector, 0))) return false;
            if (is_delim(p, '>') || is_delim(p, '+')) {
                const bool child = is_delim(p, '>');
                // Only ">" and "+" produce a combinator event. A descendant shows up as a second
                // simple selector begun with no combinator between the two.
                if (!ok(p, r.combinator(child ? kCombinatorChild : kCombinatorAdjacent, child ? '>' : '+')))
                    return false;
                if (!next_significant(p)) return false;
                continue;
            }
            if (is_delim(p, ',') || is_delim(p, '{')) {
                if (!ok(p, r.end(kConstructSelector, static_cast<uint16_t>(p.delimiter)))) return false;
                break;
            }
            // Anything else starts the next simple selector: the descendant combinator.
        }
        if (is_delim(p, ',')) {
            if (!next_significant(p)) return false;
            // A comma directly before the block is tolerated: "a, {" gives the same group as "a
            // {".
            if (!is_delim(p, '{')) continue;
        }
        if (!ok(p, r.end(kConstructSelectorGroup, '{'))) return false;
        // The "{" must still be current here, as declaration_block() starts by reading the token
        // after it. A negative result means that the receiver stopped the parse; errors within
        // declarations do not make it fail.
        if (declaration_block(p) < 0) return false;
        return ok(p, r.end(kConstructRuleSet, 0));
    }
}

// Adds the general error after the specific one. When the text ends within a selector, the general
// one is the only report. Callers give up the sheet on -1.
int32_t ruleset(Parser& p) {
    if (ruleset_body(p)) return 0;
    report(p, ERROR_RULE);
    return -1;
}

bool page_rule(Parser& p) {
    CssReceiver& r = *p.receiver;
    if (!ok(p, r.begin(kConstructPage))) return false;
    if (!next_significant(p)) return false;
    if (p.kind == kIdent) {
        const Held<255> name(p);
        if (!next_token(p)) return false;
        if (is_delim(p, ':')) {
            if (!next_token(p)) return false;
            if (p.kind != kIdent) {
                report(p, ERROR_PAGE_PSEUDO);
                return false;
            }
            if (!ok(p, r.page(name.view(), p.token_text()))) return false;
        } else if (!ok(p, r.page(name.view(), {}))) {
            return false;
        }
    } else if (is_delim(p, ':')) {
        if (!next_token(p)) return false;
        if (p.kind != kIdent) {
            report(p, ERROR_PAGE_PSEUDO);
            return false;
        }
        if (!ok(p, r.page({}, p.token_text()))) return false;
    }
    // After a page name the current token may be the blank behind it, while without a name the "{"
    // is current already and must not be skipped.
    if (is_blank_kind(p) && !next_significant(p)) return false;
    if (!is_delim(p, '{')) {
        report(p, ERROR_PAGE_BLOCK);
        return false;
    }
    if (declaration_block(p) < 0) return false;
    return ok(p, r.end(kConstructPage, 0));
}

bool font_face_rule(Parser& p) {
    CssReceiver& r = *p.receiver;
    if (!ok(p, r.begin(kConstructFontFace))) return false;
    if (!next_significant(p)) return false;
    // Nothing but blanks may stand between the keyword and its block.
    if (!is_delim(p, '{')) {
        report(p, ERROR_FONT_FACE_BLOCK);
        return false;
    }
    if (declaration_block(p) < 0) return false;
    return ok(p, r.end(kConstructFontFace, 0));
}

bool import_rule(Parser& p) {
    CssReceiver& r = *p.receiver;
    if (!ok(p, r.begin(kConstructImport))) return false;
    if (!next_significant(p)) return false;
    if (p.kind != kUri && p.kind != kString) {
        report(p, ERROR_IMPORT_CONTENT);
        return false;
    }
    if (!ok(p, r.import_url(p.token_text()))) return false;
    // Commas between media are skipped but not required, so "screen print" yields the same two
    // calls as "screen, print". Only ";" completes the rule; if the text ends before it, the
    // construct stays open.
    while (true) {
        if (!next_significant(p)) return false;
        if (p.kind == kIdent) {
            if (!ok(p, r.import_medium(medium_code(p.token_text()), p.token_text()))) return false;
        } else if (is_delim(p, ',')) {
            continue;
        } else if (is_delim(p, ';')) {
            return ok(p, r.end(kConstructImport, 0));
        } else {
            report(p, ERROR_IMPORT_MEDIA);
            return false;
        }
    }
}

bool charset_rule(Parser& p) {
    if (!next_significant(p)) return false;
    if (p.kind != kString) {
        report(p, ERROR_CHARSET_STRING);
        return false;
    }
    // The name is delivered before the ";" is checked, and unlike the other rules this one has no
    // begin and end events.
    if (!ok(p, p.receiver->charset(p.token_text()))) return false;
    if (!next_significant(p)) return false;
    if (!is_delim(p, ';')) {
        report(p, ERROR_CHARSET_SEMICOLON);
        return false;
    }
    return true;
}

// An at-rule of no known kind: up to ";" or through its balanced block.
bool skip_unknown_at_rule(Parser& p) {
    while (true) {
        if (!next_token(p)) return false;
        if (is_delim(p, ';')) return true;
        if (is_delim(p, '{')) break;
    }
    // Starts at one for the brace just read. In "{a{b}c}" the count runs 1, 2, 1, 0, and a ";"
    // inside the block has no effect.
    uint64_t depth = 1;
    while (true) {
        if (!next_token(p)) return false;
        if (is_delim(p, '{')) ++depth;
        if (is_delim(p, '}') && --depth == 0) return true;
    }
}

bool media_rule(Parser& p) {
    CssReceiver& r = *p.receiver;
    if (!ok(p, r.begin(kConstructMedia))) return false;
    while (true) {
        if (!next_significant(p)) {
            report(p, ERROR_IMPORT_MEDIA);
            return false;
        }
        if (p.kind == kIdent) {
            if (!ok(p, r.media_medium(medium_code(p.token_text()), p.token_text()))) return false;
        } else if (is_delim(p, ',')) {
            continue;
        } else if (is_delim(p, '{')) {
            break;
        } else {
            report(p, ERROR_IMPORT_MEDIA);
            return false;
        }
    }
    if (!ok(p, r.begin(kConstructMediaBlock))) return false;
    while (true) {
        if (!next_token(p)) return false;
        if (is_blank_kind(p)) continue;
        if (is_delim(p, '}')) {
            // The block was begun inside the media rule, so it is ended first.
            return ok(p, r.end(kConstructMediaBlock, 0)) && ok(p, r.end(kConstructMedia, 0));
        }
        if (starts_simple_selector(p)) {
            // No error is added here, since ruleset() has already reported its own; the other
            // rules get theirs from this loop.
            if (ruleset(p) < 0) return false;
        } else if (p.kind == kPageSym) {
            if (!page_rule(p)) {
                report(p, ERROR_PAGE);
                return false;
            }
        } else if (p.kind == kFontFaceSym) {
            if (!font_face_rule(p)) {
                report(p, ERROR_FONT_FACE);
                return false;
            }
        } else if (p.kind == kAtKeyword) {
            if (!skip_unknown_at_rule(p)) {
                report(p, ERROR_AT_UNKNOWN);
                return false;
            }
        } else {
            // A stray token does not end the block: it is reported, and the loop goes on with the
            // next one unless the receiver objects.
            report(p, ERROR_MEDIA_BODY);
            if (p.stopped) return false;
        }
    }
}

}  // namespace

// Expects the "{" to be current and reads through the matching "}" or to the end of the text. The
// result is 0 even when declarations were bad, and -1 only when the receiver stopped the parse.
int32_t declaration_block(Parser& p) {
    CssReceiver& r = *p.receiver;
    if (!ok(p, r.begin(kConstructDeclarationBlock))) return -1;
    auto close = [&]() -> int32_t { return ok(p, r.end(kConstructDeclarationBlock, 0)) ? 0 : -1; };
    // Skips to ";" or "}"; at the end of the input reports `error` and the block ends.
    auto skip = [&](uint32_t error) {
        if (skip_to_semicolon_or_brace(p)) return true;
        report(p, error);
        return false;
    };
    // True when the current token has yet to be examined. In "a:b}" the value ends with "}" as the
    // current token; reading on without this flag would lose it and pull the next rule into the
    // block.
    bool have = false;
    while (true) {
        if (p.stopped) return -1;
        // Running out of text still ends the block with its event, so a style sheet lacking its
        // last "}" keeps the rule.
        if (!have && !next_significant(p)) return close();
        have = false;
        if (is_delim(p, ';')) continue;
        if (is_delim(p, '}')) return close();
        if (p.kind != kIdent) {
            if (!skip(ERROR_DECLARATION_START)) return p.stopped ? -1 : close();
            have = true;
            continue;
        }
        // The begin event goes out before the colon and value are known to be good. A declaration
        // that is skipped later gets no end event, which is how the receiver can tell it from a
        // complete one.
        if (!ok(p, r.begin(kConstructDeclaration)) || !ok(p, r.property(p.token_text()))) return -1;
        if (!next_significant(p)) {
            report(p, ERROR_DECLARATION_COLON);
            return p.stopped ? -1 : close();
        }
        if (!is_delim(p, ':')) {
            if (!skip(ERROR_DECLARATION_COLON)) return p.stopped ? -1 : close();
            have = true;
            continue;
        }
        const ValueEnd value = expression(p, 0);
        if (p.stopped) return -1;
        switch (value) {
            case ValueEnd::Failed:
                if (!skip(ERROR_DECLARATION_VALUE)) return p.stopped ? -1 : close();
                have = true;
                break;
            case ValueEnd::Important:
                if (!next_significant(p)) return close();
                // The mark counts only when the declaration ends right after it, so the receiver
                // hears of it once the delimiter has been seen, and before the end event.
                if (is_delim(p, ';') || is_delim(p, '}')) {
                    if (!ok(p, r.important()) || !ok(p, r.end(kConstructDeclaration, 0))) return -1;
                    have = true;
                } else {
                    if (!skip(ERROR_DECLARATION_TAIL)) return p.stopped ? -1 : close();
                    have = true;
                }
                break;
            case ValueEnd::Semicolon:
            case ValueEnd::Brace:
                // Both delimiters complete the declaration. The token is left for the top of the
                // loop, where "}" closes the block and ";" moves on.
                if (!ok(p, r.end(kConstructDeclaration, 0))) return -1;
                have = true;
                break;
            // A ")" that no function opened: the declaration is dropped up to the next delimiter.
            case ValueEnd::Parenthesis:
                if (!skip(ERROR_DECLARATION_TAIL)) return p.stopped ? -1 : close();
                have = true;
                break;
        }
    }
}

// Reads rules until the text ends or the receiver stops. A failed rule set or known at-rule ends
// the sheet, since there is no recovery at this level; rules delivered before it stand.
void stylesheet(Parser& p) {
    while (!p.stopped) {
        if (!next_token(p)) return;
        if (is_blank_kind(p)) continue;
        if (starts_simple_selector(p)) {
            if (ruleset(p) < 0) return;
            continue;
        }
        switch (p.kind) {
            case kImportSym:
                if (!import_rule(p)) {
                    report(p, ERROR_IMPORT);
                    return;
                }
                break;
            case kPageSym:
                if (!page_rule(p)) {
                    report(p, ERROR_PAGE);
                    return;
                }
                break;
            case kMediaSym:
                if (!media_rule(p)) {
                    report(p, ERROR_MEDIA);
                    return;
                }
                break;
            case kFontFaceSym:
                if (!font_face_rule(p)) {
                    report(p, ERROR_FONT_FACE);
                    return;
                }
                break;
            case kCharsetSym:
                if (!charset_rule(p)) {
                    report(p, ERROR_CHARSET_WORD);
                    return;
                }
                break;
            case kAtKeyword:
                if (!skip_unknown_at_rule(p)) {
                    report(p, ERROR_AT_UNKNOWN);
                    return;
                }
                break;
            default:
                if (is_delim(p, '-')) {
                    // "--" of a stray comment opener.
                    const int32_t c = p.read_char();
                    if (c != '-') p.step_back(c);
                } else if (is_delim(p, '<')) {
                    // A stray tag, such as the end tag of the style element.
                    for (uint32_t i = 0; i < p.end; ++i) {
                        // The tag is consumed as plain characters, so its name is not taken for a
                        // selector. The bound on the loop limits the reads even if no ">" comes.
                        const int32_t c = p.read_char();
                        if (c == -1 || c == '>') break;
                    }
                } else {
                    // The kind of the token serves as the error number here. Parsing goes on with
                    // the next token.
                    report(p, p.kind);
                }
        }
    }
}

}  // namespace folvane::css::lex
