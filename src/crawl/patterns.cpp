#include "crawl/patterns.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "format/try.hpp"

namespace folvane::crawl {

namespace {

constexpr std::string_view kGlobSpecials = "\\.+*?()|[]{}^$#&-~";

// The text as the engine reads it literally: a special character behind a backslash, and a
// character no line holds as itself by its number (an ill-formed sequence as U+FFFD, as a page's
// path reads to the patterns), so that the pattern stays on its line and in the list's XML.
void append_quoted(std::string& out, std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const base::utf8::Decoded d = base::utf8::decode(text, at);
        // White space at either end is written by its number too: a list trims its texts.
        const bool at_an_end = at == 0 || at + d.length == text.size();
        if (!d.valid || base::utf8::shown_escaped(d.code_point) ||
            (at_an_end && base::utf8::is_white_space(d.code_point))) {
            out += fmt::format("\\x{{{:X}}}", static_cast<uint32_t>(d.code_point));
        } else {
            if (d.length == 1 && kGlobSpecials.find(text[at]) != std::string_view::npos) out += '\\';
            out += text.substr(at, d.length);
        }
        at += d.length;
    }
}

}  // namespace

bool Pattern::matches(std::string_view text) const {
    return RE2::PartialMatch(text, *m_re);
}

bool PageFilters::excludes(std::string_view text) const {
    for (const Pattern& p : patterns) {
        if (p.matches(text)) return true;
    }
    return false;
}

std::string path_text(std::string_view path) {
    std::string text = base::utf8::decode_lossy(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    const size_t start = text.find_first_not_of('/');
    return "file:///" + (start == std::string::npos ? std::string() : text.substr(start));
}

std::string glob_to_regex(std::string_view glob) {
    std::string out;
    out.reserve(glob.size() * 2);
    for (char c : glob) {
        if (c == '*') {
            out += ".*";
        } else if (c == '?') {
            out += '.';
        } else {
            if (kGlobSpecials.find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
    }
    return out;
}

// home: a text quoted as an exclude pattern
std::string literal_pattern(std::string_view text, bool after_any, bool keep_case) {
    const bool glob = !keep_case && text.find_first_of("*?") == std::string_view::npos &&
                      !base::utf8::holds_shown_escaped(text) &&
                      base::utf8::trim_white_space(text).size() == text.size();
    if (glob) return (after_any ? "*" : "") + std::string(text);
    std::string out = keep_case ? "RE:C:" : "RE::";
    if (after_any) out += ".*";
    append_quoted(out, text);
    return out;
}

std::string literal_match_key(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            key += base::ascii::is_letter(text[i]) ? '\x01' : text[i];
        } else if ((byte & 0xC0) != 0x80) {
            key += '\x01';  // the first byte of a character past ASCII; its continuation bytes add none
        }
    }
    return key;
}

std::expected<Pattern, diag::Message> compile_pattern(std::string_view pattern) {
    // The prefixed form needs its first colon at index 2, a second colon after it, and "wc" or
    // "re" in front in either case; anything else is a plain glob of the whole text.
    std::string text;
    const size_t first = pattern.find(':');
    const size_t second = first == 2 ? pattern.find(':', 3) : std::string_view::npos;
    std::string kind;
    if (second != std::string_view::npos)
        kind = {base::ascii::lower(pattern[0]), base::ascii::lower(pattern[1])};
    if (kind == "wc" || kind == "re") {
        const std::string_view flags = pattern.substr(3, second - 3);
        const std::string_view body = pattern.substr(second + 1);
        const bool keep_case = flags.find_first_of("cC") != std::string_view::npos;
        if (!keep_case) text += "(?i)";
        text += "^(?:";
        text += kind == "wc" ? glob_to_regex(body) : std::string(body);
        text += ")$";
    } else {
        text = "(?i)^" + glob_to_regex(pattern) + "$";
    }

    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const RE2>(text, options);
    if (!re->ok())
        return std::unexpected(
            diag::Message::of("E0003", fmt::format("bad pattern '{}': {}", pattern, re->error())));
    Pattern compiled;
    compiled.m_text = std::move(text);
    compiled.m_re = std::move(re);
    return compiled;
}

std::expected<PageFilters, diag::Message> page_filters(
    uint32_t max_depth, const std::vector<std::string>& patterns,
    std::span<const link::externals::ExternalDocument> externals) {
    PageFilters filters;
    filters.max_depth = max_depth;
    for (const std::string& p : patterns) {
        FOLVANE_TRY_ASSIGN(auto compiled, compile_pattern(p));
        filters.patterns.push_back(std::move(compiled));
    }
    filters.external_prefixes = ExternalPrefixes(externals);
    return filters;
}

// home: a page key compared with the ExternalDocuments prefixes
namespace {

// A page key without its leading "../" steps, which the prefixes are compared after.
std::string_view without_parent_steps(std::string_view key) {
    while (key.starts_with("../")) key.remove_prefix(3);
    return key;
}

}  // namespace

ExternalPrefixes::ExternalPrefixes(std::span<const link::externals::ExternalDocument> externals) {
    m_prefixes.reserve(externals.size());
    m_written.reserve(externals.size());
    for (const link::externals::ExternalDocument& e : externals) {
        m_prefixes.push_back(base::paths::lower_case(e.prefix));
        m_written.push_back(e.prefix);
    }
}

std::string ExternalPrefixes::compared_key(std::string_view key) {
    return base::paths::lower_case(without_parent_steps(key));
}

bool ExternalPrefixes::folded(std::string_view key, size_t spec) const {
    return spec < m_written.size() &&
           link::externals::folded_only(m_written[spec], without_parent_steps(key));
}

std::optional<size_t> ExternalPrefixes::match(std::string_view compared, size_t from) const {
    for (size_t i = from; i < m_prefixes.size(); ++i)
        if (compared.starts_with(m_prefixes[i])) return i;
    return std::nullopt;
}

}  // namespace folvane::crawl
