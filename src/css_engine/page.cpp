// Page entry: the sheet registry of a page, reading and parsing its sheets, opening the page in
// the builder and storing its title; and the page loop's work for one HTML or text page.
#include "css_engine/page.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "css/lex.hpp"
#include "css_engine/attrs.hpp"
#include "css_engine/maps.hpp"
#include "css_engine/refusals.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"
#include "link/url.hpp"

namespace folvane::css_engine::engine {

namespace {

// The counter gives eight digits with leading zeros, so 12 becomes 00000012, and up to 2040 bytes
// of the text follow, 2048 in all. The digits keep two <style> elements with the same text from
// sharing a name.
std::string style_sheet_name(uint32_t counter, std::string_view text) {
    std::array<char, 9> digits{};
    for (int i = 7; i >= 0; --i) {
        digits[static_cast<size_t>(i)] = static_cast<char>('0' + counter % 10);
        counter /= 10;
    }
    std::string name(digits.data(), 8);
    name.append(text.substr(0, std::min<size_t>(text.size(), 2040)));
    return name;
}

}  // namespace

// Gives the index of the sheet with this name, making an entry if there is none. Sheets of the
// current page form a chain from engine.current_sheet through next, the latest added first.
uint32_t add_sheet(StyleEngine& engine, std::string_view name_or_text, bool from_style_element) {
    css::RuleEngine& r = engine.rules;
    const std::string name =
        from_style_element ? style_sheet_name(engine.style_counter, name_or_text) : std::string(name_or_text);
    if (!from_style_element && engine.inline_sheet) engine.linked_after_inline = true;
    if (const std::optional<uint32_t> found = r.sheet_lookup.find(name); found && *found < r.sheets.size()) {
        css::SheetEntry& entry = r.sheets[*found];
        // A sheet in use is already on the chain. Linking it again would overwrite its next and
        // could make the chain run in a circle.
        if ((entry.flags & (css::kSheetInUse | css::kSheetFromStyleElement)) != 0) return *found;
        // A sheet known from an earlier page joins this page's chain again and keeps the rules
        // parsed then.
        entry.flags |= css::kSheetInUse;
        entry.next = engine.current_sheet;
        engine.current_sheet = *found;
        return *found;
    }
    const auto index = static_cast<uint32_t>(r.sheets.size());
    css::SheetEntry entry;
    entry.flags = css::kSheetInUse | (from_style_element ? css::kSheetFromStyleElement : 0);
    entry.next = engine.current_sheet;
    entry.universal_head = css::kNoIndex;
    r.sheets.push_back(entry);
    // sheets and sheet_names run in parallel: read_sheets uses one index for both, so they must
    // grow together.
    r.sheet_names.push_back(name);
    r.sheet_lookup.insert(name, index);
    engine.current_sheet = index;
    if (from_style_element) engine.style_counter += 1;
    return index;
}

// Takes every sheet off the page's chain but keeps the entries and their rules, so a sheet shared
// by several pages is parsed once. style_counter is left alone, which keeps <style> names distinct
// from page to page.
void reset_page(StyleEngine& engine) {
    for (css::SheetEntry& s : engine.rules.sheets) {
        s.flags &= ~css::kSheetInUse;
        s.next = css::kNoIndex;
    }
    engine.current_sheet = kNone;
    engine.inline_sheet = false;
    engine.linked_after_inline = false;
    engine.blocks.clear();
    engine.buckets = StyleEngine::empty_buckets();
    engine.handle_bound = 0;
}

namespace {

// The caller must have opened or reopened the sheet first, as parse_sheet and parse_more do; this
// only feeds the text through and closes it.
void parse_into(css::RuleEngine& r, uint32_t index, std::string_view text) {
    css::RuleCompiler compiler(r);
    css::Parser parser;
    parser.open(text, compiler);  // FF FE in front selects 16-bit little-endian characters
    css::lex::stylesheet(parser);
    // Closes the sheet the compiler stands in when the text ends, and falls back to index when
    // that number names no sheet.
    r.close_sheet(r.compiler.current_sheet < r.sheets.size() ? r.compiler.current_sheet : index);
}

}  // namespace

// Returns 1 when there is no text, with the sheet opened but nothing parsed, and 0 after a parse.
// An empty text still counts as text and gives 0.
uint32_t parse_sheet(StyleEngine& engine, uint32_t index, std::optional<std::string_view> text) {
    css::RuleEngine& r = engine.rules;
    r.compiler.top_chain = css::kNoIndex;
    r.open_sheet(index);
    if (!text) return 1;
    parse_into(r, index, *text);
    return 0;
}

// Adds rules to a sheet that was closed before. False means the sheet could not be reopened and
// the text was not parsed.
bool parse_more(StyleEngine& engine, uint32_t index, std::string_view text) {
    css::RuleEngine& r = engine.rules;
    r.compiler.top_chain = css::kNoIndex;
    if (!r.reopen_sheet(index)) return false;
    parse_into(r, index, text);
    return true;
}

namespace {

// The charsets the text supports as page code pages.
bool supported_code_page(uint32_t mib) {
    switch (mib) {
        case builder::mib::shift_jis:
        case builder::mib::euc_jp:
        case builder::mib::euc_kr:
        case builder::mib::utf8:
        case builder::mib::gb18030:
        case builder::mib::gb2312:
        case builder::mib::big5:
        case builder::mib::koi8_r:
        case builder::mib::windows874:
            return true;
        default:
            // The Windows code pages 1250 to 1258 have consecutive numbers, so a range test covers
            // them.
            return mib >= builder::mib::windows1250 && mib <= builder::mib::windows1258;
    }
}

}  // namespace

// home: the code page of a document's text
uint32_t text_code_page(uint32_t mib) {
    // Any other charset, an unknown one included, is treated as windows-1252.
    return supported_code_page(mib) ? mib : builder::mib::windows1252;
}

}  // namespace folvane::css_engine::engine

namespace folvane::css_engine {

// Closes the page before, finds the name entry for key and points the builder at a new page
// record. The key must be listed, and each page can be opened only once.
std::expected<void, builder::BuildError> Converter::open_page(std::string_view key, uint32_t page_code_page) {
    builder::Builder& b = builder;
    // Only a code page still at 0 is filled in, so the first page decides it and later pages leave
    // it as it is.
    if (b.code_page == 0 && (b.options & builder::kCodePageFromFirstPage) != 0) {
        b.code_page = engine::text_code_page(page_code_page);
    }
    // This comes before the positions below are taken, as they depend on the pages and text
    // present once the earlier page is closed.
    builder::close_page(b);
    FOLVANE_TRY_ASSIGN(const auto found, builder::page_key(b, key));
    if (!found) return std::unexpected(builder::BuildError::PageNotListed);
    const uint32_t index = found->index;
    b.current_page = index;
    builder::NameEntry& entry = b.name_entries[index];
    // The target doubles as the mark of an opened page: it stays kNone until the record position
    // is stored in it.
    if (entry.target != builder::kNone) return std::unexpected(builder::BuildError::PageOpenedBefore);
    b.opened_page = index;
    // The byte position the next page record will have: with two records present it is twice the
    // record size.
    const auto position = static_cast<uint32_t>(b.pages.size() * builder::kPageRecordSize);
    entry.target = position;
    b.page_depth = entry.depth;
    // A pending title serves one page only, so it is cleared once handed over. A title found in
    // the page itself can still replace it in title_length.
    if (b.pending_title != builder::kNone) {
        b.page_title = b.pending_title;
        b.pending_title = builder::kNone;
    }
    b.page_record_position = position;
    b.open_page_record = position;
    // The page's text begins where the text written so far ends.
    b.page_start = static_cast<uint32_t>(b.text.size());
    return {};
}

}  // namespace folvane::css_engine

namespace folvane::css_engine::engine {

namespace {

using base::Refusal;

// read_sheets puts this in held_refusal and does not return it, so the page is still converted
// before the document ends.
const Refusal kSheetOverHttp(
    "FUN_100102b0", "a linked sheet over http: the fetch of the session (and session +0x24) is not ported");
const Refusal kSheetOtherScheme(
    "FUN_100105f0",
    "a linked sheet url of a kind other than file or http (zAdozA://DS: FUN_1000fe10 not ported)");
const Refusal kSheetUnreadable("FUN_1000ff80",
                               "a sheet opened by DAT_10132148 +8 but not readable to its end");

// Whether a <link> or <style> applies to the screen: no type or text/css, no medium or one of
// the media the rule store accepts, the value compared whole.
bool for_screen(const dom::Node& n) {
    std::optional<std::string_view> type;
    std::optional<std::string_view> media;
    for (const dom::Attribute& a : n.attributes()) {
        // Of repeated attributes the first one counts.
        if (a.code == dom::attribute::type && !type) type = a.value;
        if (a.code == dom::attribute::media && !media) media = a.value;
    }
    // A missing type passes, but an empty one does not, as it differs from text/css. In the same
    // way a media list such as "screen, print" matches none of the accepted values.
    if (type && !base::ascii::iequal(*type, "text/css")) return false;
    if (media && !base::ascii::iequal(*media, "all") && !base::ascii::iequal(*media, "handheld") &&
        !base::ascii::iequal(*media, "screen"))
        return false;
    return true;
}

// Returns the first match, or null if the element lacks the attribute. The pointer leads into the
// node, so it must not outlive the tree.
const dom::PackedText* attribute_value(const dom::Node& n, uint32_t code) {
    for (const dom::Attribute& a : n.attributes()) {
        if (a.code == code) return &a.value;
    }
    return nullptr;
}

// The elements of a preset root that carry the given element code, in document order.
std::vector<dom::NodeIndex> elements_under(const dom::Tree& tree, dom::NodeIndex root, uint32_t code) {
    std::vector<dom::NodeIndex> out;
    // A root index outside the tree gives an empty list, so a page without such a root needs no
    // check by the caller.
    if (root >= tree.nodes.size()) return out;
    // An explicit stack replaces recursion, so deeply nested markup does not use up the call
    // stack.
    std::vector<dom::NodeIndex> stack{root};
    while (!stack.empty()) {
        const dom::NodeIndex i = stack.back();
        stack.pop_back();
        const dom::Node& n = tree.nodes[i];
        if (i != root && n.is_element() && n.element == code) out.push_back(i);
        std::vector<dom::NodeIndex> kids;
        for (dom::NodeIndex k = n.first_child; k != dom::NONE && k < tree.nodes.size();
             k = tree.nodes[k].next_sibling)
            kids.push_back(k);
        // Children go on in reverse so that the first is taken off first: with children A and B, A
        // and all below it come before B.
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

// The page's title text: the bytes of 8-bit text and the characters below U+10000 of wide text.
void collect_title(css_engine::Converter& c, const dom::Tree& tree) {
    // Set to zero before the root is checked, so a page without a title does not keep the count of
    // the page before. The units in c.title themselves are not cleared.
    c.title_count = 0;
    if (tree.title_root >= tree.nodes.size()) return;
    std::vector<dom::NodeIndex> stack{tree.title_root};
    std::vector<dom::NodeIndex> texts;
    while (!stack.empty()) {
        const dom::NodeIndex i = stack.back();
        stack.pop_back();
        const dom::Node& n = tree.nodes[i];
        if (!n.is_element()) texts.push_back(i);
        std::vector<dom::NodeIndex> kids;
        for (dom::NodeIndex k = n.first_child; k != dom::NONE && k < tree.nodes.size();
             k = tree.nodes[k].next_sibling)
            kids.push_back(k);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    auto put = [&](uint32_t u) {
        // Units beyond the buffer are dropped, which cuts a long title at kTitleUnits.
        if (c.title_count < css_engine::kTitleUnits) c.title[c.title_count++] = static_cast<uint16_t>(u);
    };
    for (const dom::NodeIndex t : texts) {
        const dom::Node& n = tree.nodes[t];
        if (n.kind == dom::NodeKind::Text) {
            // The cast keeps a byte such as 0xE9 as 0x00E9; a signed char would be extended to
            // 0xFFE9.
            for (const char ch : n.text()) put(static_cast<uint8_t>(ch));
        } else {
            for (const char32_t ch : n.wide()) {
                if (ch < 0x10000) put(ch);
            }
        }
    }
    // The largest count over all pages so far, which page_title uses as the capacity. It is
    // therefore at least the current title_count.
    c.largest_title = std::max(c.largest_title, c.title_count);
}

// The text of a <style> element: one 8-bit text node, or none at all.
std::expected<std::string_view, Refusal> style_text(const dom::Tree& tree, dom::NodeIndex style) {
    const dom::Node& n = tree.nodes[style];
    // An empty <style> gives empty text and not a refusal, so it can still become the page's
    // sheet.
    if (n.first_child == dom::NONE) return std::string_view{};
    const dom::Node& t = tree.nodes.at(n.first_child);
    if (t.kind != dom::NodeKind::Text || t.next_sibling != dom::NONE) {
        return std::unexpected(
            Refusal("FUN_10074790", "a <style> whose text is wide or spread over several nodes"));
    }
    return std::string_view(t.text());
}

}  // namespace

// Works in three steps: register the built-in and linked sheets, parse those not parsed yet, then
// parse the <style> elements. Problems with fetching a linked sheet go to c.held_refusal and the
// reading goes on; other refusals are returned at once.
std::expected<void, Refusal> read_sheets(css_engine::Converter& c, const dom::Tree& tree,
                                         std::string_view url) {
    css_engine::engine::StyleEngine& e = c.styles;
    css_engine::engine::reset_page(e);
    // The built-in sheet is registered first and so ends up last on the page's chain, behind every
    // linked and page sheet.
    std::vector<uint32_t> registered{
        css_engine::engine::add_sheet(e, css_engine::engine::kHtml40Name, false)};
    for (const dom::NodeIndex l : elements_under(tree, tree.link_root, dom::element::link)) {
        const dom::Node& n = tree.nodes[l];
        const dom::PackedText* rel = attribute_value(n, dom::attribute::rel);
        // The rel value is compared whole, so "alternate stylesheet" is passed over.
        if (rel == nullptr || !base::ascii::iequal(*rel, "stylesheet") || !for_screen(n)) continue;
        const dom::PackedText* href = attribute_value(n, dom::attribute::href);
        if (href == nullptr) continue;
        if (href->size() > builder::kAttributeReadBytes)
            return std::unexpected(
                Refusal("FUN_10069de0", "an href over 0x800 bytes, read by tree slot +0x64 into 0x800"));
        // The resolved url becomes the sheet's name, so pages that link one file by different
        // relative paths share a single entry.
        auto resolved = link::resolve(url, link::clean(*href));
        // A url too long to resolve ends the reading of the page's links; the page converts.
        if (!resolved && resolved.error() == link::UrlError::ResultTooLong) break;
        if (!resolved) return std::unexpected(Refusal(std::to_underlying(resolved.error())));
        const uint32_t index = css_engine::engine::add_sheet(e, resolved->url, false);
        // add_sheet returns the same index for a sheet linked twice, and it is listed once.
        if (std::find(registered.begin(), registered.end(), index) == registered.end())
            registered.push_back(index);
    }
    for (const uint32_t index : registered) {
        const css::SheetEntry& entry = e.rules.sheets[index];
        // Sheets parsed for an earlier page already have their rules and are not read again.
        if ((entry.flags & css::kSheetParsed) != 0) continue;
        // The name is copied because a parse can append sheets and move the stored names.
        const std::string name = e.rules.sheet_names[index];
        if (name == css_engine::engine::kHtml40Name) {
            css_engine::engine::parse_sheet(e, index, css_engine::engine::html40_css());
            continue;
        }
        // After the first held refusal no further linked sheet is read, so the first reason is the
        // one reported.
        if (c.held_refusal) continue;
        const uint32_t scheme = link::scheme_index(name).code;
        if (scheme == link::kSchemeHttp || scheme == link::kSchemeHttps) {
            c.held_refusal = kSheetOverHttp;
            continue;
        }
        if (scheme != link::kSchemeFile) {
            c.held_refusal = kSheetOtherScheme;
            continue;
        }
        auto bytes = read_linked_sheet(name);
        if (!bytes) {
            c.held_refusal = bytes.error();
            continue;
        }
        // A sheet that cannot be opened is ignored without a refusal. It stays unparsed, so a
        // later page that links it tries again.
        if (!*bytes) continue;
        // Taken before the parse, because a sheet list that has grown afterwards shows that an
        // @import added one.
        const size_t sheets_before = e.rules.sheets.size();
        const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
        if (css_engine::engine::parse_sheet(e, index, text) != 0) {
            return std::unexpected(Refusal("FUN_1000a7b0",
                                           "a linked sheet whose analysis fails: the answer of zAdozA.exe to "
                                           "0x5120007 is not established"));
        }
        if (e.rules.sheets.size() != sheets_before) {
            return std::unexpected(Refusal("FUN_10078dd0",
                                           "an @import in a linked sheet: its url is resolved against a base "
                                           "resolve_url (rules) does not port"));
        }
    }
    // The later <style> elements of a page add their rules to the sheet of the first one. Each
    // element's text is parsed by itself: a block or comment left open ends with its element.
    std::optional<uint32_t> page_sheet;
    for (const dom::NodeIndex s : elements_under(tree, tree.style_root, dom::element::style)) {
        if (!for_screen(tree.nodes[s])) continue;
        FOLVANE_TRY_ASSIGN(auto t, style_text(tree, s));
        if (!page_sheet) {
            // The first <style> that applies to the screen gives the sheet its name; later ones do
            // not change it.
            page_sheet = css_engine::engine::add_sheet(e, t, true);
            e.inline_sheet = true;
            css_engine::engine::parse_sheet(e, *page_sheet, t);
        } else if (!css_engine::engine::parse_more(e, *page_sheet, t)) {
            throw base::InternalDefect("a sheet was opened between the <style> elements of a page");
        }
    }
    return {};
}

// A url that is no local file and a file that cannot be read both give nullopt. Unlike
// read_linked_sheet, this never returns a refusal.
std::expected<std::optional<std::vector<uint8_t>>, Refusal> read_linked_file(std::string_view url) {
    // The decoded bytes name the file: a name that is not UTF-8 is still this file's name.
    const std::optional<std::string> path = link::local_file_path(url);
    if (!path) return std::nullopt;
    auto bytes = base::paths::read_file(*path);
    if (!bytes) return std::nullopt;
    return std::optional<std::vector<uint8_t>>(std::move(*bytes));
}

// Three results are possible: the bytes, nullopt for a url that is not local or a file that does
// not open, and a refusal for a file that opens but cannot be read through.
std::expected<std::optional<std::vector<uint8_t>>, Refusal> read_linked_sheet(std::string_view url) {
    const std::optional<std::string> path = link::local_file_path(url);
    if (!path) return std::nullopt;
    auto bytes = base::paths::read_file(*path);
    if (bytes) return std::optional<std::vector<uint8_t>>(std::move(*bytes));
    // A sheet that opens (its first bytes, none, can be read) failed in the reading.
    if (base::paths::read_file_head(*path, 0)) return std::unexpected(kSheetUnreadable);
    return std::nullopt;
}

// Appends a title to the pool and points b.page_title at it, returning 0, or returns -1 with
// nothing written. A length of 0 asks for the title to be measured up to its first zero unit.
int32_t title_length(css_engine::builder::Builder& b, std::span<const uint16_t> units, uint32_t capacity,
                     uint32_t length) {
    // Held to the span's size so that the search for the zero stays inside the buffer.
    capacity = std::min<uint32_t>(capacity, static_cast<uint32_t>(units.size()));
    if (length == 0) {
        if (capacity == 0) return -1;
        const auto zero = std::find(units.begin(), units.begin() + capacity, uint16_t{0});
        if (zero == units.begin() + capacity) return -1;
        length = static_cast<uint32_t>(zero - units.begin());
        // An empty title succeeds but leaves b.page_title alone, so a title handed over by
        // open_page stays in force.
        if (length == 0) return 0;
    }
    if (length > capacity) return -1;
    // The offset is taken before the bytes are added. They are a 16-bit count and then the units,
    // low byte first: "Hi" is stored as 02 00 48 00 69 00.
    b.page_title = static_cast<uint32_t>(b.title_pool.size());
    b.title_pool.push_back(static_cast<uint8_t>(length));
    b.title_pool.push_back(static_cast<uint8_t>(length >> 8));
    for (uint32_t i = 0; i < length; ++i) {
        b.title_pool.push_back(static_cast<uint8_t>(units[i]));
        b.title_pool.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
    return 0;
}

std::expected<void, Refusal> page_title(css_engine::Converter& c) {
    const uint32_t capacity = std::min<uint32_t>(c.largest_title, css_engine::kTitleUnits);
    // With a title_count of 0, -1 only means that no zero unit was found among the units in reach.
    // The page then keeps the title it has, so this is no refusal.
    if (title_length(c.builder, c.title, capacity, c.title_count) == -1 && c.title_count != 0) {
        return std::unexpected(
            Refusal("FUN_1001d840", "a title longer than the units of conv+0xb8 ever written"));
    }
    return {};
}

// Two answers get a refusal of their own; the rest pass on their numeric value as the code.
Refusal open_page_refusal(css_engine::builder::BuildError answer) {
    using css_engine::builder::BuildError;
    if (answer == BuildError::NotEstablished)
        return Refusal("FUN_10018b70", "a NULL alias different from the name");
    if (answer == BuildError::PatternOutsideSubset) return css_engine::cells::refusal::kLinkPattern;
    return Refusal(std::to_underlying(answer));
}

// Takes one page from its tree to builder text: title units, sheets, cascade, page record, stored
// title, image maps and then the text walk. Each step relies on those before it.
std::expected<void, Refusal> prescan_page(css_engine::Converter& c, const dom::Tree& tree,
                                          std::string_view url) {
    if (link::scheme_index(url).code != link::kSchemeFile) {
        return std::unexpected(Refusal("FUN_100105f0", "a page name other than a file URL"));
    }
    // Cleared for each page, since read_sheets skips linked sheets while a refusal is held.
    c.held_refusal.reset();
    collect_title(c, tree);
    // The steps run in a lambda so that an early exit from one of them still reaches the check of
    // held_refusal below.
    auto outcome = [&]() -> std::expected<void, Refusal> {
        FOLVANE_TRY(read_sheets(c, tree, url));
        // Holds one slot per tree node, so styles are found by node index.
        css_engine::engine::NodeStyles styles(tree.nodes.size());
        const dom::NodeIndex last = css_engine::engine::cascade_end(c.styles, tree.nodes, tree.body_root);
        FOLVANE_TRY(css_engine::engine::style_cascade(c.styles, styles, tree.nodes, tree.body_root, last));
        // The page is opened only after sheets and cascade have succeeded, so a refusal there
        // leaves its name entry unopened.
        FOLVANE_TRY_MAP(c.open_page(url, tree.charset_mib), open_page_refusal);
        // Must follow open_page, which sets b.page_title from a pending title and would otherwise
        // overwrite the page's own.
        FOLVANE_TRY(page_title(c));
        // The walk state lives in the converter and outlasts a page. Without this reset, a page
        // that ended inside a list or table would pass its depth and saved states to the next.
        css_engine::WalkState& w = c.walk;
        // The page starts as if a line feed had just been written.
        w.previous = 0x0A;
        w.last = 0;
        w.pre_depth = 0;
        w.column = 0;
        w.transform = css_engine::Transform::None;
        w.text_flags = 0;
        w.list_depth = 0;
        w.list_item = 0;
        w.list_flags = 0;
        w.list_saves.clear();
        w.table_depth = 0;
        w.table_saves.clear();
        // The page key is both the base the page's links resolve against and the key a link to
        // the page itself has.
        const auto key = link::normalise_file_name(url);
        css_engine::builder::PageAddress address;
        // If the url gives no key, the address keeps its default value and the page goes on.
        if (key) address = {*key, *key};
        FOLVANE_TRY(css_engine::builder::image_maps(c.builder, tree.nodes, tree.map_root, address));
        return text::node_text(c, tree, styles, tree.body_root, (tree.flags & dom::FLAG_ID_SEEN) != 0,
                               address);
    }();
    // A refusal held back while the sheets were read ends the document after the page.
    if (c.held_refusal) return std::unexpected(*c.held_refusal);
    // Reached only when nothing was held back; a held refusal takes precedence even over one
    // returned by the steps above.
    return outcome;
}

}  // namespace folvane::css_engine::engine
