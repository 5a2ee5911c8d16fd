// The link-pattern filter: Exclude and Include patterns of a list document, as "RE:" regular
// expressions of the ported subset or "WC:" wildcards.
#include <vector>

#include "base/ascii.hpp"
#include "css_engine/builder.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::builder {

namespace {

// Decides whether a link's url is dropped by the Exclude patterns of a list document or brought
// back by its Include patterns. filter_link walks the two lists in that order and hands one
// pattern at a time to filter_link_pattern, which splits it at its first two colons into kind,
// option letters and text. The text then goes to match_wildcard or, with the builder's compile
// cache, to css::pcre. A pattern that cannot be judged ends the walk with a BuildError instead of
// counting as a miss.
char fold(char c, bool case_sensitive) {
    return case_sensitive ? c : base::ascii::lower(c);
}

// No bound is checked here: the caller must make sure that at + segment.size() does not pass the
// end of the url. A '?' in the segment accepts whatever byte stands at its place.
bool fits(std::string_view segment, std::string_view url, size_t at, bool case_sensitive) {
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '?' && fold(segment[i], case_sensitive) != fold(url[at + i], case_sensitive))
            return false;
    }
    return true;
}

}  // namespace

// The match is not anchored at either end: "a*c" fits "xabcd", with 'a' found at 1 and 'c'
// searched from 2 and found at 3. An empty wildcard, or one of stars alone, has no segment to look
// for and matches whatever the url is.
bool match_wildcard(std::string_view wildcard, bool case_sensitive, std::string_view url) {
    // Each segment is taken at its earliest place after the previous one: a later place for a
    // segment only leaves less room for the ones after it, so no search ever needs to go back,
    // and a pattern of many stars stays linear in the url for each segment.
    size_t from = 0;
    size_t at = 0;
    while (at <= wildcard.size()) {
        size_t star = wildcard.find('*', at);
        if (star == std::string_view::npos) star = wildcard.size();
        const std::string_view segment = wildcard.substr(at, star - at);
        at = star + 1;
        if (segment.empty()) continue;
        bool found = false;
        // The bound is written as a sum because url.size() - segment.size() would wrap for a
        // segment longer than the url.
        for (size_t p = from; p + segment.size() <= url.size(); ++p) {
            if (fits(segment, url, p, case_sensitive)) {
                from = p + segment.size();
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Since '?' accepts any byte, the result still matches the url it was made from, though it may
// match others too.
std::string wildcard_of(std::string_view url) {
    std::string wildcard(url);
    for (char& c : wildcard) {
        if (!base::ascii::is_printable(static_cast<uint8_t>(c))) c = '?';
    }
    return wildcard;
}

std::expected<PatternAnswer, BuildError> filter_link_pattern(std::string_view pattern, std::string_view url,
                                                             css::pcre::CompileCache& cache) {
    if (pattern.empty()) return PatternAnswer::NotMatched;
    if (url.empty()) return std::unexpected(BuildError::NotEstablished);
    // An empty pattern is answered before the url is looked at, so an empty url is an error only
    // against a pattern that has something in it.
    const size_t colon = pattern.find(':');
    auto kind_is = [&](std::string_view two) {
        return pattern.size() >= 2 && base::ascii::lower(pattern[0]) == two[0] &&
               base::ascii::lower(pattern[1]) == two[1];
    };
    const bool re = kind_is("re");
    const bool wc = kind_is("wc");
    if (colon == std::string_view::npos) {
        if (pattern.size() == 2 && (re || wc)) return std::unexpected(BuildError::NotEstablished);
        return PatternAnswer::NotMatched;
    }
    if (colon != 2 || !(re || wc)) return PatternAnswer::NotMatched;
    // The search starts past the first colon, so second is at least 3 and the option length cannot
    // wrap. "WC::*.htm" has second = 3, no options and the text "*.htm"; later colons stay in the
    // text.
    const size_t second = pattern.find(':', 3);
    if (second == std::string_view::npos) return PatternAnswer::NotMatched;
    bool case_sensitive = false;
    bool slashed = false;
    // Letters other than C and O are skipped without an error, and O has no effect on a wildcard.
    for (const char c : pattern.substr(3, second - 3)) {
        if (c == 'C' || c == 'c') case_sensitive = true;
        if (c == 'O' || c == 'o') slashed = true;
    }
    const std::string_view text = pattern.substr(second + 1);
    if (text.empty()) return PatternAnswer::NotMatched;
    if (wc)
        return match_wildcard(text, case_sensitive, url) ? PatternAnswer::Matched : PatternAnswer::NotMatched;
    uint32_t flags = 0;
    if (case_sensitive) flags |= css::pcre::kCaseSensitive;
    if (slashed) flags |= css::pcre::kAllowSlashedForm;
    const auto verdict = css::pcre::match_pattern(cache, text, flags, url);
    if (!verdict || *verdict == css::pcre::Verdict::PatternError)
        return std::unexpected(BuildError::PatternOutsideSubset);
    return *verdict == css::pcre::Verdict::Matched ? PatternAnswer::Matched : PatternAnswer::NotMatched;
}

// Include patterns are tried only once an Exclude pattern has matched, so an Include list without
// Exclude patterns yields NoPatterns. The first match ends its loop, and a faulty pattern behind
// it is then not reached.
std::expected<FilterAnswer, BuildError> filter_link(Builder& b, std::string_view url) {
    if (b.exclude.empty()) return FilterAnswer::NoPatterns;
    bool excluded = false;
    for (const std::string& p : b.exclude) {
        FOLVANE_TRY_ASSIGN(auto a, filter_link_pattern(p, url, b.pattern_cache));
        if (a == PatternAnswer::Matched) {
            excluded = true;
            break;
        }
    }
    if (!excluded) return FilterAnswer::NotExcluded;
    for (const std::string& p : b.include) {
        FOLVANE_TRY_ASSIGN(auto a, filter_link_pattern(p, url, b.pattern_cache));
        if (a == PatternAnswer::Matched) return FilterAnswer::NotExcluded;
    }
    return FilterAnswer::Excluded;
}

}  // namespace folvane::css_engine::builder
