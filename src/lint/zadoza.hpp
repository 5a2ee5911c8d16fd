// Notes on what the zAdozA reader does with a page that HTML 4.01 accepts (X0101..X0105): an
// element it makes no node for, an attribute it reads and keeps nowhere, a <meta> charset it does
// not read, a comment it ends at the first '>', an entity name HTML 4.01 does not define.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "diag/lint_pos.hpp"
#include "dom/reader.hpp"

namespace folvane::lint::zadoza {

enum class NoteKind : uint8_t {
    ElementWithoutNode,
    AttributeKeptNowhere,
    MetaCharsetNotRead,
    CommentAtFirstGt,
    Apos
};

struct ZadozaNote {
    NoteKind kind;
    std::size_t offset;
    std::string element{};
    std::string attribute{};
    std::string_view cause{};
};

class ZadozaChecker {
  public:
    explicit ZadozaChecker(std::string file) : m_file(std::move(file)) {}

    void begin(std::shared_ptr<const diag::lint_pos::LineIndex> text);
    void token(const dom::Token& token);
    // The notes as diagnostics in offset order, then their cap lines.
    void notes(std::vector<diag::Diagnostic>& result);

  private:
    void start_tag(const dom::StartTag& tag);
    void meta(const dom::StartTag& tag);
    // What a note on a <meta> charset asks the page to change.
    std::string meta_fix() const;

    // The charset that the page's first <meta http-equiv="Content-Type"> declares, and whether
    // zAdozA knows that name: the form every X0103 asks for, when the page has it already.
    struct Declared {
        std::string name;
        bool known = false;
    };

    std::string m_file;
    std::shared_ptr<const diag::lint_pos::LineIndex> m_text;
    std::vector<ZadozaNote> m_notes;
    std::optional<Declared> m_declared;
};

// The raw units of the page from `start` to `end`, one byte a unit (the low byte of a wide unit).
std::string attribute_text(const diag::lint_pos::LineIndex& page, std::size_t start, std::size_t end);

// The non-empty value of the first charset parameter of a Content-Type value, quotes removed.
std::optional<std::string> charset_parameter(std::string_view content);

}  // namespace folvane::lint::zadoza
