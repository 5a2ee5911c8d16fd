// One page of the loop converted: an HTML page through the reader, its head checks, its sheets
// and the walk; a text page as lines and paragraphs. Each answers the page charset it read with.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"
#include "diag/diagnostic.hpp"
#include "dom/tree.hpp"

namespace folvane::document {

// What writing text finds of the document's code page: the text goes on, or the document must be
// converted again from its first page in UTF-8 (a page in another code page, or a character the
// single-byte code page could not hold as itself, came once text past ASCII was written).
enum class CodePageOutcome : uint8_t { GoesOn, ConvertAgain };

// The outcome of a step of the conversion that writes text: its value, or that the document must be
// converted again in UTF-8 (`CodePageOutcome::ConvertAgain`), what the step wrote then dropped.
template <typename T>
class OrConvertAgain {
  public:
    OrConvertAgain(T value) : m_value(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    static OrConvertAgain convert_again() { return OrConvertAgain(); }

    bool converts_again() const { return !m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }

  private:
    OrConvertAgain() = default;
    std::optional<T> m_value;
};

// The head of a page that the converter does not take: a meta Refresh, an element other than meta
// under the meta root, a base or frameset element.
std::expected<void, base::Refusal> check_head(const dom::Tree& tree);

// The refusal of a page that the reader reads one byte a character while its charset is another
// (declared by a <meta charset>, under a name the reader's table lacks, by a <meta> that no <body>
// follows, or its bytes UTF-8): the desktop converter writes its text wrong, so the legacy engine
// reads it in that charset.
inline constexpr base::Refusal kCharsetNotApplied(
    "FUN_10076dc0", "a charset that the <meta> test does not apply: the page would be read in 8 bits");
// The refusal of a page that the reader reads as UTF-8, by a later <meta> than the one whose charset
// the page is read in, while its bytes are not UTF-8 (`read_html`).
inline constexpr base::Refusal kUtf8NotThePagesCharset(
    "FUN_10076dc0", "a later <meta> charset that the <meta> test applies: the page would be read as UTF-8");

// Reads an HTML page of the page table into its tree and checks its head. The conversion's hold
// on the page's bytes goes once its tree is read: the walk needs only the tree. A page that the
// reader reads in 8 bits while the program's charset rule reads it in another charset is refused
// (`kCharsetNotApplied`), as is one it reads as UTF-8 while the rule reads it in another charset
// (`kUtf8NotThePagesCharset`).
std::expected<dom::Tree, base::Refusal> read_html(css_engine::Converter& c,
                                                  std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                  std::string_view url, uint32_t index);

// Reads an HTML page of the page table (`read_html`) and converts it: its sheets, cascade and walk.
// Before the walk writes text, `settle` (when given) is told the charset the reader found; when it
// answers that the document is converted again, the page is left unconverted. Else answers that
// charset.
std::expected<OrConvertAgain<uint32_t>, base::Refusal> convert_html(
    css_engine::Converter& c, std::shared_ptr<const std::vector<uint8_t>> bytes, std::string_view url,
    uint32_t index, const std::function<CodePageOutcome(uint32_t)>& settle = {});

// Where the start tag of the element the walk refused at stands in the page, read again without a
// tree as the tree's pass read it (`RefusedElement::pass`): the line and column of that tag in the pass the
// tree was built from, when that pass holds as many start tags of its name as the tree holds
// elements of its code; none else.
std::optional<diag::Position> refused_tag_position(std::span<const uint8_t> bytes,
                                                   const css_engine::RefusedElement& at);

// Where the start tag of the element at `node` of the page's tree stands, the tree read again as
// the conversion reads a page; none when it cannot be told.
std::optional<diag::Position> element_position(std::vector<uint8_t> bytes, dom::NodeIndex node);

}  // namespace folvane::document

namespace folvane::document::plain {

// Converts a text page in `charset` (0: 8-bit text, titled by its file name); answers the charset
// the converter then holds for the page. The page's bytes are let go of once decoded.
std::expected<uint32_t, base::Refusal> convert_page(css_engine::Converter& c, std::vector<uint8_t> bytes,
                                                    std::string_view url, uint32_t index, uint32_t charset);

}  // namespace folvane::document::plain
