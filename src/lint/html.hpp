// What the structure checks keep of a page's reading: the lexer's tokens as HtmlChecker records
// them, and the placing of a located diagnostic into a pass's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/lint_pos.hpp"
#include "dom/reader.hpp"
#include "lint/collect.hpp"
#include "lint/dtd.hpp"

namespace folvane::lint {

namespace html {

struct HtmlAttribute {
    std::string name;  // as written
    std::size_t value_start = 0;
    std::size_t value_end = 0;
    uint8_t quote = 0;  // 0 unquoted, '"' or '\''
    uint8_t state = 2;  // 2: no '=' and no value; otherwise bit 0 set when a quoted value is closed
    std::size_t name_start = 0;
};

enum class TokenKind : uint8_t { Tag, Declaration, Comment, RawText };

// One token of the lexer as the structure pass reads it. Offsets are bytes of the page text (two
// per unit of a wide page). For a raw text, start and end bound its content.
// A page holds one per tag: the flags come together so that no padding lies between them.
struct HtmlToken {
    TokenKind kind = TokenKind::Tag;
    // Tag
    bool end_tag = false;
    bool unterminated = false;
    bool self_closing = false;
    // Declaration: closed by '>'. Raw text: its end tag was found.
    bool closed = false;
    // Comment: 0 closed by "-->", 1 ended at the first '>', 2 runs to the end of the page.
    uint8_t ending = 0;
    // Raw text: title or textarea
    bool escapable = false;
    // Tag: the row of its element, looked up once for every pass (kNoRow: none of HTML 4.01).
    dtd::Row row = kNoRow;
    std::size_t start = 0;
    std::size_t end = 0;
    // Tag
    std::string name{};  // as written; for a raw text, the name of its start tag (empty if unknown)
    std::vector<HtmlAttribute> attributes{};
    // Raw text
    std::size_t end_tag_start = 0;
    std::size_t end_tag_end = 0;

    static constexpr dtd::Row kNoRow = 0xFF;
    std::optional<dtd::Row> element() const {
        return row == kNoRow ? std::nullopt : std::optional<dtd::Row>(row);
    }
};
static_assert(dtd::ELEMENT_COUNT < HtmlToken::kNoRow);

// The page as the checks of one pass locate it: its text and the units' width.
using PageText = diag::lint_pos::LineIndex;

inline std::size_t unit_size(const PageText& text) {
    return text.wide ? 2 : 1;
}

// A pass's diagnostics over one page: counts per code, those kept (at most MAX_PER_PAGE per code)
// with their offsets, and where they are located.
struct PassDiagnostics {
    session::PageDiagnostics page;
    std::shared_ptr<const PageText> text;
    diag::Diagnostic scratch;  // receives what the cap drops

    PassDiagnostics(std::string file, std::shared_ptr<const PageText> page_text)
        : page{.file = std::move(file)}, text(std::move(page_text)) {}
};

// Counts a diagnostic of `code` located at `offset` and gives it to be completed (fields, cause,
// fix); past the cap the caller completes a throw-away one.
diag::Diagnostic& push_located(PassDiagnostics& diagnostics, std::string_view code, std::size_t offset,
                               std::string message);

// "line:column" of an offset.
std::string position_of(const PageText& text, std::size_t offset);

// The earlier attribute of a tag that has the same name, ASCII letters folded. The attributes are
// asked in their order, each once: a few are compared pairwise, and past that many the first index of
// each lower-case name is kept.
class RepeatedNames {
  public:
    explicit RepeatedNames(const std::vector<HtmlAttribute>& attributes) : m_attributes(attributes) {}

    std::optional<std::size_t> earlier(std::size_t index);
    bool repeated(std::size_t index) { return earlier(index).has_value(); }

  private:
    const std::vector<HtmlAttribute>& m_attributes;
    std::unordered_map<std::string, std::size_t> m_first;  // past the pairwise bound only
};

// H0015 for a name already given in this tag (`lowered` is attribute `index`'s name, lower case).
void duplicate_attribute(PassDiagnostics& diagnostics, const std::string& lowered,
                         const std::vector<HtmlAttribute>& attributes, std::size_t index,
                         std::string_view tag, RepeatedNames& seen);

// A check that reads the tokens of a page's last pass in page order, once the page's DTD is known.
class TokenPass {
  public:
    virtual ~TokenPass() = default;
    virtual void token(const HtmlToken& token) = 0;
    // The page ended (`stopped`: the reader refused it before its end): its diagnostics, in offset
    // order and then its cap lines, go to `result`.
    virtual void end(bool stopped, std::vector<diag::Diagnostic>& result) = 0;
};

}  // namespace html

class HtmlChecker;

// The passes that read a page's tokens, in the order their diagnostics are gathered.
using TokenPasses = std::vector<std::unique_ptr<html::TokenPass>> (*)(const HtmlChecker& checker,
                                                                      const dtd::DeclaredDtd& declared);

// Hands the lexer's tokens of the last pass over a page to its token passes as they come. The first
// DOCTYPE decides the DTD that every pass judges by: the tokens before it wait for it (all of a page
// without one), and none after it is kept.
class HtmlChecker {
  public:
    HtmlChecker(std::string file, TokenPasses passes) : m_file(std::move(file)), m_make_passes(passes) {}

    void begin(std::shared_ptr<const html::PageText> text);
    void token(const dom::Token& token);
    // The page ended: each pass's diagnostics, pass after pass.
    void finish(std::vector<diag::Diagnostic>& result);

    const std::string& file() const { return m_file; }
    const std::shared_ptr<const html::PageText>& text() const { return m_text; }
    bool stopped = false;  // the reader refused the page before its end

  private:
    // The passes read the token; before the DTD is known it waits, taken over.
    void record(html::HtmlToken& token);
    void start_passes(const dtd::DeclaredDtd& declared);

    std::string m_file;
    TokenPasses m_make_passes;
    std::vector<std::unique_ptr<html::TokenPass>> m_passes;  // none before the DTD is known
    // The tokens before the first DOCTYPE: in blocks, not one growing array that would copy them
    // all and leave up to half its room unused.
    std::deque<html::HtmlToken> m_waiting;
    uint32_t m_last_start_element = 0;
    std::string m_last_start_name;
    html::HtmlToken m_tag;  // the last tag recorded
    std::shared_ptr<const html::PageText> m_text;
};

}  // namespace folvane::lint
