// What the page-check tests share: judging a page as the session does, the diagnostics summed up
// as "code@line:column", and the standard output of a tool we did not write.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lint/session.hpp"

namespace folvane::lint::pagetest {

// Every diagnostic of one HTML page, in the order the session pushes them.
inline std::vector<diag::Diagnostic> judge_page(std::string_view page,
                                                const std::string& key = "/site/p.htm") {
    const std::vector<uint8_t> bytes(page.begin(), page.end());
    session::Session s;
    return session::check_html(s, image::Page{image::PageKind::Html, bytes, "file:///site/p.htm"}, key);
}

// "code@line:column" for each diagnostic (no position for a cap line), joined with blanks.
inline std::string positions(const std::vector<diag::Diagnostic>& list) {
    std::string out;
    for (const diag::Diagnostic& d : list) {
        if (!out.empty()) out += ' ';
        out += d.code;
        if (d.location && d.location->position)
            out += fmt::format("@{}:{}", d.location->position->line, d.location->position->column);
    }
    return out;
}

// The standard output of a shell command, whatever its exit status.
inline std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace folvane::lint::pagetest
