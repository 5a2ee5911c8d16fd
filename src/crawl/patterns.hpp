// Exclude patterns of the link walk: "WC:flags:glob", "RE:flags:regex" or a plain glob, always
// matched against the whole text. Matching is linear in the text (RE2), so no pattern from a
// list or the command line can hang a run.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "link/externals.hpp"

namespace re2 {
class RE2;
}

namespace folvane::crawl {

// One compiled exclude pattern; cheap to copy (the compiled program is shared and immutable).
class Pattern {
  public:
    // The text handed to the regular-expression engine, such as "(?i)^(?:.*\.gif)$".
    const std::string& compiled_text() const { return m_text; }
    // True when the whole of `text` matches.
    bool matches(std::string_view text) const;

  private:
    friend std::expected<Pattern, diag::Message> compile_pattern(std::string_view pattern);
    std::string m_text;
    std::shared_ptr<const re2::RE2> m_re;
};

// The prefixes of the ExternalDocuments specifications, as the link walk, the link checks and the
// legacy engine compare a link's page key with them (its path from the first start page's folder,
// resolve_href_from): the key without its leading "../" steps starts with the prefix, letters of
// either case alike.
class ExternalPrefixes {
  public:
    ExternalPrefixes() = default;
    explicit ExternalPrefixes(std::span<const link::externals::ExternalDocument> externals);

    // In the order of the specifications, in lower case.
    const std::vector<std::string>& prefixes() const { return m_prefixes; }
    bool empty() const { return m_prefixes.empty(); }
    size_t size() const { return m_prefixes.size(); }

    // The form of a page key that the prefixes are compared with: without its leading "../"
    // steps, in lower case.
    static std::string compared_key(std::string_view key);
    // The first specification from `from` on whose prefix the compared key starts with.
    std::optional<size_t> match(std::string_view compared, size_t from = 0) const;
    // Whether the page key (not compared: as the link spells it) starts with the prefix of the
    // specification `spec` it matched only as letters folded (`link::externals::folded_only`).
    bool folded(std::string_view key, size_t spec) const;

  private:
    std::vector<std::string> m_prefixes;
    std::vector<std::string> m_written;  // as the specifications give them
};

// The filter set of one link walk.
struct PageFilters {
    std::vector<Pattern> patterns;       // in the order given
    ExternalPrefixes external_prefixes;  // of each ExternalDocuments specification
    uint32_t max_depth = 0;              // links of pages at this depth are not read
    // Only the pages in the folder of a start page or below it are read (a list's SubDirOnly).
    bool sub_dir_only = false;

    bool excludes(std::string_view text) const;
};

// Whether the compiled pattern matches the whole text.
inline bool matches(const Pattern& pattern, std::string_view text) {
    return pattern.matches(text);
}

// The text that patterns are matched against for a resolved page: "file:///" and the path with
// "/" separators and no leading "/", unescaped and in its own letter case.
std::string path_text(std::string_view path);

// Glob into regular-expression text: `*` any run (slashes included), `?` any one character, the
// engine's special characters escaped, everything else literal.
std::string glob_to_regex(std::string_view glob);

// A pattern that matches the text as it is, and after any text when `after_any` (a glob's leading
// '*'): the plain glob of the text where it holds neither of a glob's wildcards ('*', '?') nor a
// character no line holds as itself, nor white space at either end (which a list trims from its
// texts), and `keep_case` is not asked (a plain glob ignores case);
// else an "RE:" pattern ("RE:C:" keeping case) of the text quoted for the engine, which a glob
// cannot be, as it has no escape.
std::string literal_pattern(std::string_view text, bool after_any, bool keep_case);
// What every text that a literal pattern of `text` (`literal_pattern`, without `after_any`) matches
// has in common with it: as many characters, and the same ASCII character wherever `text` holds one
// that is not a letter (case folding pairs letters with letters alone, 'k' with the Kelvin sign).
// Each letter and each character past ASCII is one byte 0x01. Texts whose keys differ match no
// common literal pattern, so a look-up by key finds every text such a pattern may match.
std::string literal_match_key(std::string_view text);

// The pattern of every address over http or https: the css engine follows no such link, and the
// lists init and crawl write leave them out by it.
inline constexpr std::string_view kWebLinksPattern = "RE::https?://.*";

// Fails with E0003, "bad pattern '<pattern>': <engine's error>".
std::expected<Pattern, diag::Message> compile_pattern(std::string_view pattern);

// Compiles the patterns in order and stops at the first failure; an external entry is
// "prefix=document", of which only the prefix is kept (a text without "=" is all prefix).
std::expected<PageFilters, diag::Message> page_filters(
    uint32_t max_depth, const std::vector<std::string>& patterns,
    std::span<const link::externals::ExternalDocument> externals);

}  // namespace folvane::crawl
