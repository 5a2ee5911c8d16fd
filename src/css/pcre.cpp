/*
 * Compiles a small subset of PCRE patterns (literal characters, ".", "*" and "?") to byte code and
 * searches a subject with it. match_pattern() takes the option letters off a slashed pattern, gets
 * the code from the cache, which calls compile() on a miss, and runs a backtracking Matcher from
 * one start position after another. A malformed pattern gives a verdict of its own, while a
 * construct outside the subset or a match over the limits gives a refusal. The start-up facts
 * found while compiling let the search skip positions that cannot match.
 */
#include "css/pcre.hpp"

#include "base/ascii.hpp"

namespace folvane::css::pcre {

namespace {

constexpr std::string_view kCompileFunction = "FUN_1003fcd0";
constexpr std::string_view kRepeatFunction = "FUN_1003e680";
constexpr std::string_view kMatchFunction = "FUN_100408d0";

const base::Refusal kOutsideSubset{kMatchFunction, "an opcode outside the subset"};
const base::Refusal kBeyondLimit{kMatchFunction,
                                 "match beyond the call/depth limit, the DLL's limit is not established"};

// "]" and "}" are not listed, so they are literals when they stand alone.
bool is_meta(uint8_t c) {
    switch (c) {
        case '$':
        case '(':
        case ')':
        case '*':
        case '+':
        case '.':
        case '?':
        case '[':
        case '^':
        case '{':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_literal(uint8_t c) {
    return c != 0 && c != '\\' && !is_meta(c);
}

using base::ascii::lower;

// The first pass: refuses what the subset lacks, and computes the length the library reserves.
std::optional<base::Refusal> first_pass(std::string_view pattern, uint32_t& length) {
    // Three bytes for OP_BRA and its link; the four added at the end are for OP_KET with its link
    // and OP_END.
    length = 3;
    size_t i = 0;
    while (i < pattern.size()) {
        const auto c = static_cast<uint8_t>(pattern[i]);
        switch (c) {
            case '$':
            case '+':
            case '^':
                return base::Refusal(kCompileFunction, "$, + or ^ (OP_DOLL, OP_PLUS, OP_CIRC)");
            case '(':
            case ')':
                return base::Refusal(kCompileFunction, "brackets ( )");
            case '[':
                return base::Refusal(kCompileFunction, "a class [ ] (OP_CLASS)");
            case '\\':
                return base::Refusal(kCompileFunction, "an escape \\ (FUN_1003e110)");
            case '{':
                return base::Refusal(kCompileFunction, "{ (FUN_1003e310, counted repeat)");
            case '|':
                return base::Refusal(kCompileFunction, "an alternative | (OP_ALT)");
            case '*':
            case '.':
            case '?':
                length += 1;
                ++i;
                continue;
            default:
                break;
        }
        size_t run = 0;
        while (i < pattern.size() && is_literal(static_cast<uint8_t>(pattern[i]))) {
            ++run;
            ++i;
        }
        // Pieces of 254 characters cost 257 while more literal characters follow.
        while (run > 254) {
            length += 257;
            run -= 254;
        }
        length += static_cast<uint32_t>(run) + 2;
        // Capping after each run keeps the sum from wrapping round to a small value that would
        // pass the size check.
        if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
    }
    length += 4;
    return std::nullopt;
}

struct Item {
    uint8_t op;
    std::string chars;  // the run of OP_CHARS, or the one character of OP_STAR and OP_QUERY
};

// High byte first. Both bytes must already be in the code.
void put16(std::vector<uint8_t>& code, size_t at, uint32_t v) {
    code[at] = static_cast<uint8_t>(v >> 8);
    code[at + 1] = static_cast<uint8_t>(v);
}

// Runs the byte code against one subject. It holds a reference to the code, which must outlive it.
// One object serves all start positions of a search, so `calls` adds up over the whole search,
// while `start` is set anew for each.
struct Matcher {
    const std::vector<uint8_t>& code;
    std::string_view subject;
    bool caseless;
    bool dotall;
    bool not_empty;
    size_t start = 0;
    uint32_t calls = 0;
    uint32_t active = 0;
    bool refused = false;
    bool outside = false;

    bool same(uint8_t a, uint8_t b) const { return caseless ? lower(a) == lower(b) : a == b; }

    // 1 matched, 0 not matched, -1 stopped (limits or an opcode outside the subset).
    int match_at(size_t pc, size_t pos) {
        // `calls` limits the total work and `active` the nesting. Callers pass the -1 straight up,
        // so no further alternative is tried once a limit is hit.
        if (++calls > kCallLimit || active >= kDepthLimit) {
            refused = true;
            return -1;
        }
        ++active;
        const int r = walk(pc, pos);
        --active;
        return r;
    }

    // Follows plain opcodes in a loop and goes through match_at() only for OP_BRA and repeats, so
    // the nesting grows with the number of repeats and not with the length of literals.
    int walk(size_t pc, size_t pos) {
        const size_t n = subject.size();
        while (pc < code.size()) {
            const uint8_t op = code[pc];
            switch (op) {
                case OP_END:
                    // An empty match that is not wanted counts as a failure, which sends the
                    // repeats back to try another count.
                    return (not_empty && pos == start) ? 0 : 1;
                case OP_BRA:
                    return match_at(pc + 3, pos);
                case OP_KET:
                    pc += 3;
                    break;
                case OP_ANY:
                    if (pos >= n || (!dotall && subject[pos] == '\n')) return 0;
                    ++pos;
                    ++pc;
                    break;
                case OP_CHARS: {
                    const size_t len = code[pc + 1];
                    // `pos` never exceeds `n`, so the subtraction cannot wrap, and the test keeps
                    // the comparison inside the subject.
                    if (n - pos < len) return 0;
                    for (size_t k = 0; k < len; ++k) {
                        if (!same(static_cast<uint8_t>(subject[pos + k]), code[pc + 2 + k])) return 0;
                    }
                    pos += len;
                    pc += 2 + len;
                    break;
                }
                case OP_STAR:
                case OP_QUERY:
                case OP_TYPESTAR:
                case OP_TYPEQUERY: {
                    const bool any = op == OP_TYPESTAR || op == OP_TYPEQUERY;
                    const size_t limit = (op == OP_QUERY || op == OP_TYPEQUERY) ? 1 : n - pos;
                    size_t count = 0;
                    while (count < limit && pos + count < n) {
                        const auto c = static_cast<uint8_t>(subject[pos + count]);
                        // For a repeated character the byte after the opcode is that character.
                        // For a repeated "." it is OP_ANY, which need not be read. Both forms take
                        // two bytes, so the rest of the pattern starts at pc + 2.
                        if (any ? (!dotall && c == '\n') : !same(c, code[pc + 1])) break;
                        ++count;
                    }
                    // Greedy: the longest count is tried first, then shorter ones down to zero.
                    // For "a*ab" on "aab" the count is 2; k = 2 leaves too little for "ab", and k
                    // = 1 matches.
                    for (size_t k = count + 1; k-- > 0;) {
                        const int r = match_at(pc + 2, pos + k);
                        if (r != 0) return r;
                    }
                    return 0;
                }
                default:
                    outside = true;
                    return -1;
            }
        }
        // Code that runs out without OP_END is treated like an unknown opcode.
        outside = true;
        return -1;
    }
};

}  // namespace

Outcome compile(std::string_view pattern, uint32_t options) {
    // This is an error of the pattern, so match_pattern() returns a verdict for it, whereas the
    // two options below lead to a refusal.
    if ((options & kUtf8) != 0)
        return CompileError{"this version of PCRE is not compiled with PCRE_UTF8 support"};
    if ((options & kExtended) != 0) return base::Refusal(kCompileFunction, "option x (PCRE_EXTENDED)");
    if ((options & kUngreedy) != 0) return base::Refusal(kCompileFunction, "option U (PCRE_UNGREEDY)");
    uint32_t reserved = 0;
    // Once this pass succeeds, the loop below meets nothing but literals, ".", "*" and "?". It
    // also means that an unsupported construct is refused before a misplaced repeat is noticed.
    if (auto refusal = first_pass(pattern, reserved)) return *refusal;
    if (reserved > kMaxPatternLength) return CompileError{"regular expression too large"};

    std::vector<Item> items;
    bool after_repeat = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<uint8_t>(pattern[i]);
        if (c == '*' || c == '?') {
            // A repeat needs an item before it that is not itself a repeat: "*a" and "a**" both
            // end here.
            if (items.empty() || after_repeat) return CompileError{"nothing to repeat"};
            if (i + 1 < pattern.size() && pattern[i + 1] == '?') {
                return base::Refusal(kRepeatFunction, "a lazy repeat (OP_MINSTAR, OP_MINQUERY)");
            }
            Item& last = items.back();
            if (last.op == OP_ANY) {
                last.op = c == '*' ? OP_TYPESTAR : OP_TYPEQUERY;
            } else {
                // A repeat binds to the last character alone, so "ab*" becomes the run "a" and a
                // repeated "b". The character is copied out first, because changing the list can
                // invalidate `last`, and a run left empty is removed.
                const char repeated = last.chars.back();
                last.chars.pop_back();
                if (last.chars.empty()) items.pop_back();
                items.push_back({c == '*' ? OP_STAR : OP_QUERY, std::string(1, repeated)});
            }
            after_repeat = true;
            continue;
        }
        after_repeat = false;
        if (c == '.') {
            // A "." ends the current run, and the next literal begins a new one.
            items.push_back({OP_ANY, {}});
        } else if (!items.empty() && items.back().op == OP_CHARS && items.back().chars.size() < 255) {
            // A run stops at 255 characters because its length is stored in one byte.
            items.back().chars.push_back(static_cast<char>(c));
        } else {
            items.push_back({OP_CHARS, std::string(1, static_cast<char>(c))});
        }
    }

    Compiled out;
    out.options = options;
    std::vector<uint8_t>& code = out.code;
    // The link bytes are placeholders until the position of OP_KET is known.
    code = {OP_BRA, 0, 0};
    for (const Item& item : items) {
        code.push_back(item.op);
        switch (item.op) {
            case OP_ANY:
                break;
            case OP_CHARS:
                code.push_back(static_cast<uint8_t>(item.chars.size()));
                code.insert(code.end(), item.chars.begin(), item.chars.end());
                break;
            case OP_STAR:
            case OP_QUERY:
                code.push_back(static_cast<uint8_t>(item.chars[0]));
                break;
            default:
                code.push_back(OP_ANY);
                break;  // OP_TYPESTAR, OP_TYPEQUERY
        }
    }
    const size_t ket = code.size();
    code.push_back(OP_KET);
    code.push_back(0);
    code.push_back(0);
    code.push_back(OP_END);
    // Both links hold the distance between OP_BRA and OP_KET. OP_BRA is at 0, so that is the
    // position of OP_KET: 7 for the pattern "ab".
    put16(code, 1, static_cast<uint32_t>(ket));
    put16(code, ket + 1, static_cast<uint32_t>(ket));
    if (code.size() > reserved) return CompileError{"internal error: code overflow"};

    // Start-up analysis: it only prunes the search.
    out.anchored = is_anchored(code, options).value_or(false);
    out.first_char = first_char(code, options).value_or(std::nullopt);
    // Consulted only when neither stronger fact holds.
    out.startline = !out.anchored && !out.first_char && is_startline(code).value_or(false);
    size_t fixed = 0;
    std::optional<uint8_t> last_fixed;
    for (const Item& item : items) {
        // Repeated characters may occur zero times and "." can be many characters, so only plain
        // runs tell what a match must contain.
        if (item.op != OP_CHARS) continue;
        fixed += item.chars.size();
        last_fixed = static_cast<uint8_t>(item.chars.back());
    }
    // For "a" alone the first character says it all, so nothing more is recorded. "ab" records
    // "b", and so does "a*b", which has no fixed first character.
    if (last_fixed && (fixed > 1 || !out.first_char)) out.required_char = *last_fixed;
    return out;
}

std::expected<bool, base::Refusal> is_anchored(const std::vector<uint8_t>& code, uint32_t options) {
    if (code.size() < 4 || code[0] != OP_BRA) return std::unexpected(kOutsideSubset);
    if ((options & kAnchored) != 0) return true;
    // A leading ".*" that also crosses newlines reaches from position 0 everything that a later
    // start could reach.
    return (options & kDotAll) != 0 && code[3] == OP_TYPESTAR;
}

std::expected<std::optional<uint8_t>, base::Refusal> first_char(const std::vector<uint8_t>& code,
                                                                uint32_t options) {
    if (code.size() < 4 || code[0] != OP_BRA) return std::unexpected(kOutsideSubset);
    // The first item follows the three bytes of OP_BRA: opcode at 3, run length at 4, first
    // character at 5. Other opcodes fix no first character, which is a valid empty answer and not
    // a refusal.
    if (code[3] != OP_CHARS || code.size() < 6) return std::optional<uint8_t>{};
    const uint8_t c = code[5];
    return std::optional<uint8_t>((options & kCaseless) != 0 ? lower(c) : c);
}

std::expected<bool, base::Refusal> is_startline(const std::vector<uint8_t>& code) {
    if (code.size() < 4 || code[0] != OP_BRA) return std::unexpected(kOutsideSubset);
    // Without the dotall option a leading ".*" covers its line, so a start in the middle of a line
    // adds nothing to the start at its beginning.
    return code[3] == OP_TYPESTAR;
}

const Outcome& CompileCache::get(std::string_view pattern, uint32_t options) {
    std::pair<std::string, uint32_t> key{std::string(pattern), options};
    auto it = m_entries.find(key);
    // Errors and refusals are stored like compiled code, so a bad pattern is analysed once per set
    // of options.
    if (it == m_entries.end()) it = m_entries.emplace(std::move(key), compile(pattern, options)).first;
    return it->second;
}

uint32_t verdict_code(Verdict v) {
    switch (v) {
        case Verdict::Matched:
            return 0;
        case Verdict::NotMatched:
            return 1;
        default:
            return kPatternError;
    }
}

std::expected<Verdict, base::Refusal> match_pattern(CompileCache& cache, std::string_view pattern,
                                                    uint32_t flags, std::string_view subject) {
    std::string_view letters;
    if ((flags & kAllowSlashedForm) != 0 && !pattern.empty() && pattern[0] == '/') {
        const size_t last = pattern.rfind('/');
        // The last slash closes the pattern: "/a/b/i" gives "a/b" with the letter "i". A pattern
        // whose only slash is the first is taken literally as it stands.
        if (last != std::string_view::npos && last > 0) {
            letters = pattern.substr(last + 1);
            pattern = pattern.substr(1, last - 1);
        }
    }
    // The pattern ends at its first NUL, as a C string does. This also keeps NUL away from
    // first_pass(), where it is neither a literal nor an operator.
    if (const size_t nul = pattern.find('\0'); nul != std::string_view::npos)
        pattern = pattern.substr(0, nul);
    // Matching ignores case unless the caller asks otherwise, and the letter "i" overrides that
    // request. These options are part of the cache key; the match options are not.
    uint32_t options = (flags & kCaseSensitive) != 0 ? 0 : kCaseless;
    uint32_t match_options = 0;
    for (const char l : letters) {
        switch (l) {
            case 'i':
                options |= kCaseless;
                break;
            case 'm':
                options |= kMultiline;
                break;
            case 's':
                options |= kDotAll;
                break;
            case 'x':
                options |= kExtended;
                break;
            case 'A':
                options |= kAnchored;
                break;
            case 'E':
                options |= kDollarEndOnly;
                break;
            case 'X':
                options |= kExtra;
                break;
            case 'U':
                options |= kUngreedy;
                break;
            case '8':
                options |= kUtf8;
                break;
            case 'B':
                match_options |= kNotBol;
                break;
            case 'Z':
                match_options |= kNotEol;
                break;
            case 'N':
                match_options |= kNotEmpty;
                break;
            default:
                break;
        }
    }
    const Outcome& outcome = cache.get(pattern, options);
    if (std::holds_alternative<CompileError>(outcome)) return Verdict::PatternError;
    if (const auto* refusal = std::get_if<base::Refusal>(&outcome)) return std::unexpected(*refusal);
    const Compiled& compiled = std::get<Compiled>(outcome);

    const bool caseless = (compiled.options & kCaseless) != 0;
    Matcher m{compiled.code, subject, caseless, (compiled.options & kDotAll) != 0,
              (match_options & kNotEmpty) != 0};
    const size_t n = subject.size();
    const bool use_first = !compiled.anchored && compiled.first_char.has_value();
    // The last place of the required character: a start past it cannot match.
    std::optional<size_t> last_required;
    if (compiled.required_char) {
        const uint8_t r = *compiled.required_char;
        // Scanning from the end finds the last occurrence, and one scan serves all start
        // positions.
        for (size_t k = n; k-- > 0;) {
            const auto c = static_cast<uint8_t>(subject[k]);
            if (caseless ? lower(c) == lower(r) : c == r) {
                last_required = k;
                break;
            }
        }
    }
    // The position just past the end is included, so that a pattern able to match nothing, such as
    // "a*", succeeds on an empty subject.
    for (size_t s = 0; s <= n; ++s) {
        if (compiled.anchored && s > 0) break;
        if (use_first) {
            if (s >= n) continue;
            const auto c = static_cast<uint8_t>(subject[s]);
            // first_char() has already lowered the stored character for a caseless pattern, so
            // only the subject's character is lowered here.
            if ((caseless ? lower(c) : c) != *compiled.first_char) continue;
        } else if (compiled.startline && s > 0 && subject[s - 1] != '\n') {
            continue;
        }
        if (compiled.required_char) {
            // When the first character is known it takes position s itself, so the required one
            // must come later: "aa" on "a" fails here without running the matcher. Later starts
            // have even less text left, hence the immediate answer.
            const size_t from = s + (use_first ? 1 : 0);
            if (!last_required || *last_required < from) return Verdict::NotMatched;
        }
        m.start = s;
        const int r = m.match_at(0, s);
        if (r == 1) return Verdict::Matched;
        // A stop ends the whole search, because the positions not yet tried can no longer be
        // answered reliably.
        if (r < 0) return std::unexpected(m.outside ? kOutsideSubset : kBeyondLimit);
    }
    return Verdict::NotMatched;
}

}  // namespace folvane::css::pcre
