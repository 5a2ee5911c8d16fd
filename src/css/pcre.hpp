// "RE:" link patterns: the part of Perl-compatible regular expressions that the lists we read
// use (literal characters, ".", "*" and "?"), compiled and matched as the PCRE library of the
// converter we mirror does, with its length limit, its start-up analysis and a backtracking
// search bounded in calls and depth. Everything outside that part is refused, never guessed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/errors.hpp"

namespace folvane::css::pcre {

// Flags given by the caller.
inline constexpr uint32_t kAllowSlashedForm = 1;  // "O": /pattern/letters
inline constexpr uint32_t kCaseSensitive = 2;     // "C"

// Compile options (bits as in PCRE).
inline constexpr uint32_t kCaseless = 0x1;
inline constexpr uint32_t kMultiline = 0x2;
inline constexpr uint32_t kDotAll = 0x4;
inline constexpr uint32_t kExtended = 0x8;
inline constexpr uint32_t kAnchored = 0x10;
inline constexpr uint32_t kDollarEndOnly = 0x20;
inline constexpr uint32_t kExtra = 0x40;
inline constexpr uint32_t kUngreedy = 0x200;
inline constexpr uint32_t kUtf8 = 0x800;
// Match options.
inline constexpr uint32_t kNotBol = 0x80;
inline constexpr uint32_t kNotEol = 0x100;
inline constexpr uint32_t kNotEmpty = 0x400;

// Opcodes of the compiled form.
enum Opcode : uint8_t {
    OP_END = 0,
    OP_ANY = 15,
    OP_CHARS = 16,
    OP_STAR = 18,
    OP_QUERY = 22,
    OP_TYPESTAR = 36,
    OP_TYPEQUERY = 40,
    OP_KET = 57,
    OP_BRA = 71,
};

// The longest compiled pattern: the reserved length may not pass it.
inline constexpr uint32_t kMaxPatternLength = 65539;
inline constexpr uint32_t kCallLimit = 10000000;
inline constexpr uint32_t kDepthLimit = 200;
inline constexpr uint32_t kPatternError = 0x80180001;

struct Compiled {
    std::vector<uint8_t> code;
    uint32_t options = 0;  // compile options
    std::optional<uint8_t> first_char;
    std::optional<uint8_t> required_char;
    bool startline = false;
    bool anchored = false;
};

struct CompileError {
    std::string text;
};

using Outcome = std::variant<Compiled, CompileError, base::Refusal>;

// Outcomes of compiling by (pattern, compile options), kept for a whole conversion: a pattern is
// compiled once, and a failed compile is never retried.
class CompileCache {
  public:
    const Outcome& get(std::string_view pattern, uint32_t options);
    size_t size() const { return m_entries.size(); }

  private:
    struct KeyHash {
        size_t operator()(const std::pair<std::string, uint32_t>& k) const {
            return std::hash<std::string>()(k.first) ^
                   (static_cast<size_t>(k.second) * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<std::pair<std::string, uint32_t>, Outcome, KeyHash> m_entries;
};

Outcome compile(std::string_view pattern, uint32_t options);

enum class Verdict { Matched, NotMatched, PatternError };

// The answer for one link text: matched (code 0), not matched (1), a pattern that does not
// compile (0x80180001), or a refusal naming what the port does not reproduce.
std::expected<Verdict, base::Refusal> match_pattern(CompileCache& cache, std::string_view pattern,
                                                    uint32_t flags, std::string_view subject);

uint32_t verdict_code(Verdict v);

// Analysis of a compiled pattern.
std::expected<bool, base::Refusal> is_anchored(const std::vector<uint8_t>& code, uint32_t options);
std::expected<std::optional<uint8_t>, base::Refusal> first_char(const std::vector<uint8_t>& code,
                                                                uint32_t options);
std::expected<bool, base::Refusal> is_startline(const std::vector<uint8_t>& code);

}  // namespace folvane::css::pcre
