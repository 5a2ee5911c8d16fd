// The encoding checks of a page: bytes that are no character in the charset the conversion reads
// the page in (H0401..H0405), and character references that HTML 4.01 or the lexer does not take as
// written (H0410..H0413). The token half watches the reader's pass; the byte half walks the raw
// bytes once the pass is over.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.hpp"
#include "diag/lint_pos.hpp"
#include "dom/charset/page.hpp"
#include "dom/reader.hpp"
#include "format/mib.hpp"
#include "lint/collect.hpp"

namespace folvane::lint::encoding {

// How a page's bytes are read for excerpts and units.
enum class Kind : uint8_t { Windows1252 = 0, Utf8 = 1, Utf16Le = 2, Utf16Be = 3 };

// The MIBenums the checks meet.
namespace mib = folvane_format::mib;

// Why a page holding UTF-8 bytes was read in 8 bits.
enum class CauseKind : uint8_t { NoDeclaration = 0, MetaNotApplied = 1, ConversionNotPorted = 2 };

class EncodingChecker {
  public:
    explicit EncodingChecker(std::string file) : m_file(std::move(file)) {}

    // A pass begins over the text that `index` holds, shared with the other checkers of the pass.
    void begin(std::shared_ptr<const diag::lint_pos::LineIndex> index);
    // Judges a character reference; other tokens are passed over.
    void check_references(const dom::Token& token);
    // The byte half, over the page as shown, in the charset `mib` the conversion reads it in: the
    // ported reader's, but 8 bits for a page it read as UTF-8 that the charset rule holds in another
    // charset, and UTF-8 for a page that names no charset and whose bytes past ASCII are all UTF-8
    // (`session::read_html` chooses it). `held`: the charset the document holds the page in
    // (dom::charset::page_charset).
    void check_bytes(std::span<const uint8_t> page, uint32_t mib, CauseKind cause,
                     const dom::charset::PageCharset& held);
    // Both halves in position order, then their cap lines; the lists are taken.
    std::vector<diag::Diagnostic> gather();

  private:
    struct Counted {
        std::vector<diag::Diagnostic> list;
        std::vector<session::PageCodeCount> counts;
        bool count(std::string_view code);
    };
    void reference(const dom::Entity& entity);
    // A reference by number (&#...), starting at `at`, and one by name.
    void numeric_reference(std::size_t at);
    void named_reference(const dom::Entity& entity);
    // The units of the pass's text from `from` to `to`, as a reference is shown (at most a bound of
    // them, '?' for one that is no printable ASCII).
    std::string reference_text(std::size_t from, std::size_t to) const;
    // The excerpt of the pass's text at `at`.
    std::string pass_excerpt(std::size_t at) const;
    void token_diagnostic(std::string_view code, std::size_t at, std::string message, std::string entity,
                          std::optional<std::string> cause, std::string fix);
    void byte_diagnostic(std::span<const uint8_t> page, Kind kind, std::string_view code, uint32_t line,
                         uint32_t column, std::size_t at, std::string message, std::string bytes,
                         std::optional<std::string> cause, std::string fix);
    void nul(std::span<const uint8_t> page, Kind kind, uint32_t line, uint32_t column, std::size_t at,
             std::optional<std::string> cause = std::nullopt);
    // The byte half in each family of charsets the ported reader reads a page in.
    void check_utf16_bytes(std::span<const uint8_t> page, uint32_t mib);
    void check_utf8_bytes(std::span<const uint8_t> page, const dom::charset::PageCharset& held);
    void check_8bit_bytes(std::span<const uint8_t> page, uint32_t mib, CauseKind cause,
                          const dom::charset::PageCharset& held);

    std::string m_file;
    std::shared_ptr<const diag::lint_pos::LineIndex> m_index =
        std::make_shared<const diag::lint_pos::LineIndex>();
    Counted m_bytes;
    Counted m_tokens;
};

// The line around `start` in the bytes read as `kind`: at most 160 characters. An 8-bit page is read
// in `charset` when given (the page's, when it has bytes past ASCII).
std::string excerpt(std::span<const uint8_t> bytes, Kind kind, std::size_t start,
                    std::optional<dom::charset::EncodingId> charset = std::nullopt);

// A diagnostic of `code` with the catalogue's severity, located in `file` with an excerpt.
diag::Diagnostic diagnostic(std::string file, std::string_view code, std::string message, uint32_t line,
                            uint32_t column, std::string excerpt_text);

// (1, n) when the bytes start with a strict UTF-8 character above U+007F of n bytes; else (0, 1).
std::pair<uint8_t, uint8_t> utf8_char_len(std::span<const uint8_t> bytes);

// "C3 BC": each byte as two upper-case hexadecimal digits.
std::string hex_bytes(std::span<const uint8_t> bytes);

}  // namespace folvane::lint::encoding
