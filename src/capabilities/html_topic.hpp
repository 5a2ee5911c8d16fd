// The facts of the html topic, measured on the css engine itself: every element name of the
// reader is written into tiny pages, one per context (body, table, row, cell, map, select, head,
// frameset), around a witness text; the reader's tree tells whether the element made a node and
// whether the witness survived, and a conversion tells whether the engine takes the page. Each
// declared attribute is read on its element the same way, and four small pages tell which charset
// the reader finds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "capabilities/topics.hpp"
#include "dom/tree.hpp"

namespace folvane::capabilities::probe {

// The first line of every element, control and attribute page.
inline constexpr std::string_view PROBE_DOCTYPE =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

inline constexpr std::string_view CONTROL_TEXT = "control";
inline constexpr std::string_view WITNESS_TEXT = "witness";

// Where the probed markup stands: the prefix written before it and the suffix after it.
struct ProbeContext {
    std::string_view name;
    std::string_view prefix;
    std::string_view suffix;
};

enum class Context : uint8_t { body = 0, table, row, cell, map, select, head, frameset };
inline constexpr size_t CONTEXT_COUNT = 8;

extern const std::array<ProbeContext, CONTEXT_COUNT> PROBE_CONTEXTS;

// PROBE_DOCTYPE, the context's prefix, the markup and the context's suffix.
std::string probe_page(size_t context, std::string_view markup);
// '<E>witness</E>' in a context.
std::string element_page(std::string_view element, size_t context);
// '<E A="v">' in a context, with no end tag: the suffix's text becomes the element's content.
std::string attribute_page(std::string_view element, std::string_view attribute, size_t context);

// What the engine made of a probe page: converted (none), or its refusal.
using ProbeOutcome = std::optional<base::Refusal>;

// A refusal as the topic writes it: the function ("FUN_" and eight hexadecimal digits), or
// "code 0x" and the code's eight upper-case hexadecimal digits.
std::string refusal_text(const base::Refusal& refusal);

// Converts one page, given in memory, with every option at its default and a fixed date.
ProbeOutcome convert_probe(std::string_view page);

enum class ElementClass : uint8_t { rendered, transparent, content_dropped, refused, unknown };
std::string_view class_name(ElementClass c);

struct ElementProbe {
    ElementClass element_class = ElementClass::unknown;
    std::optional<std::string> refusal;  // only with the class refused
    std::optional<uint8_t> first_node_context;
};

using ControlResults = std::array<ProbeOutcome, CONTEXT_COUNT>;

// The outcomes of the eight control pages (the contexts with no markup).
ControlResults control_results();

// The probe of one element code 0..113; code 0 names no element.
ElementProbe classify_elements(uint32_t code, const ControlResults& controls);

struct ElementTable {
    ControlResults controls;
    std::vector<ElementProbe> probes;  // indexed by element code, 0..113
};

// Built once per process on first use, then shared read-only.
const ElementTable& probe_elements();

struct Witness {
    bool found = false;
    dom::NodeIndex node = dom::NONE;  // the first element node of the code, when found
    bool witness = false;             // some text node of the tree holds the witness text
};

// Walks the tree from its eight roots (not examined themselves), children before siblings' children
// in stack order.
Witness find_witness(const dom::Tree& tree, uint32_t code);

// Whether an attribute written on its element in the element's first node context reaches the
// element's node: "kept" or "lost".
std::string_view attribute_answer(std::string_view element, std::string_view attribute, uint32_t code,
                                  size_t context);

// The answers of the attribute probes, each pair probed once; the context of a new pair is asked
// of `context_of` only when the pair is probed.
class AttributeMemo {
  public:
    std::string_view answer(std::string_view element, std::string_view attribute, uint32_t code,
                            const std::function<size_t()>& context_of);
    size_t probes() const;

  private:
    mutable std::mutex m_lock;
    std::map<std::pair<std::string, std::string>, std::string_view> m_answers;
    size_t m_probes = 0;
};

// The process-wide memo of the topic.
AttributeMemo& attribute_memo();

// The four encoding pages and the charset the reader finds in each; built once per process.
const std::vector<EncodingEntry>& encoding_probe();

}  // namespace folvane::capabilities::probe

namespace folvane::capabilities {

// The answer "kept" or "lost" of an attribute (its name) on an element (its name and code).
using AttributeProbe = std::function<std::string_view(std::string_view, std::string_view, uint32_t)>;

// The html topic's record from element probes and attribute answers: the elements of HTML 4.01,
// then the reader's own names, the entities and the encoding pages.
HtmlForm html_form(const probe::ElementTable& table, const AttributeProbe& attribute);

// The record measured on the engine, through the process-wide probes and memo.
HtmlForm html_topic();

}  // namespace folvane::capabilities
