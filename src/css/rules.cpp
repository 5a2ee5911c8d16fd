// The rule store and the rule compiler.
#include "css/rules.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"

namespace folvane::css {

// An index is the position of the name in `m_names`, so a new name takes the current size before
// the append. With three names stored, a fourth gets 3, and asking again returns 3 without adding
// anything.
uint32_t NameMap::get(std::string_view name) {
    if (auto found = find(name)) return *found;
    const auto index = static_cast<uint32_t>(m_names.size());
    m_names.emplace_back(name);
    m_index.emplace(std::string(name), index);
    return index;
}

// Here the caller chooses the index. A known name is pointed at the new index and the list stays
// as it is; a new name is appended, so `name(index)` finds it again only if the caller passed the
// list's size at that moment.
void NameMap::insert(std::string_view name, uint32_t index) {
    auto it = m_index.find(name);
    if (it != m_index.end()) {
        it->second = index;
        return;
    }
    m_names.emplace_back(name);
    m_index.emplace(std::string(name), index);
}

// `Hash` and `std::equal_to<>` are both transparent, so the lookup takes the view directly and
// builds no temporary string.
std::optional<uint32_t> NameMap::find(std::string_view name) const {
    auto it = m_index.find(name);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

std::string FoldedNames::key_of(std::string_view name) const {
    return fold ? base::ascii::lowered(name) : std::string(name);
}

namespace rules {

std::optional<uint32_t> find_name(const FoldedNames& table, std::string_view name) {
    // Element names are short: fold them on the stack.
    std::array<char, 256> buffer;
    // Tables that do not fold, and names over 256 bytes, go through `key_of`, which allocates. A
    // name of exactly 256 bytes still fits the buffer. Both ways must yield the same key, or a
    // name stored by `intern_name` would not be found.
    if (!table.fold || name.size() > buffer.size()) return table.keys.find(table.key_of(name));
    for (size_t i = 0; i < name.size(); ++i) buffer[i] = base::ascii::lower(name[i]);
    return table.keys.find(std::string_view(buffer.data(), name.size()));
}

// `keys` and `names` grow together, one entry each per new key, so one index serves both. In a
// folding table "DIV" followed by "div" gives a single index, and `names` keeps "DIV". Adding to
// `keys` alone would shift later spellings.
uint32_t intern_name(FoldedNames& table, std::string_view name) {
    const std::string key = table.key_of(name);
    if (auto found = table.keys.find(key)) return *found;
    const uint32_t index = table.keys.get(key);
    table.names.emplace_back(name);
    return index;
}

}  // namespace rules

// Returns the index of the sheet called `name`, adding an entry if there is none, and links it
// into a chain: behind the importing sheet for an import, otherwise at the top. It registers the
// sheet but parses nothing.
uint32_t RuleEngine::find_or_add_sheet(std::string_view name, bool is_import, uint32_t importing_sheet) {
    if (const std::optional<uint32_t> found = sheet_lookup.find(name); found && *found < sheets.size()) {
        const uint32_t index = *found;
        SheetEntry& entry = sheets[index];
        // A sheet already open is not opened twice, which ends an @import cycle.
        if ((entry.flags & (kSheetInUse | kSheetFromStyleElement)) != 0) return index;
        // A known sheet that is not in use is taken up again. Its predecessor or the chain top is
        // pointed at it, while its own `next` is left alone, so the chain continues wherever that
        // entry led before.
        entry.flags |= kSheetInUse;
        if (is_import && importing_sheet < sheets.size()) {
            sheets[importing_sheet].next = index;
        } else if (!is_import) {
            compiler.top_chain = index;
        }
        return index;
    }
    const auto index = static_cast<uint32_t>(sheets.size());
    SheetEntry entry;
    entry.flags = kSheetInUse;
    if (is_import && importing_sheet < sheets.size()) {
        // A new import goes directly behind its importer. If A leads to X, importing B gives A, B,
        // X, and then importing C gives A, C, B, X. The importer's old `next` must be read before
        // it is overwritten, or X would be lost.
        entry.next = sheets[importing_sheet].next;
        sheets[importing_sheet].next = index;
    } else {
        entry.next = compiler.top_chain;
        compiler.top_chain = index;
    }
    sheets.push_back(entry);
    sheet_names.emplace_back(name);
    sheet_lookup.insert(name, index);
    return index;
}

// Gives the sheet its own run of chain heads at the end of `chain_heads`, one per element name
// known so far, all empty. With 5 heads stored and 3 names known, `head_base` is 5, the run is 5
// to 7, and element 2 has its head at 7.
uint32_t RuleEngine::open_sheet(uint32_t index) {
    CompilerState& c = compiler;
    c.current_sheet = index;
    c.first_selector = static_cast<uint32_t>(selectors.size());
    c.selectors_added = 0;
    c.universal_head = kNoIndex;
    c.head_base = static_cast<uint32_t>(chain_heads.size());
    c.element_count = static_cast<uint32_t>(element_names.names.size());
    chain_heads.insert(chain_heads.end(), c.element_count, kNoIndex);
    c.chain_length = static_cast<uint32_t>(chain_heads.size());
    if (index < sheets.size()) {
        sheets[index].head_base = c.head_base;
        sheets[index].head_count = c.element_count;
    }
    return c.element_count;
}

// Restores the compiler state that `close_sheet` saved. When it returns false nothing has been
// changed, so the caller can still open a sheet in the usual way.
bool RuleEngine::reopen_sheet(uint32_t index) {
    if (index >= sheets.size()) return false;
    const SheetEntry& entry = sheets[index];
    // Its chain heads and selectors must be the last ones, where the next parse adds its own.
    if ((entry.flags & kSheetParsed) == 0 ||
        size_t{entry.head_base} + entry.head_count != chain_heads.size() ||
        size_t{entry.first_selector} + entry.selector_count != selectors.size())
        return false;
    CompilerState& c = compiler;
    c.current_sheet = index;
    c.first_selector = entry.first_selector;
    c.selectors_added = entry.selector_count;
    c.universal_head = entry.universal_head;
    c.head_base = entry.head_base;
    // This counts all names known now, which can be more than the heads the sheet owns if names
    // were interned after it closed. `end` grows the heads when a selector needs one that is not
    // there yet.
    c.element_count = static_cast<uint32_t>(element_names.names.size());
    c.chain_length = static_cast<uint32_t>(chain_heads.size());
    return true;
}

// Copies the shared compiler state back into the entry, so it must run before another `open_sheet`
// replaces that state.
void RuleEngine::close_sheet(uint32_t index) {
    if (index >= sheets.size()) return;
    SheetEntry& entry = sheets[index];
    entry.flags |= kSheetParsed;
    entry.first_selector = compiler.first_selector;
    entry.selector_count = compiler.selectors_added;
    entry.universal_head = compiler.universal_head;
    entry.head_base = compiler.head_base;
    // Taken from the vector and not from the count at opening, because names first met during the
    // parse have added heads to this run.
    entry.head_count = static_cast<uint32_t>(chain_heads.size()) - compiler.head_base;
}

// Resets the state that the reports inside a construct build on. Imports and @media are handled
// before the ignore test, since @media is what sets that test.
int32_t RuleCompiler::begin(uint32_t construct) {
    CompilerState& c = e.compiler;
    switch (construct) {
        case kConstructImport:
            e.pending_import.clear();
            c.import_media = 0;
            c.import_no_accepted_medium = true;
            return 0;
        case kConstructMedia:
            // A block is ignored until `media_medium` reports a medium that is accepted.
            c.media_ignore = true;
            return 0;
        default:
            break;
    }
    if (selector_ignored()) return 0;
    if (construct == kConstructSelector) {
        // The index the next simple selector will get; the records up to the selector's end then
        // form one contiguous run.
        c.selector_first_simple = c.selector_last_simple = static_cast<uint32_t>(e.simple_selectors.size());
        c.selector_simple_count = 0;
        c.pending_combinator = kFirst;
        c.element = kNoIndex;
    } else if (construct == kConstructDeclarationBlock) {
        // `end` collects the slots whose flag is set, so flags left by an earlier block would leak
        // its values into this set.
        e.area.flags.fill(0);
    }
    return 0;
}

int32_t RuleCompiler::end(uint32_t construct, uint16_t) {
    CompilerState& c = e.compiler;
    switch (construct) {
        case kConstructImport:
            // An import without a media list counts as accepted. A list needs one accepted medium:
            // "print" alone leaves `import_media` at 1 with none accepted and adds no sheet, while
            // "print, screen" adds it.
            if (!e.pending_import.empty() && (c.import_media == 0 || !c.import_no_accepted_medium)) {
                const bool nested = c.current_sheet != kNoIndex;
                e.find_or_add_sheet(e.pending_import, nested, c.current_sheet);
            }
            return 0;
        case kConstructMedia:
            c.media_ignore = false;
            return 0;
        case kConstructSimpleSelector:
            // Appended even inside an ignored @media block; no selector refers to such a record.
            e.simple_selectors.push_back(
                {c.pending_combinator, c.element, c.first_condition, c.condition_count});
            c.selector_simple_count += 1;
            c.selector_last_simple = static_cast<uint32_t>(e.simple_selectors.size() - 1);
            // Descendant is the default for the next simple selector, and `combinator` replaces it
            // for child or adjacent. So "a > b c" is stored as first, child, descendant.
            c.pending_combinator = kDescendant;
            return 0;
        default:
            break;
    }
    if (selector_ignored()) return 0;
    switch (construct) {
        case kConstructSelector: {
            if (c.selector_simple_count == 0) return 0;
            const uint32_t element = c.element;
            uint32_t* head = nullptr;
            // Selectors are chained by the element of their last simple selector, the subject.
            // `kNoElement` lies far above any real count, so a subject without an element name
            // lands in the universal chain.
            if (element == kNoIndex || element >= c.element_count) {
                head = &c.universal_head;
            } else {
                const size_t at = static_cast<size_t>(c.head_base) + element;
                if (e.chain_heads.size() <= at) e.chain_heads.resize(at + 1, kNoIndex);
                head = &e.chain_heads[at];
            }
            SelectorRecord record;
            // The new selector goes to the front of its chain, so a chain runs from the latest
            // selector back to the earliest.
            record.next = *head;
            record.first_simple = c.selector_first_simple;
            record.last_simple = c.selector_last_simple;
            record.simple_count = c.selector_simple_count;
            // The set does not exist yet; this is the index it will get when the block ends. For
            // "h1, h2 { ... }" with 4 sets stored, both selectors record 4, and the block is then
            // stored at 4.
            record.declaration_set = static_cast<uint32_t>(e.declaration_sets.size());
            *head = static_cast<uint32_t>(e.selectors.size());
            e.selectors.push_back(record);
            c.selectors_added += 1;
            return 0;
        }
        case kConstructDeclaration:
            return value({.kind = Event::End});
        case kConstructFunction:
            // Cleared before the event is sent, so the property's stream already sees no open
            // function when it handles the end.
            e.area.function_state = 0;
            return value({.kind = Event::FunctionEnd});
        case kConstructDeclarationBlock: {
            // For a `style` attribute the values stay in the area, where the caller reads them,
            // and no set is stored.
            if (e.area.style_attribute_mode || e.area.ignore_declarations) return 0;
            DeclarationSet set;
            uint32_t counted = 0;
            for (uint32_t s = 0; s < kSlotCount; ++s) {
                if ((e.area.flags[s] & kSlotSet) == 0 || e.area.kinds[s] == kind::none_set) continue;
                ++counted;
                const std::optional<uint32_t> size = value_size(e.area.kinds[s]);
                if (!size) return -1;  // a kind no stream writes: the set is dropped, the parse stops
                Declaration d;
                d.slot = s;
                d.kind = e.area.kinds[s];
                d.flags = e.area.flags[s];
                d.value.resize(*size, 0);
                // The kind decides how many bytes are copied from the slot's offset in the value
                // block. Bytes that would lie past the block's end keep the zero from `resize`.
                for (uint32_t b = 0; b < *size; ++b) {
                    const size_t at = SLOT_OFFSETS[s] + static_cast<size_t>(b);
                    if (at < e.area.block.size()) d.value[b] = e.area.block[at];
                }
                set.declarations.push_back(std::move(d));
            }
            c.slots_in_last_block = counted;
            // Stored even when no slot was set, because the selectors before the block have
            // already recorded this index and the next block must get the following one.
            e.declaration_sets.push_back(std::move(set));
            return 0;
        }
        default:
            return 0;
    }
}

int32_t RuleCompiler::import_url(std::string_view url) {
    // Longer URLs are cut to `kTokenTextSize` bytes, so two that agree up to there name the same
    // sheet.
    e.pending_import.assign(url.substr(0, std::min<size_t>(url.size(), kTokenTextSize)));
    return 0;
}

namespace {
bool accepted_medium(uint32_t code) {
    return code == lex::kMediumAll || code == lex::kMediumHandheld || code == lex::kMediumScreen;
}
}  // namespace

int32_t RuleCompiler::import_medium(uint32_t code, std::string_view) {
    // Rejected media are counted too, which lets `end` tell a missing list from a list with
    // nothing accepted.
    e.compiler.import_media += 1;
    if (accepted_medium(code)) e.compiler.import_no_accepted_medium = false;
    return 0;
}

int32_t RuleCompiler::media_medium(uint32_t code, std::string_view) {
    // The flag is cleared and never set again here, so one accepted medium anywhere in the list is
    // enough.
    if (accepted_medium(code)) e.compiler.media_ignore = false;
    return 0;
}

int32_t RuleCompiler::element(std::string_view name) {
    if (selector_ignored()) return 0;
    CompilerState& c = e.compiler;
    // Conditions reported after this belong to the new simple selector and are appended from here
    // on. The element must therefore be reported before them, even when its name is empty.
    c.first_condition = static_cast<uint32_t>(e.conditions.size());
    c.condition_count = 0;
    if (name.empty()) {
        c.element = kNoElement;
        return 0;
    }
    const size_t before = e.element_names.names.size();
    c.element = rules::intern_name(e.element_names, name);
    // A sheet opened with N names has N heads. The next new name has index N, and the head pushed
    // here sits at `head_base` + N, just where `end` looks for it.
    if (e.element_names.names.size() > before) {
        // A new name gets a chain head in the sheet being compiled.
        e.chain_heads.push_back(kNoIndex);
        c.element_count = static_cast<uint32_t>(e.element_names.names.size());
        c.chain_length = static_cast<uint32_t>(e.chain_heads.size());
    }
    return 0;
}

int32_t RuleCompiler::attribute(std::string_view name, uint8_t op, bool, std::string_view value) {
    if (selector_ignored()) return 0;
    Condition cond;
    cond.kind = kAttributeCondition;
    cond.a = op;
    // Attribute names are not folded, so "Href" and "href" get different indices, unlike element
    // names.
    cond.b = rules::intern_name(e.attribute_names, name);
    cond.c = (op >= 2 && op <= 4) ? e.value_names.get(value) : kNoIndex;
    e.conditions.push_back(cond);
    e.compiler.condition_count += 1;
    return 0;
}

int32_t RuleCompiler::id(std::string_view name) {
    if (selector_ignored()) return 0;
    // Ids, attribute values and `:lang` arguments share `value_names`, so equal strings have equal
    // indices whichever of them came first.
    e.conditions.push_back({kIdCondition, e.value_names.get(name), 0, 0});
    e.compiler.condition_count += 1;
    return 0;
}

int32_t RuleCompiler::pseudo_class(uint32_t code, std::string_view, std::string_view argument) {
    if (selector_ignored()) return 0;
    // The two tests are ranges over the lexer's codes, so they depend on the order of those
    // constants. A code outside both adds no condition and leaves the count alone.
    if (code >= lex::kPseudoLink && code <= lex::kPseudoLang) {
        const uint32_t arg = code == lex::kPseudoLang ? e.value_names.get(argument) : kNoIndex;
        e.conditions.push_back({kPseudoClass, code, arg, 0});
    } else if (code >= lex::kPseudoFirstLine && code <= lex::kPseudoAfter) {
        e.conditions.push_back({kPseudoElement, code, kNoIndex, 0});
    } else {
        return 0;
    }
    e.compiler.condition_count += 1;
    return 0;
}

int32_t RuleCompiler::combinator(uint32_t code, uint16_t) {
    if (selector_ignored()) return 0;
    if (code == lex::kCombinatorAdjacent) e.compiler.pending_combinator = kAdjacent;
    if (code == lex::kCombinatorChild) e.compiler.pending_combinator = kChild;
    return 0;
}

int32_t RuleCompiler::property(std::string_view name) {
    ValueArea& a = e.area;
    if (a.ignore_declarations) return 0;
    a.property = props::code(name);
    a.has_stream = props::has_stream(a.property);
    // Each property starts with fresh stream state, so nothing carries over from the declaration
    // before it. Without a stream, `value` drops whatever follows until the next property.
    a.state = StreamState{};
    if (a.has_stream) return value({.kind = Event::Start});
    return 0;
}

int32_t RuleCompiler::value(const ValueEvent& event) {
    if (e.area.ignore_declarations || !e.area.has_stream) return 0;
    return streams::dispatch_value(e.area, event);
}

int32_t RuleCompiler::number(uint8_t sign, uint8_t value_kind, uint32_t unit, uint32_t integer,
                             uint32_t fraction, uint32_t fraction_digits) {
    ValueEvent ev{.kind = Event::Number};
    // Only a minus sets the third field; a plus sign and no sign give the same number.
    ev.number = {value_kind, unit, sign == kSignMinus ? 1U : 0U, integer, fraction, fraction_digits};
    return value(ev);
}

int32_t RuleCompiler::colour(uint32_t rgb) {
    ValueEvent ev{.kind = Event::Colour};
    // Red is in the lowest byte: 0x00112233 gives red 0x33, green 0x22 and blue 0x11.
    ev.rgb = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
    return value(ev);
}

int32_t RuleCompiler::string(std::string_view text) {
    return value({.kind = Event::String, .text = text});
}

int32_t RuleCompiler::identifier(std::string_view text) {
    // Keywords win over colour names. A word that is neither is still sent as a keyword event,
    // with code 0 and its text, so the stream can judge it.
    const uint32_t code = lex::keyword(text);
    if (code == 0) {
        if (auto named = values::named_colour(text)) {
            ValueEvent ev{.kind = Event::Colour};
            ev.rgb = {named->red, named->green, named->blue};
            ev.text = text;
            return value(ev);
        }
    }
    return value({.kind = Event::Keyword, .text = text, .keyword = code});
}

int32_t RuleCompiler::uri(std::string_view text) {
    return value({.kind = Event::Uri, .text = text});
}

int32_t RuleCompiler::unicode_range(uint32_t start, uint32_t end_code) {
    return value({.kind = Event::Range, .range_start = start, .range_end = end_code});
}

int32_t RuleCompiler::function(uint32_t, uint8_t, std::string_view name) {
    const uint32_t code = lex::keyword(name);
    // Set before the event is sent, so the stream handles the function's opening with the state
    // already in place; `end` clears it again.
    e.area.function_state = code;
    return value({.kind = Event::Function, .text = name, .keyword = code});
}

int32_t RuleCompiler::operator_(uint8_t code) {
    return value({.kind = Event::Operator, .op = code});
}

int32_t RuleCompiler::important() {
    return value({.kind = Event::Important});
}

namespace rules {

// The index is kept instead of a reference to the entry, because imports met during the parse
// append to `sheets` and may move it. Those imports are only registered here, not compiled.
uint32_t compile_sheet(RuleEngine& engine, std::string_view name, std::string_view text) {
    const uint32_t index = engine.find_or_add_sheet(name, false, kNoIndex);
    engine.open_sheet(index);
    RuleCompiler compiler(engine);
    Parser parser;
    parser.open(text, compiler);
    lex::stylesheet(parser);
    engine.close_sheet(index);
    return index;
}

std::vector<uint32_t> sheet_chain(const RuleEngine& engine, uint32_t first) {
    std::vector<uint32_t> order;
    std::vector<bool> seen(engine.sheets.size(), false);
    // `kNoIndex` is beyond any sheet, so the size test also ends the chain. Links 2 to 0 to 1 and
    // back to 0 give the order 2, 0, 1.
    for (uint32_t s = first; s < engine.sheets.size() && !seen[s]; s = engine.sheets[s].next) {
        seen[s] = true;
        order.push_back(s);
    }
    return order;
}

void compile_style_attribute(RuleEngine& engine, std::string_view text) {
    // Must be set before the parse, or the end of the block would store a declaration set that no
    // selector refers to. The results stay in the area until the next block clears the flags, so
    // they must be read before then.
    engine.area.style_attribute_mode = true;
    engine.area.flags.fill(0);
    RuleCompiler compiler(engine);
    Parser parser;
    parser.open(text, compiler);
    lex::declaration_block(parser);
    engine.area.style_attribute_mode = false;
}

}  // namespace rules

}  // namespace folvane::css
