/*
 * Finds out what the converter does with each element and attribute by reading and converting
 * small generated pages, then joins those answers to the HTML 4.01 tables. Control pages without
 * the element come first, so that a refusal caused by the surroundings is not blamed on the
 * element. Element classes are worked out once per process and indexed by element code; attribute
 * answers are found on demand, in the context where the element first made a node, and remembered.
 * html_topic ties these together, while html_form only assembles the record from the table and the
 * attribute function it is given.
 */
#include "capabilities/html_topic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <span>

#include "document/convert.hpp"
#include "dom/charset/charset.hpp"
#include "dom/entities.hpp"
#include "dom/names.hpp"
#include "dom/reader.hpp"
#include "image/page.hpp"
#include "lint/attrs.hpp"
#include "lint/dtd.hpp"

namespace folvane::capabilities::probe {

// Each row opens a surrounding and closes it again, with the word "control" directly after the
// markup under test. The body must stay at index 0: classify_elements treats context 0 as the
// fallback for elements that make no node.
const std::array<ProbeContext, CONTEXT_COUNT> PROBE_CONTEXTS = {{
    {"body", "<html><body>", "control</body></html>"},
    {"table", "<html><body><table>", "control</table></body></html>"},
    {"row", "<html><body><table><tr>", "control</tr></table></body></html>"},
    {"cell", "<html><body><table><tr><td>", "control</td></tr></table></body></html>"},
    {"map", "<html><body><map name=\"m\">", "control</map></body></html>"},
    {"select", "<html><body><select>", "control</select></body></html>"},
    {"head", "<html><head>", "control</head><body></body></html>"},
    {"frameset", "<html><frameset>", "control</frameset></html>"},
}};

namespace {

constexpr std::string_view kProbeSource = "capabilities-probe.htm";
constexpr std::string_view kProbeTitle = "capabilities";
// The memo stores these answers as views, which is sound because they point at string literals
// that live as long as the program.
constexpr std::string_view kKept = "kept";
constexpr std::string_view kLost = "lost";

// Every probe is dated 2000-01-01 00:00:00, packed as record 0 holds a date.
constexpr sdoc::PackedDate kProbeDate = 2000 | uint64_t{1} << 16 | uint64_t{1} << 24;

// A conversion needs somewhere to report its images, but a probe looks only at success or refusal,
// so both reports are dropped.
class IgnoredPages final : public image::PageSink {
  public:
    void page(const image::Page&) override {}
    void image_unloaded(std::string_view, image::ImageCode) override {}
};

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The eight roots of a tree, in root order.
std::array<dom::NodeIndex, 8> roots(const dom::Tree& tree) {
    return {tree.title_root, tree.meta_root, tree.base_root,     tree.link_root,
            tree.style_root, tree.map_root,  tree.frameset_root, tree.body_root};
}

std::expected<dom::Tree, base::Refusal> read_page(std::string_view page) {
    return dom::read_page(bytes_of(page));
}

}  // namespace

// The context indexes the table directly and must be below CONTEXT_COUNT. With markup <b>x</b> and
// context 0 the page reads doctype, <html><body>, the markup, then control</body></html>.
std::string probe_page(size_t context, std::string_view markup) {
    const ProbeContext& c = PROBE_CONTEXTS[context];
    std::string page(PROBE_DOCTYPE);
    page.append(c.prefix).append(markup).append(c.suffix);
    return page;
}

// The same end tag is written for every element, even one such as br that HTML gives none, so all
// elements are tried with the same shape of page.
std::string element_page(std::string_view element, size_t context) {
    return probe_page(context, fmt::format("<{0}>{1}</{0}>", element, WITNESS_TEXT));
}

// Only a start tag is written, so the context's "control" text follows it directly; the value is a
// plain "v" whatever the attribute expects.
std::string attribute_page(std::string_view element, std::string_view attribute, size_t context) {
    return probe_page(context, fmt::format("<{} {}=\"v\">", element, attribute));
}

std::string refusal_text(const base::Refusal& refusal) {
    if (refusal.is_function()) return std::string(refusal.function().function);
    return "code " + refusal.code_text();
}

// Returns nothing on success and the refusal otherwise. The page text is provided under the same
// name as the one source, and title, date and state are set afresh, so that two outcomes differ
// only through the page.
ProbeOutcome convert_probe(std::string_view page) {
    document::out::RunOptions input;
    input.sources = {std::string(kProbeSource)};
    input.title = kProbeTitle;
    input.provided_pages.push_back({std::string(kProbeSource), std::string(page)});
    document::out::ConversionState state;
    IgnoredPages sink;
    const auto converted = document::out::convert_observed(input, kProbeDate, state, sink);
    if (converted) return std::nullopt;
    return converted.error();
}

std::string_view class_name(ElementClass c) {
    switch (c) {
        case ElementClass::rendered:
            return "rendered";
        case ElementClass::transparent:
            return "transparent";
        case ElementClass::content_dropped:
            return "content_dropped";
        case ElementClass::refused:
            return "refused";
        case ElementClass::unknown:
            break;
    }
    return "unknown";
}

// Empty markup leaves just the surrounding, so a refusal recorded here belongs to the context
// itself.
ControlResults control_results() {
    ControlResults controls;
    for (size_t k = 0; k < CONTEXT_COUNT; ++k) controls[k] = convert_probe(probe_page(k, ""));
    return controls;
}

// Only children of the roots and their descendants are compared with the code, so an element that
// is itself a root is not found here; attribute_answer checks the roots separately. The witness
// flag is set by matching text anywhere in the tree, not just under the node found.
Witness find_witness(const dom::Tree& tree, uint32_t code) {
    Witness result;
    std::vector<dom::NodeIndex> stack;
    for (dom::NodeIndex root : roots(tree)) stack.push_back(root);
    while (!stack.empty()) {
        const dom::NodeIndex at = stack.back();
        stack.pop_back();
        for (dom::NodeIndex child : dom::children(tree.nodes, at)) {
            const dom::Node& node = tree.node(child);
            switch (node.kind) {
                case dom::NodeKind::Element:
                    // The first match in the order of the walk is kept. The stack takes the last
                    // root first, so this need not be the first in the page.
                    if (node.element == code && !result.found) {
                        result.found = true;
                        result.node = child;
                    }
                    break;
                case dom::NodeKind::Text:
                    if (node.text().find(WITNESS_TEXT) != std::string::npos) result.witness = true;
                    break;
                case dom::NodeKind::WideText:
                    if (node.wide().find(U"witness") != std::u32string::npos) result.witness = true;
                    break;
            }
            stack.push_back(child);
        }
    }
    return result;
}

// Weighs the evidence in a fixed order: contexts that are refused by themselves, then refused
// conversions, then a failed read in the body, and last whether the text survived. An earlier
// answer hides the later ones, so reordering the steps changes the classes.
ElementProbe classify_elements(uint32_t code, const ControlResults& controls) {
    ElementProbe probe;
    const std::string_view name = dom::element_name(code);
    // A code without a name returns the untouched probe, which still fills its slot in the table.
    if (name.empty()) return probe;

    std::vector<uint8_t> node_contexts;
    std::optional<std::string_view> body_failure;
    bool body_witness = false;
    bool first_context_witness = false;
    for (uint8_t k = 0; k < CONTEXT_COUNT; ++k) {
        const auto tree = read_page(element_page(name, k));
        if (!tree) {
            // A page that cannot be read counts as making no node. Only in the body is the failure
            // remembered, and only when it names a function.
            if (k == 0 && tree.error().is_function()) body_failure = tree.error().function().function;
            continue;
        }
        const Witness w = find_witness(*tree, code);
        if (w.found) {
            // The text is judged in the first context that made a node, the same one that is
            // stored as first_node_context.
            if (node_contexts.empty()) first_context_witness = w.witness;
            node_contexts.push_back(k);
        }
        if (k == 0) body_witness = w.witness;
    }
    if (!node_contexts.empty()) probe.first_node_context = node_contexts.front();

    const auto refused = [&](std::string text) {
        probe.element_class = ElementClass::refused;
        probe.refusal = std::move(text);
        return probe;
    };
    const auto function_refused = [&](uint8_t k) { return controls[k] && controls[k]->is_function(); };
    // If each context that gave a node has a control page refused by a function, no conversion
    // there can speak for the element, and the first context's refusal is taken as its own. With
    // nodes in contexts 6 and 7 only and both controls so refused, the refusal of 6 is reported.
    if (!node_contexts.empty() && std::ranges::all_of(node_contexts, function_refused))
        return refused(refusal_text(*controls[node_contexts.front()]));

    // The conversion is tried where the node first appeared and then in the body: a first node in
    // context 3 gives {3, 0}, while none, or one in the body, gives {0}.
    std::vector<uint8_t> candidates{node_contexts.empty() ? uint8_t{0} : node_contexts.front()};
    if (candidates.front() != 0) candidates.push_back(0);
    for (uint8_t k : candidates) {
        // Where the control page is already refused, a refusal with the element in place would
        // prove nothing, so that context is passed over.
        if (controls[k]) continue;
        if (const ProbeOutcome outcome = convert_probe(element_page(name, k)))
            return refused(refusal_text(*outcome));
    }
    if (body_failure) return refused(std::string(*body_failure));

    // Text kept without a node means the tag vanished around its content (transparent); text kept
    // with a node means rendered. Lost text is content_dropped in both cases.
    const bool kept_text = node_contexts.empty() ? body_witness : first_context_witness;
    if (kept_text)
        probe.element_class = node_contexts.empty() ? ElementClass::transparent : ElementClass::rendered;
    else
        probe.element_class = ElementClass::content_dropped;
    return probe;
}

const ElementTable& probe_elements() {
    static const ElementTable table = [] {
        ElementTable t;
        t.controls = control_results();
        // Code 0 is probed too, so that a probe's position equals its element code and callers can
        // index without an offset. The whole table is built on first use, and later calls return
        // the same object.
        for (uint32_t code = 0; code <= dom::ELEMENT_COUNT; ++code)
            t.probes.push_back(classify_elements(code, t.controls));
        return t;
    }();
    return table;
}

std::string_view attribute_answer(std::string_view element, std::string_view attribute, uint32_t code,
                                  size_t context) {
    const auto tree = read_page(attribute_page(element, attribute, context));
    // An unreadable page is reported as a lost attribute, not as an error.
    if (!tree) return kLost;
    dom::NodeIndex node = find_witness(*tree, code).node;
    if (node == dom::NONE) {
        for (dom::NodeIndex root : roots(*tree)) {
            const dom::Node& n = tree->node(root);
            // The element may have become one of the tree's roots, which the walk does not
            // compare. A root that is not an element counts as code 0.
            if ((n.is_element() ? n.element : 0) == code) {
                node = root;
                break;
            }
        }
    }
    if (node == dom::NONE) return kLost;
    // Kept means that the attribute is still on the node after reading; the page is not converted
    // here.
    return dom::find_attribute(tree->nodes, node, attribute).found ? kKept : kLost;
}

// The lock is held during the probe as well, so threads asking for the same pair wait and find the
// stored answer instead of probing again. The key holds only the two names, so a caller must pass
// the same code and context each time for a given pair.
std::string_view AttributeMemo::answer(std::string_view element, std::string_view attribute, uint32_t code,
                                       const std::function<size_t()>& context_of) {
    const std::lock_guard hold(m_lock);
    auto key = std::make_pair(std::string(element), std::string(attribute));
    if (const auto found = m_answers.find(key); found != m_answers.end()) return found->second;
    // The context is worked out only on a miss, which is why it comes as a function.
    const std::string_view answer = attribute_answer(element, attribute, code, context_of());
    ++m_probes;
    m_answers.emplace(std::move(key), answer);
    return answer;
}

// Counts the pages actually probed, not the calls; a remembered answer adds nothing.
size_t AttributeMemo::probes() const {
    const std::lock_guard hold(m_lock);
    return m_probes;
}

AttributeMemo& attribute_memo() {
    static AttributeMemo memo;
    return memo;
}

const std::vector<EncodingEntry>& encoding_probe() {
    struct EncodingPage {
        std::string_view name;
        std::string_view bytes;
    };
    static const std::vector<EncodingEntry> entries = [] {
        // The four pages differ in how they announce their encoding: not at all, by the UTF-8 byte
        // order mark, by an http-equiv meta, or by a charset meta.
        const std::array<EncodingPage, 4> pages{{
            {"none", "<html><head><title>t</title></head><body><p>x</p></body></html>"},
            {"mark", "\xEF\xBB\xBF<html><head><title>t</title></head><body><p>x</p></body></html>"},
            {"http-equiv",
             "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
             "<body><p>x</p></body></html>"},
            {"charset", "<html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>"},
        }};
        std::vector<EncodingEntry> out;
        for (const EncodingPage& page : pages) {
            EncodingEntry entry{std::string(page.name), std::nullopt, std::nullopt};
            const auto tree = read_page(page.bytes);
            // A refusal is recorded only when it names a function. An entry with neither field set
            // means another kind of failure, no known charset, or a number that has no row among
            // the names.
            if (!tree) {
                if (tree.error().is_function()) entry.refusal = std::string(tree.error().function().function);
            } else if (tree->charset_known != 0) {
                const auto& names = dom::charset::CHARSET_NAMES;
                const auto row = std::ranges::find_if(
                    names, [&](const dom::charset::CharsetName& n) { return n.mib == tree->charset_mib; });
                if (row != names.end()) entry.charset = std::string(row->name);
            }
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return entries;
}

}  // namespace folvane::capabilities::probe

namespace folvane::capabilities {

namespace {

namespace dtd = lint::dtd;
namespace attrs = lint::attrs;

// Names the DTD that first declares the element, going from strict to frameset; dtd_of below must
// keep the same mapping, since both describe one entry.
std::string_view dtd_word(dtd::Declared declared) {
    switch (declared) {
        case dtd::Declared::All:
            return "strict";
        case dtd::Declared::Loose:
            return "transitional";
        case dtd::Declared::FramesetOnly:
            break;
    }
    return "frameset";
}

dtd::Dtd dtd_of(dtd::Declared declared) {
    switch (declared) {
        case dtd::Declared::All:
            return dtd::Dtd::Strict;
        case dtd::Declared::Loose:
            return dtd::Dtd::Transitional;
        case dtd::Declared::FramesetOnly:
            break;
    }
    return dtd::Dtd::Frameset;
}

void take_probe(ElementEntry& entry, const probe::ElementProbe& p) {
    entry.zadoza = std::string(probe::class_name(p.element_class));
    entry.refusal = p.refusal;
}

std::vector<AttributeEntry> attribute_entries(dtd::Row row, uint32_t code, const AttributeProbe& attribute) {
    const dtd::Element& element = dtd::ELEMENTS[row];
    // Required attributes are asked for once per element, under the DTD that its declaration maps
    // to.
    const auto required = attrs::required_attributes(row, dtd_of(element.declared));
    std::vector<AttributeEntry> entries;
    for (const attrs::AttributeRow& a : attrs::ATTRIBUTES) {
        const attrs::AttributeLevel level = attrs::attribute_level(a.declarations, element.name);
        if (level == attrs::AttributeLevel::Undeclared) continue;
        AttributeEntry entry;
        entry.name = std::string(a.name);
        entry.code = dom::attribute_code(a.name);
        // Only a strict element can have attributes of two kinds: level All gives strict and the
        // rest transitional. For other elements the attribute takes the element's word, so level
        // All on a transitional element still gives "transitional".
        if (element.declared == dtd::Declared::All)
            entry.dtd = level == attrs::AttributeLevel::All ? "strict" : "transitional";
        else
            entry.dtd = std::string(dtd_word(element.declared));
        entry.deprecated = level == attrs::AttributeLevel::Deprecated;
        entry.required = std::ranges::find(required, a.name) != required.end();
        entry.zadoza = std::string(attribute(element.name, a.name, code));
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

// Lists the elements of the DTD table first, in its order, and then those that only the reader
// knows, in code order. The table must hold a probe for each code that can come up, 0 included.
HtmlForm html_form(const probe::ElementTable& table, const AttributeProbe& attribute) {
    HtmlForm form;
    for (dtd::Row row = 0; row < dtd::ELEMENT_COUNT; ++row) {
        const dtd::Element& e = dtd::ELEMENTS[row];
        ElementEntry entry;
        entry.name = std::string(e.name);
        entry.html401 = true;
        entry.dtd = std::string(dtd_word(e.declared));
        entry.deprecated = e.deprecated;
        entry.empty = e.empty;
        // Empty is tested first, so an element marked both empty and end_optional is given as
        // forbidden.
        entry.end_tag = e.empty ? "forbidden" : e.end_optional ? "optional" : "required";
        entry.start_tag_optional = e.start_optional;
        entry.tag_code = dom::element_code(e.name);
        take_probe(entry, table.probes[entry.tag_code]);
        entry.attributes = attribute_entries(row, entry.tag_code, attribute);
        form.elements.push_back(std::move(entry));
    }
    for (uint32_t code = 1; code <= dom::ELEMENT_COUNT; ++code) {
        const std::string_view name = dom::element_name(code);
        // Names in the DTD table already have their entry from the loop above, so skipping them
        // avoids a duplicate. The rest get no attributes and keep the default html401 value.
        if (dtd::element_row(name)) continue;
        ElementEntry entry;
        entry.name = std::string(name);
        entry.end_tag = "required";
        entry.tag_code = code;
        take_probe(entry, table.probes[code]);
        form.elements.push_back(std::move(entry));
    }
    // The last field is false for apos alone, which HTML 4.01 does not define.
    for (const dom::EntityRow& row : dom::ENTITY_ROWS)
        form.entities.push_back({row.name, row.code_point, row.name != "apos"});
    form.encoding = probe::encoding_probe();
    return form;
}

HtmlForm html_topic() {
    const probe::ElementTable& table = probe::probe_elements();
    // Capturing the table by reference is sound because it is a static object that outlives the
    // call.
    return html_form(table, [&table](std::string_view element, std::string_view attribute, uint32_t code) {
        // An attribute is read where its element first made a node, else in the body.
        const auto context_of = [&table, code]() -> size_t {
            return table.probes[code].first_node_context.value_or(static_cast<uint8_t>(probe::Context::body));
        };
        return probe::attribute_memo().answer(element, attribute, code, context_of);
    });
}

}  // namespace folvane::capabilities
