/*
 * Turns the option elements of one document node in a parsed list into a ListOptions.
 * Resolver::run calls one step per group of options; a step looks its rows up in SCHEMA by path,
 * finds the elements in the tree and stores the values, or their bits, in m_out. Input that cannot
 * be taken does not stop the run: it adds a line to m_out.reported and the next option is read.
 * The steps share the tree and m_out alone and do not read each other's results, so their order
 * decides just the order of the reported lines.
 */
#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "crawl/links.hpp"
#include "format/mib.hpp"
#include "ixl/options.hpp"
#include "ixl/schema.hpp"

namespace folvane::ixl {
namespace {

using xml::NodeId;
using xml::NodeKind;
using xml::Tree;

// Reported lines start with this shorter path, while the SCHEMA paths have "LinkOptions/" in front
// of it. specification() uses it for both, so a change here must fit the rows too.
constexpr std::string_view kSpecification = "ExternalDocuments/Specification";

// Keeps a reference to the tree, which must outlive it, and serves a single run(), because run()
// moves m_out away.
class Resolver {
  public:
    Resolver(const Tree& tree, NodeId document) : m_tree(tree), m_document(document) {}

    ListOptions run();

  private:
    // Lines are kept in the order of the calls and a repeated one is not dropped.
    void report(std::string text) { m_out.reported.push_back(std::move(text)); }

    std::optional<NodeId> group(const Row& r) const { return m_tree.child(m_document, r.group()); }
    // An absent group and an absent element give the same nullopt, which the readers below take as
    // "use the default" and do not report.
    std::optional<NodeId> option_element(const Row& r) const {
        const auto g = group(r);
        if (!g) return std::nullopt;
        return m_tree.child(*g, r.element());
    }
    // A missing attribute reads like an empty one. Neither is a valid number or a name in the enum
    // rows read here, so an element that is present without a value gets reported, unlike an
    // absent element.
    std::string value_attribute(NodeId element) const {
        const xml::Attribute* a = m_tree.attribute(element, "value");
        return a ? a->value : std::string();
    }

    // The index of the value of an enum option found at `element` (or its default when absent).
    uint32_t enum_value(const Row& r, std::optional<NodeId> element, std::string_view reported_path) {
        // The result is a position in r.values, so callers that compare it with 0, 1 or 2 depend
        // on the order of the value arrays in the schema.
        if (!element) return default_index(r);
        const std::string value = value_attribute(*element);
        for (size_t k = 0; k < r.values.size(); ++k) {
            if (r.values[k].name != value) continue;
            // An unsupported value is reported but still taken: "IgnoreBDP" for BackgroundColors
            // returns 3, not the 0 of its default "keep".
            if (r.values[k].support == Support::Unsupported)
                report(fmt::format("{}: {}", reported_path, value));
            return static_cast<uint32_t>(k);
        }
        // Names match exactly, case included, so "Yes" ends here and the option falls back to its
        // default.
        report(fmt::format("{}: {}", reported_path, value));
        return default_index(r);
    }
    uint32_t enum_option(std::string_view path) {
        const Row& r = row(path);
        return enum_value(r, option_element(r), r.path);
    }
    // Works for no/yes and exclude/include rows alike, since both put the negative name at
    // position 0. An absent element gives the default, so BitDepth16, whose default is "include",
    // counts as yes.
    bool yes(std::string_view path) { return enum_option(path) != 0; }

    // Reads a decimal number with optional white space around it and one optional plus sign. Text
    // that is no such number, or does not fit 32 bits, is reported and replaced by the default; a
    // number that is merely above the row's bound is lowered to it without a report.
    uint32_t integer_option(std::string_view path) {
        const Row& r = row(path);
        const auto element = option_element(r);
        if (!element) return integer_default(r);
        const std::string written = value_attribute(*element);
        std::string_view v = base::utf8::trim_white_space(written);
        // A single sign is dropped: "+12" reads as 12, but "++12" fails at the second plus and
        // "-1" at the minus.
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        uint64_t n = 0;
        // The loop below would accept an empty text as 0, so emptiness is ruled out first.
        bool ok = !v.empty();
        for (char c : v) {
            if (!base::ascii::is_digit(c)) {
                ok = false;
                break;
            }
            n = n * 10 + static_cast<uint64_t>(c - '0');
            // Checked after each digit, so n is at most 4294967295 before the next multiplication
            // and cannot wrap its 64 bits however long the text is. 4294967296 is refused here
            // rather than clamped.
            if (n > 0xFFFFFFFFull) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            report(fmt::format("{}: {}", r.path, written));
            return integer_default(r);
        }
        // TabStopWidth has the bound 80, so "200" becomes 80. A row whose bound is 0 would come
        // out as 0 whatever was written, so a row read here needs a real bound.
        return static_cast<uint32_t>(std::min<uint64_t>(n, r.upper_bound));
    }

    // Text between the tags, such as the line breaks and indentation of the list, is passed over;
    // the order of the elements is kept.
    std::vector<NodeId> child_elements(NodeId parent) const {
        std::vector<NodeId> out;
        for (NodeId c : m_tree.at(parent).children)
            if (m_tree.at(c).kind == NodeKind::Element) out.push_back(c);
        return out;
    }

    // The concatenated text children of an element, and whether the file wrote them plainly (no
    // reference or markup of any kind between the tags).
    std::pair<std::string, bool> element_text(NodeId element) const {
        std::string text;
        // Starts true, so an element without children yields an empty text that counts as plain.
        // One child that is not plain text makes the whole element not plain.
        bool plain = true;
        for (NodeId c : m_tree.at(element).children) {
            const xml::Node& n = m_tree.at(c);
            if (n.kind == NodeKind::Text) {
                text += n.text;
                plain = plain && n.plain;
            } else {
                // The text inside a nested element is not collected; the false flag is what tells
                // the caller that something was left out.
                plain = false;
            }
        }
        return {std::move(text), plain};
    }

    void tables();
    void colours();
    void margins();
    void text_options();
    void images();
    void targets();
    void links();
    void link_items();
    void external_documents();
    void specification(NodeId spec);
    void messages();
    void bookmarks();
    void charset();
    void fixed_groups();

    const Tree& m_tree;
    NodeId m_document;
    ListOptions m_out;
};

// The four rows whose "yes" is unsupported still set their bit here; enum_value has added the
// report by then.
void Resolver::tables() {
    constexpr std::pair<std::string_view, uint32_t> kRows[] = {
        {"TableOptions/IgnoreTables", table_bit::kIgnoreTables},
        {"TableOptions/AddSeparators", table_bit::kAddSeparators},
        {"TableOptions/UseMinimumDepth", table_bit::kUseMinimumDepth},
        {"TableOptions/UseMaximumBottomReach", table_bit::kUseMaximumBottomReach},
        {"TableOptions/UnfoldFullPageTables", table_bit::kUnfoldFullPageTables},
        {"TableOptions/IgnorePixelWidths", table_bit::kIgnorePixelWidths},
    };
    for (const auto& [path, bit] : kRows)
        if (yes(path)) m_out.table_flags |= bit;
}

// For BackgroundColors, IgnoreBDP (position 3) is reported and sets no bit. For TextColors,
// IgnoreBody and IgnoreBDP set none either, and without a report, so both act as keep.
void Resolver::colours() {
    // keep, ignore, IgnoreBody, IgnoreBDP
    switch (enum_option("ColorOptions/BackgroundColors")) {
        case 1:
            m_out.colour_flags |= colour_bit::kBackgroundIgnored;
            break;
        case 2:
            m_out.colour_flags |= colour_bit::kBodyBackgroundIgnored;
            break;
        default:
            break;
    }
    if (enum_option("ColorOptions/TextColors") == 1) m_out.colour_flags |= colour_bit::kTextIgnored;
}

void Resolver::margins() {
    // Indexed directly by the position in kKeepIgnore, without a range check. A value added to
    // that array needs an entry here, or the lookup reads past the end.
    constexpr uint32_t kWords[] = {0, box_bit::kIgnore, box_bit::kIgnoreBody,
                                   box_bit::kIgnoreBodyDivP};  // keep, ignore, IgnoreBody, IgnoreBDP
    m_out.margins = kWords[enum_option("MarginOptions/LeftRightMargins")];
    m_out.padding = kWords[enum_option("MarginOptions/LeftRightPadding")];
}

void Resolver::text_options() {
    uint8_t flags = 0;
    if (yes("TextOptions/PreUseMonospaceFont")) flags |= text_bit::kPreUseMonospaceFont;
    // Position 0, KeepAll, sets no bit; RemoveAll and KeepIfSpaceTab exclude each other, so at
    // most one of the two bits is set.
    switch (enum_option("TextOptions/PreSingleLineBreaks")) {
        case 1:
            flags |= text_bit::kPreRemoveAll;
            break;
        case 2:
            flags |= text_bit::kPreKeepIfSpaceTab;
            break;
        default:
            break;
    }
    if (yes("TextOptions/ProcessLineBreaks")) flags |= text_bit::kProcessLineBreaks;
    if (yes("TextOptions/ConvertSingleLineBreaks")) flags |= text_bit::kConvertSingleLineBreaks;
    if (yes("TextOptions/Preformatted")) flags |= text_bit::kPreformatted;
    if (yes("TextOptions/UseMonospaceFont")) flags |= text_bit::kUseMonospaceFont;
    m_out.text_flags = flags;
    m_out.tab_stop_width = integer_option("TextOptions/TabStopWidth");
    m_out.monospace_font_size = integer_option("TextOptions/MonospaceFontSize");
}

// Builds two words: a switch that is on puts its bit in image_flags, one that is off puts it in
// image_flags_off. With no ImageOptions group the defaults decide, so Dither lands in the first
// word and BitDepth1 in the second.
void Resolver::images() {
    uint32_t on = 0;
    uint32_t off = 0;
    const auto set = [&](bool is_on, uint32_t bit) { (is_on ? on : off) |= bit; };
    set(enum_option("ImageOptions/AltText") == 1, image_bit::kAltText);
    set(enum_option("ImageOptions/Images") == 0, image_bit::kExcluded);
    set(yes("ImageOptions/ResizeLargeImages"), image_bit::kResizeLargeImages);
    set(yes("ImageOptions/ImproveContrast"), image_bit::kImproveContrast);
    set(yes("ImageOptions/Dither"), image_bit::kDither);
    set(yes("ImageOptions/Compress"), image_bit::kCompress);
    // The order matters, since the position gives the shift: BitDepth8 is at 3 and becomes
    // kBitDepth1 << 3. The image_bit constants for the depths have to be consecutive bits in this
    // order.
    constexpr std::string_view kDepths[] = {"ImageOptions/BitDepth1", "ImageOptions/BitDepth2",
                                            "ImageOptions/BitDepth4", "ImageOptions/BitDepth8",
                                            "ImageOptions/BitDepth16"};
    for (size_t k = 0; k < std::size(kDepths); ++k) set(yes(kDepths[k]), image_bit::kBitDepth1 << k);
    // A number field and not a switch, so it goes into the on word alone. "20" is at position 5 of
    // kLossy and is stored as 5 << kLossyShift.
    on |= enum_option("ImageOptions/LossyLevel") << image_bit::kLossyShift;
    m_out.image_flags = on;
    m_out.image_flags_off = off;
    m_out.image_max_width = integer_option("ImageOptions/MaximumWidth");
    m_out.image_max_height = integer_option("ImageOptions/MaximumHeight");
}

// Export sets its bit for "all" alone; "ByFile" is reported and leaves it clear. Lookup sets its
// bit for ByName, which is also the default, so a document without a Targets group has
// kLookupByName set. GenerateMapFile is read just so that a "yes" is reported.
void Resolver::targets() {
    uint32_t flags = 0;
    if (enum_option("Targets/Export") == 1) flags |= target_bit::kExportAll;
    if (enum_option("Targets/Lookup") == 0) flags |= target_bit::kLookupByName;
    m_out.target_flags = flags;
    (void)enum_option("Targets/GenerateMapFile");
}

// MaximumDepth is read for its report alone and its number is dropped, whereas MaximumOffsiteDepth
// is stored.
void Resolver::links() {
    uint32_t flags = 0;
    if (yes("LinkOptions/FollowOffsite")) flags |= link_bit::kFollowOffsite;
    if (yes("LinkOptions/SubDirOnly")) flags |= link_bit::kSubDirOnly;
    if (yes("LinkOptions/UnresolvedDetail")) flags |= link_bit::kUnresolvedDetail;
    if (yes("LinkOptions/UnresolvedWebLink")) flags |= link_bit::kUnresolvedWebLink;
    m_out.link_flags = flags;
    (void)integer_option("LinkOptions/MaximumDepth");
    m_out.max_offsite_depth = integer_option("LinkOptions/MaximumOffsiteDepth");
}

// Checks the tags inside Exclude and Include without storing a pattern. Exclude accepts Pattern
// items; Include accepts none, so an element of whatever name is reported there. Several wrong
// items in one of them still give one line.
void Resolver::link_items() {
    const auto link_options = m_tree.child(m_document, "LinkOptions");
    if (!link_options) return;
    if (const auto exclude = m_tree.child(*link_options, "Exclude")) {
        const auto items = child_elements(*exclude);
        if (std::any_of(items.begin(), items.end(), [&](NodeId c) { return m_tree.at(c).name != "Pattern"; }))
            report("LinkOptions/Exclude: an item whose tag is not read");
    }
    if (const auto include = m_tree.child(*link_options, "Include")) {
        if (!child_elements(*include).empty()) report("LinkOptions/Include: an item whose tag is not read");
    }
}

// Items with another tag give one line between them and are passed over; the Specification items
// are then resolved in the order of the list.
void Resolver::external_documents() {
    const auto link_options = m_tree.child(m_document, "LinkOptions");
    if (!link_options) return;
    const auto externals = m_tree.child(*link_options, "ExternalDocuments");
    if (!externals) return;
    const auto items = child_elements(*externals);
    if (std::any_of(items.begin(), items.end(),
                    [&](NodeId c) { return m_tree.at(c).name != "Specification"; }))
        report("LinkOptions/ExternalDocuments: an item whose tag is not read");
    for (NodeId item : items)
        if (m_tree.at(item).name == "Specification") specification(item);
}

// Adds one ExternalSpec to m_out for its element, even when values in it were reported or items
// are absent. Absent text items become empty strings, and absent KeepPrefix and Lookup take their
// schema defaults, "no" and "ByName".
void Resolver::specification(NodeId spec) {
    constexpr std::string_view kItems[] = {"Path", "Prefix", "MapFile", "KeepPrefix", "Lookup"};
    const auto items = child_elements(spec);
    if (std::any_of(items.begin(), items.end(), [&](NodeId c) {
            return std::find(std::begin(kItems), std::end(kItems), m_tree.at(c).name) == std::end(kItems);
        }))
        report(fmt::format("{}: an item whose tag is not read", kSpecification));

    // The first item of the name; a second one is reported.
    const auto item = [&](std::string_view name) -> std::optional<NodeId> {
        std::optional<NodeId> first;
        // A flag and not a report inside the loop, so an item given three times still makes one
        // line.
        bool twice = false;
        for (NodeId c : items) {
            if (m_tree.at(c).name != name) continue;
            if (first)
                twice = true;
            else
                first = c;
        }
        if (twice) report(fmt::format("{}/{}: given twice", kSpecification, name));
        return first;
    };
    const auto enum_item = [&](std::string_view name) {
        const Row& r = row(fmt::format("LinkOptions/{}/{}", kSpecification, name));
        // item(name) is evaluated before enum_value starts, so a "given twice" line comes ahead of
        // a line about the value itself.
        return enum_value(r, item(name), fmt::format("{}/{}", kSpecification, name));
    };
    const auto text_item = [&](std::string_view name) -> std::string {
        const auto element = item(name);
        if (!element) return {};
        // Text with markup, non-ASCII bytes or outer white space is reported but still returned as
        // collected, not trimmed, so out holds it with its spaces.
        auto [text, plain] = element_text(*element);
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
        const bool trimmed = base::utf8::trim_white_space(text).size() == text.size();
        if (!plain || !ascii || !trimmed) report(fmt::format("{}/{}: {}", kSpecification, name, text));
        return text;
    };
    ExternalSpec out;
    out.keep_prefix = enum_item("KeepPrefix") == 1;
    // The position in kItemLookup is cast straight to the enum, so ByName, ByID and ByOffset must
    // stand there in the order of the enumerators of Lookup.
    out.lookup = static_cast<link::externals::Lookup>(enum_item("Lookup"));
    out.document.path = text_item("Path");
    out.document.prefix = text_item("Prefix");
    out.map_file = text_item("MapFile");
    m_out.external_documents.push_back(std::move(out));
}

// "\n" is a line feed; a backslash before any other character stands for that character; a
// backslash at the very end stays.
std::string unescape_message(std::string_view text) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        // The second test keeps the read of the following character inside the text and is what
        // leaves a final backslash as it is.
        if (text[k] != '\\' || k + 1 == text.size()) {
            out += text[k];
            continue;
        }
        // Steps onto the escaped character so that the loop does not look at it again. Two
        // backslashes followed by n therefore give one backslash and the letter n, not a line
        // feed.
        ++k;
        out += text[k] == 'n' ? '\n' : text[k];
    }
    return out;
}

// Stores the text of each known message at the position of its name in kMessageNames. A message
// that is refused is reported and its slot in m_out.messages keeps what it had; if a name comes
// twice, the later text that is not empty wins.
void Resolver::messages() {
    const auto group_element = m_tree.child(m_document, "Messages");
    if (!group_element) return;
    for (NodeId element : child_elements(*group_element)) {
        const std::string& name = m_tree.at(element).name;
        const auto field = std::find(kMessageNames.begin(), kMessageNames.end(), name);
        if (field == kMessageNames.end()) {
            report(fmt::format("Messages/{}", name));
            continue;
        }
        if (!child_elements(element).empty()) {
            report(fmt::format("Messages/{}: an element child", name));
            continue;
        }
        auto [text, plain] = element_text(element);
        // The check runs on the text before unescaping, so a message may end in a line feed when
        // it is written as a backslash and n, while a real line break or space at either end is
        // refused. A text of nothing but spaces is refused here too and does not count as empty.
        if (!plain || base::utf8::trim_white_space(text).size() != text.size()) {
            report(fmt::format("Messages/{}: {}", name, text));
            continue;
        }
        if (text.empty()) continue;
        m_out.messages[static_cast<size_t>(field - kMessageNames.begin())] = unescape_message(text);
    }
}

// Takes two switches from the single Document item. The other known fields are checked for their
// name and for repetition, but their values are not looked at here. An absent or empty Bookmarks
// group leaves m_out as it is.
void Resolver::bookmarks() {
    const auto group_element = m_tree.child(m_document, "Bookmarks");
    if (!group_element) return;
    const auto items = child_elements(*group_element);
    if (items.empty()) return;
    if (items.size() != 1 || m_tree.at(items.front()).name != "Document") {
        report("Bookmarks: not exactly one Document");
        return;
    }
    const NodeId document = items.front();
    constexpr std::string_view kFields[] = {
        "UseFile",          "Path",          "UseNamedAnchors",  "NamedAnchorType",
        "UseIncludeFilter", "IncludePrefix", "UseExcludeFilter", "ExcludePrefix"};
    const auto fields = child_elements(document);
    for (std::string_view name : kFields) {
        const auto n =
            std::count_if(fields.begin(), fields.end(), [&](NodeId c) { return m_tree.at(c).name == name; });
        if (n >= 2) report(fmt::format("Bookmarks/Document/{}: given twice", name));
    }
    for (NodeId c : fields) {
        if (std::find(std::begin(kFields), std::end(kFields), m_tree.at(c).name) == std::end(kFields))
            report(fmt::format("Bookmarks/Document/{}", m_tree.at(c).name));
    }
    const Row& use_file = row("Bookmarks/Document/UseFile");
    // The element is looked up under the Document item, since option_element would search a group
    // directly below the list's document node. If UseFile is absent, enum_value supplies the
    // default "no" and the result is false.
    m_out.bookmark_use_file =
        enum_value(use_file, m_tree.child(document, use_file.element()), use_file.path) == 1;
    const Row& anchors = row("Bookmarks/Document/UseNamedAnchors");
    m_out.bookmark_named_anchors =
        enum_value(anchors, m_tree.child(document, anchors.element()), anchors.path) == 1;
}

// Looks at the first child alone and compares it exactly, so the name has to be "UTF-8" in
// capitals with nothing around it. An element that is present but empty is reported; with no
// element at all, source_charset stays untouched.
void Resolver::charset() {
    const Row& r = row("Source/CharSet");
    const auto element = option_element(r);
    if (!element) return;
    std::string text;
    const auto& children = m_tree.at(*element).children;
    if (!children.empty() && m_tree.at(children.front()).kind == NodeKind::Text)
        text = m_tree.at(children.front()).text;
    if (text == "UTF-8") {
        m_out.source_charset = folvane_format::mib::utf8;
        return;
    }
    report(fmt::format("{}: {}", r.path, base::utf8::trim_white_space(text)));
}

// Finds the groups in which each row lists nothing but Ignored values, then reports whatever the
// document writes there that differs from the default. With the present table that is
// DocumentOptions. The groups are derived from SCHEMA, so a new row with fixed values in it is
// covered without a change here, while one row with a Read value would take its whole group out of
// the check.
void Resolver::fixed_groups() {
    std::vector<std::string_view> groups;
    for (const Row& r : SCHEMA) {
        const std::string_view g = r.group();
        if (std::find(groups.begin(), groups.end(), g) != groups.end()) continue;
        const bool fixed = std::all_of(SCHEMA.begin(), SCHEMA.end(), [&](const Row& other) {
            // The test for an empty list is needed because all_of is true for no values at all;
            // without it, a group made up of rows without values would pass as fixed.
            return other.group() != g ||
                   (!other.values.empty() &&
                    std::all_of(other.values.begin(), other.values.end(),
                                [](const Value& v) { return v.support == Support::Ignored; }));
        });
        if (fixed) groups.push_back(g);
    }
    for (std::string_view g : groups) {
        // Goes through the children instead of asking for one by name, so a group written twice is
        // checked both times.
        for (NodeId group_element : child_elements(m_document)) {
            if (m_tree.at(group_element).name != g) continue;
            for (NodeId element : child_elements(group_element)) {
                const std::string& name = m_tree.at(element).name;
                const xml::Attribute* value = m_tree.attribute(element, "value");
                const Row* match = nullptr;
                for (const Row& r : SCHEMA)
                    if (r.group() == g && r.element() == name) {
                        match = &r;
                        break;
                    }
                // The value is compared as text, so HomePageNumber "1" is accepted while "01" or
                // "+1" is reported. An unknown element, a missing value attribute or a nested
                // element fails as well; an absent option is never looked at and so gives no line.
                const bool accepted = match != nullptr && child_elements(element).empty() &&
                                      value != nullptr && value->value == match->default_value;
                if (!accepted)
                    report(fmt::format("{}/{}: {}", g, name, value ? value->value : std::string()));
            }
        }
    }
}

// The order of the calls is the order of the lines in reported. A new step has to come before the
// return, which empties m_out.
ListOptions Resolver::run() {
    tables();
    colours();
    margins();
    text_options();
    images();
    targets();
    links();
    link_items();
    external_documents();
    messages();
    bookmarks();
    charset();
    fixed_groups();
    return std::move(m_out);
}

}  // namespace

// Uses a fresh Resolver for each document, so no flag or reported line passes from one document of
// a list to the next. An InternalDefect thrown by row() or a default lookup goes through to the
// caller.
ListOptions resolve_options(const Tree& tree, NodeId document) {
    return Resolver(tree, document).run();
}

}  // namespace folvane::ixl
