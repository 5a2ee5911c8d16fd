// The rule store: sheets, compiled selectors and declaration sets, filled by the rule compiler
// from what the CSS parser reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css/lex.hpp"
#include "css/streams.hpp"

namespace folvane::css {

inline constexpr uint32_t kNoIndex = 0xFFFFFFFF;
inline constexpr uint32_t kNoElement = 0x7FFFFFFF;

// Byte strings to 32-bit indices given in order of first insertion. Iteration order of the hash
// map is never used.
class NameMap {
  public:
    uint32_t get(std::string_view name);
    void insert(std::string_view name, uint32_t index);
    std::optional<uint32_t> find(std::string_view name) const;
    size_t size() const { return m_names.size(); }
    // The name at an index; empty outside the list.
    std::string_view name(uint32_t index) const {
        return index < m_names.size() ? std::string_view(m_names[index]) : std::string_view{};
    }

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::vector<std::string> m_names;
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> m_index;
};

// A NameMap whose keys may fold ASCII letters to lower case; the list keeps names as first given.
struct FoldedNames {
    bool fold = false;
    NameMap keys;                    // folded (or exact) key -> index
    std::vector<std::string> names;  // as first given
    std::string key_of(std::string_view name) const;
    std::string_view name(uint32_t index) const {
        return index < names.size() ? std::string_view(names[index]) : std::string_view{};
    }
};

namespace rules {
std::optional<uint32_t> find_name(const FoldedNames& table, std::string_view name);
uint32_t intern_name(FoldedNames& table, std::string_view name);
}  // namespace rules

// Sheet flag bits.
inline constexpr uint32_t kSheetInUse = 1;
inline constexpr uint32_t kSheetParsed = 2;
inline constexpr uint32_t kSheetFromStyleElement = 4;

struct SheetEntry {
    uint32_t flags = kSheetInUse;
    uint32_t next = kNoIndex;
    uint32_t first_selector = 0;
    uint32_t selector_count = 0;
    uint32_t universal_head = kNoIndex;
    uint32_t head_base = 0;
    uint32_t head_count = 0;
};

struct SelectorRecord {
    uint32_t next = kNoIndex;
    uint32_t first_simple = 0;
    uint32_t last_simple = 0;  // the subject
    uint32_t simple_count = 0;
    uint32_t declaration_set = 0;
};

// Combinators link a simple selector to the one before it.
enum Combinator : uint32_t { kFirst = 1, kDescendant = 2, kChild = 3, kAdjacent = 4 };

struct SimpleSelector {
    uint32_t combinator = kFirst;
    uint32_t element = kNoElement;
    uint32_t first_condition = 0;
    uint32_t condition_count = 0;
};

enum ConditionKind : uint32_t {
    kPseudoClass = 0,
    kPseudoElement = 1,
    kAttributeCondition = 2,
    kIdCondition = 3
};

// pseudo-class: code, `:lang` value index or -1, 0; pseudo-element: code, -1, 0;
// attribute: operator (1 present, 2 equals, 3 includes, 4 dash match), attribute-name index,
// value index (-1 for operator 1); id: value index, 0, 0.
struct Condition {
    uint32_t kind = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
};

struct Declaration {
    std::vector<uint8_t> value;
    uint32_t slot = 0;
    uint32_t kind = 0;
    uint32_t flags = 0;
};

struct DeclarationSet {
    std::vector<Declaration> declarations;
};

struct CompilerState {
    uint32_t current_sheet = kNoIndex;
    uint32_t top_chain = kNoIndex;
    uint32_t chain_length = 0;
    uint32_t element_count = 0;
    uint32_t first_selector = 0;
    uint32_t selectors_added = 0;
    uint32_t universal_head = kNoIndex;
    uint32_t head_base = 0;
    uint32_t import_media = 0;
    bool import_no_accepted_medium = false;
    bool media_ignore = false;
    uint32_t selector_first_simple = 0;
    uint32_t selector_last_simple = 0;
    uint32_t selector_simple_count = 0;
    uint32_t pending_combinator = 0;
    uint32_t element = kNoIndex;
    uint32_t first_condition = 0;
    uint32_t condition_count = 0;
    uint32_t slots_in_last_block = 0;
};

// The style that selector matching writes and the cascade reads.
struct CurrentStyle {
    std::array<uint8_t, kValueBlockSize> values{};
    std::array<uint32_t, kSlotCount> kinds{};
    std::array<uint32_t, kSlotCount> specificities{};
    uint32_t slot_limit = kSlotCount;
};

class RuleEngine {
  public:
    ValueArea area;
    NameMap value_names;
    std::vector<SheetEntry> sheets;
    std::vector<std::string> sheet_names;
    NameMap sheet_lookup;  // sheet name -> index, so that many @import rules stay linear
    FoldedNames element_names{true, {}, {}};
    FoldedNames attribute_names{false, {}, {}};
    std::vector<uint32_t> chain_heads;
    std::vector<SelectorRecord> selectors;
    std::vector<SimpleSelector> simple_selectors;
    std::vector<Condition> conditions;
    std::vector<DeclarationSet> declaration_sets;
    std::string pending_import;
    CompilerState compiler;
    CurrentStyle style;

    uint32_t find_or_add_sheet(std::string_view name, bool is_import, uint32_t importing_sheet);
    uint32_t open_sheet(uint32_t index);
    // Opens again the sheet closed last, so that a further parse appends its rules to the ones it
    // holds; false when another sheet was opened since.
    bool reopen_sheet(uint32_t index);
    // What the opener of a sheet records after its parse.
    void close_sheet(uint32_t index);
};

// Fills a RuleEngine from the parser's reports.
class RuleCompiler : public CssReceiver {
  public:
    explicit RuleCompiler(RuleEngine& engine) : e(engine) {}

    int32_t error(uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t begin(uint32_t construct) override;
    int32_t end(uint32_t construct, uint16_t character) override;
    int32_t charset(std::string_view) override { return 0; }
    int32_t import_url(std::string_view url) override;
    int32_t import_medium(uint32_t code, std::string_view name) override;
    int32_t media_medium(uint32_t code, std::string_view name) override;
    int32_t page(std::string_view, std::string_view) override { return 0; }
    int32_t element(std::string_view name) override;
    int32_t attribute(std::string_view name, uint8_t op, bool value_is_string,
                      std::string_view value) override;
    int32_t id(std::string_view name) override;
    int32_t pseudo_class(uint32_t code, std::string_view name, std::string_view argument) override;
    int32_t combinator(uint32_t code, uint16_t character) override;
    int32_t property(std::string_view name) override;
    int32_t number(uint8_t sign, uint8_t value_kind, uint32_t unit, uint32_t integer, uint32_t fraction,
                   uint32_t fraction_digits) override;
    int32_t colour(uint32_t rgb) override;
    int32_t string(std::string_view text) override;
    int32_t identifier(std::string_view text) override;
    int32_t uri(std::string_view text) override;
    int32_t unicode_range(uint32_t start, uint32_t end) override;
    int32_t function(uint32_t depth, uint8_t sign, std::string_view name) override;
    int32_t operator_(uint8_t code) override;
    int32_t important() override;

  private:
    RuleEngine& e;
    int32_t value(const ValueEvent& event);
    bool selector_ignored() const { return e.compiler.media_ignore; }
};

namespace rules {

// Parses and compiles one sheet under `name` as the conversion opens a top-level sheet; returns
// its index.
uint32_t compile_sheet(RuleEngine& engine, std::string_view name, std::string_view text);

// The sheets reached by following `next` from `first`, each once: a sheet taken up again by a
// later page keeps its old `next`, which can lead back into the chain.
std::vector<uint32_t> sheet_chain(const RuleEngine& engine, uint32_t first);

// Parses the declarations of a `style` attribute into the engine's value area.
void compile_style_attribute(RuleEngine& engine, std::string_view text);

}  // namespace rules

}  // namespace folvane::css
