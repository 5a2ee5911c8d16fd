// The structure pass over a page's tokens (DOCTYPE, lexicon, elements) and the nesting checks that
// follow the SGML rules of the HTML 4.01 DTDs on a stack of open elements of their own: optional
// end tags close silently, html, head, body, tbody and tr are implied where their content begins,
// and content models and exclusions are those of the loose DTD (body under Strict and noframes
// under Frameset excepted).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.hpp"
#include "lint/dtd.hpp"
#include "lint/html.hpp"

namespace folvane::lint::nest {

using dtd::Dtd;
using dtd::Row;

bool is_inline(Row element);
bool is_block(Row element);
bool is_head_content(Row element);

// The content model of an element, 0 to 20.
enum Model : uint8_t {
    kInline = 0,
    kAddress,
    kFlow,
    kBody,
    kNoframes,
    kObject,
    kFieldset,
    kMap,
    kList,
    kDefinitionList,
    kTable,
    kColumnGroup,
    kRowGroup,
    kRow,
    kSelect,
    kOptionGroup,
    kTextOnly,
    kHtml,
    kHead,
    kFrameset,
    kNothing
};
Model content_model(Row element);
// How messages describe what an element of the model holds.
std::string_view describe_model(Model model, Dtd dtd);

// A child of an element: text, or an element by its row.
using Child = std::optional<Row>;
bool allows(Model model, Child child, Dtd dtd);

// The elements that exclude `element` from their content, in the order they are tried.
std::vector<Row> excluded_inside(Row element);

// The text of a range of the page: bytes as U+0000..U+00FF, or 16-bit units (surrogates as
// U+FFFD), written in UTF-8.
std::string range_text(const html::PageText& text, uint64_t start, uint64_t end);

// A name as messages show it: read as UTF-8 (invalid sequences as U+FFFD), ASCII letters lowered.
std::string tag_name(std::string_view written);

struct OpenElement {
    Row row = 0;
    uint64_t position = 0;  // its start tag, or the child whose arrival implied it
    bool implied = false;
    bool refusing = false;  // it has refused or excluded a child
};

struct CutElement {
    uint64_t closer = 0;
    OpenElement cut;
    OpenElement outer;
};

enum class EndKind : uint8_t { None, EndTag, ElementChild, Text };

struct ElementEnd {
    EndKind kind = EndKind::None;
    Row closer_row = 0;
    OpenElement ended;
    uint64_t closer = 0;
};

struct NestState {
    explicit NestState(Dtd page_dtd) : dtd(page_dtd) {}

    std::vector<OpenElement> stack;
    std::array<std::vector<uint32_t>, dtd::ELEMENT_COUNT> open;
    std::array<std::vector<CutElement>, dtd::ELEMENT_COUNT> cut;
    std::array<ElementEnd, dtd::ELEMENT_COUNT> last_end;
    uint32_t refusing = 0;
    std::optional<std::pair<uint64_t, Row>> end_of_body;
    bool head_seen = false;
    bool body_seen = false;
    bool html_closed = false;
    bool after_body_reported = false;
    Dtd dtd;
};

bool place(NestState& state, html::PassDiagnostics& diagnostics, Child child, uint64_t position);
void start_tag(NestState& state, html::PassDiagnostics& diagnostics, Row element, uint64_t position,
               bool self_closing);
void end_tag(NestState& state, html::PassDiagnostics& diagnostics, Row element, uint64_t position);
void end_of_page(NestState& state, html::PassDiagnostics& diagnostics, uint64_t end);

// The structure pass of a page (its DOCTYPE, lexicon and nesting), reading its tokens as they come.
std::unique_ptr<html::TokenPass> structure_pass(const HtmlChecker& checker, const dtd::DeclaredDtd& declared);

}  // namespace folvane::lint::nest
