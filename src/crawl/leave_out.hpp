// Which --exclude patterns leave out the pages that fail alone: one plan for every command that
// offers or makes such patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/patterns.hpp"

namespace folvane::crawl {

// The paths a page's --exclude pattern must not match, looked up by what a literal pattern's texts
// share (`literal_match_key`), so that a pattern is checked against the few that may match it, not
// against every page of a site.
class OtherPaths {
  public:
    explicit OtherPaths(std::span<const std::string> paths);
    // Whether `pattern` matches one of them that is none of `own` (the paths of the page's own file).
    bool any_matches(const Pattern& pattern, std::string_view text,
                     std::span<const std::string> own = {}) const;

  private:
    struct Other {
        std::string path;
        std::string text;  // as patterns read it, `path_text`
    };
    std::unordered_map<std::string, std::vector<Other>> m_by_key;
};

// The --exclude pattern of `page`'s own path, which the link walk matches with that path and with
// no path of `others` but `own`: ignoring case, else keeping it. Nothing when none does, as when
// another file's path reads the same to a pattern.
std::optional<std::string> exclude_pattern(std::string_view page, const OtherPaths& others,
                                           std::span<const std::string> own = {});

// Why a page that fails alone stays in the document: it is a page the run was given (or starts
// from), which no pattern leaves out, or no pattern names it alone, as another page's path reads the
// same to a pattern. Either way its table is to be split.
enum class Stays : uint8_t { Given, Unnamed };

// What the plan does with one page that fails alone: the patterns that leave it out (those another
// page of the plan gave already are not repeated), or why it stays.
struct PageLeftOut {
    std::vector<std::string> patterns;
    std::optional<Stays> stays;
};

// The way past pages that fail alone: each left out by every path that reaches its file, never by
// its name alone (the pages that share a name, a manual's translations of one page, are other
// pages), never a page the run was given, and none that no pattern names alone.
struct LeaveOutPlan {
    std::vector<PageLeftOut> pages;     // of each page, in order
    std::vector<std::string> patterns;  // every pattern of the plan, once each, in order
    size_t left = 0;                    // the pages the patterns leave out
    // The first path of each page that stays, in order: its table is to be split.
    std::vector<std::string> to_split;
    size_t given = 0;  // of those, the pages the run was given
};

// `failing`: of each page that fails alone, every path by which the run reached its file, its own
// first. `others`: the paths no pattern may match but those of the page's own file. `given`: the
// pages the run was given or starts from.
LeaveOutPlan plan_leave_out(std::span<const std::vector<std::string>> failing, const OtherPaths& others,
                            std::span<const std::string> given);

}  // namespace folvane::crawl
