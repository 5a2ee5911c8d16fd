/*
 * Plans which exclude patterns leave out the pages that fail alone without also taking another
 * file's page. `OtherPaths` is built first and indexes the paths by match key; `exclude_pattern`
 * tests a candidate against that index, and `plan_leave_out` accepts a page only when each of its
 * paths has got a pattern.
 */
#include "crawl/leave_out.hpp"

#include <algorithm>

namespace folvane::crawl {

OtherPaths::OtherPaths(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        std::string text = path_text(path);
        // The key is computed before `text` is moved from, as the object of a call is evaluated
        // before its arguments.
        m_by_key[literal_match_key(text)].push_back({path, std::move(text)});
    }
}

bool OtherPaths::any_matches(const Pattern& pattern, std::string_view text,
                             std::span<const std::string> own) const {
    const auto found = m_by_key.find(literal_match_key(text));
    if (found == m_by_key.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const Other& other) {
        // `own` is compared by path as written, not by pattern text, so another file whose text
        // reads the same still counts as a match.
        return std::find(own.begin(), own.end(), other.path) == own.end() && pattern.matches(other.text);
    });
}

std::optional<std::string> exclude_pattern(std::string_view page, const OtherPaths& others,
                                           std::span<const std::string> own) {
    const std::string literal = path_text(page);
    // The pattern that ignores case is tried first; with `a.htm` and `A.htm` both among the paths
    // it would match the two, and the one that keeps case gets its turn.
    for (const bool keep_case : {false, true}) {
        std::string pattern = literal_pattern(literal, false, keep_case);
        const auto compiled = compile_pattern(pattern);
        if (compiled && compiled->matches(literal) && !others.any_matches(*compiled, literal, own))
            return pattern;
    }
    return std::nullopt;
}

LeaveOutPlan plan_leave_out(std::span<const std::vector<std::string>> failing, const OtherPaths& others,
                            std::span<const std::string> given) {
    LeaveOutPlan plan;
    for (const std::vector<std::string>& names : failing) {
        // Added before any check, so `plan.pages[i]` answers `failing[i]` even for a page without
        // names.
        PageLeftOut& page = plan.pages.emplace_back();
        if (names.empty()) continue;
        const auto is_given = [&](const std::string& name) {
            return std::find(given.begin(), given.end(), name) != given.end();
        };
        if (std::any_of(names.begin(), names.end(), is_given)) {
            page.stays = Stays::Given;
            ++plan.given;
            plan.to_split.push_back(names.front());
            continue;
        }
        std::vector<std::string> patterns;
        for (const std::string& name : names) {
            std::optional<std::string> pattern = exclude_pattern(name, others, names);
            // One path without a pattern discards those already found: the page would still be
            // reached by that path.
            if (!pattern) {
                patterns.clear();
                break;
            }
            if (std::find(patterns.begin(), patterns.end(), *pattern) == patterns.end())
                patterns.push_back(std::move(*pattern));
        }
        if (patterns.empty()) {
            page.stays = Stays::Unnamed;
            plan.to_split.push_back(names.front());
            continue;
        }
        // Counted even when its patterns are all in the plan already, which leaves `page.patterns`
        // empty with `stays` unset.
        ++plan.left;
        // Two pages whose paths read the same to a pattern, both failing alone, share their pattern.
        for (std::string& pattern : patterns)
            if (std::find(plan.patterns.begin(), plan.patterns.end(), pattern) == plan.patterns.end()) {
                plan.patterns.push_back(pattern);
                page.patterns.push_back(std::move(pattern));
            }
    }
    return plan;
}

}  // namespace folvane::crawl
