// The style sheets of a page as the conversion would read them: the text of each <style> element
// whose type and media the engine accepts, the first style attribute of every start tag, and the
// sheets linked with <link rel="stylesheet">; judged after the page's reading, each linked sheet
// once per document.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diag/diagnostic.hpp"
#include "dom/reader.hpp"
#include "lint/css_checks.hpp"
#include "lint/html.hpp"

namespace folvane::lint::css {

// One text to judge, with the page offset of the unit that gave each of its bytes.
struct CssSource {
    // Bytes of the text from `byte` on that come from the page from `page` on, `step` page bytes a
    // text byte (one unit each), or from one unit (`step` 0: the bytes of a character past ASCII).
    struct Piece {
        uint64_t byte = 0;
        uint64_t page = 0;
        uint8_t step = 0;
    };

    std::string text;           // UTF-8, but the bytes of an 8-bit page above 0x7F as they stand
    std::vector<Piece> pieces;  // the first at byte 0, one more where the units do not follow on
    bool declarations = false;  // a style attribute's declarations, not a whole sheet
};

struct LinkedSheet {
    std::string href;  // the attribute value as the engine's tree keeps it
    uint64_t offset = 0;
};

// A character reference the lexer reported: where it stands and what it stands for.
struct Reference {
    std::size_t start = 0;
    std::size_t end = 0;
    uint32_t code_point = 0;
};

// What a document's checks keep of the CSS they judged: the keys of the linked sheets, each judged
// once, and the findings of the texts of its pages (<style> texts and style attributes) by text,
// up to a bound: the pages of a site often repeat them, and a text's findings depend on it alone.
class JudgedSheets {
  public:
    // Whether the linked sheet of this key is met the first time.
    bool first_time(std::string key) { return m_linked.insert(std::move(key)).second; }
    // The findings of a page text (judge_css), valid until the next call.
    const std::vector<SheetFinding>& findings(const std::string& text, bool declarations);

  private:
    std::unordered_set<std::string> m_linked;
    std::array<std::unordered_map<std::string, std::vector<SheetFinding>>, 2> m_texts;  // by declarations
    std::size_t m_kept = 0;
    std::vector<SheetFinding> m_unkept;
};

// Gathers the CSS of one reading of a page.
class CssChecker {
  public:
    explicit CssChecker(std::string file) : m_file(std::move(file)) {}

    void begin(std::shared_ptr<const html::PageText> text);
    void token(const dom::Token& token);

    const std::string& file() const { return m_file; }
    const std::shared_ptr<const html::PageText>& text() const { return m_text; }
    const std::vector<CssSource>& sources() const { return m_sources; }
    const std::vector<LinkedSheet>& links() const { return m_links; }

  private:
    enum class StyleState : uint8_t { Refused = 0, Accepted = 1, None = 2 };

    void start_tag(const dom::StartTag& tag);

    std::string m_file;
    std::shared_ptr<const html::PageText> m_text;
    StyleState m_style = StyleState::None;
    std::vector<CssSource> m_sources;
    std::vector<LinkedSheet> m_links;
    std::vector<Reference> m_references;
};

// The text of the page units in [start, end), each byte placed at the unit that gave it; with
// `decode`, the references &lt; &gt; &amp; &quot; &apos; and numeric ones are decoded, as the value
// of an attribute is.
CssSource style_attribute(const html::PageText& text, std::size_t start, std::size_t end, bool decode);

// The page offset of the unit that gave a byte of the text; past the text, its last byte's; 0 for an
// empty text.
uint64_t page_offset(const CssSource& source, uint64_t byte);

// The attribute value as the engine's tree keeps it: references replaced by what they stand for,
// line feeds and carriage returns dropped but after a character above U+00FF or at the start.
std::string engine_value(const html::PageText& text, std::size_t start, std::size_t end,
                         const std::vector<Reference>& references);

// Judges what the checker gathered: the findings of the page's own texts into `page_result`, those
// of each linked sheet not judged before in the document, located in the sheet's file, into
// `sheet_result`.
void check_sheets(const CssChecker& checker, std::string_view page_url, JudgedSheets& judged,
                  std::vector<diag::Diagnostic>& page_result, std::vector<diag::Diagnostic>& sheet_result);

}  // namespace folvane::lint::css
