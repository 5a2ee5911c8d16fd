/*
 * Builds the L0001 diagnostic of a broken link, with its reason and target both as fields and as
 * items of the run message.
 */
#include "lint/link_diagnostic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace folvane::lint::links {
namespace {

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
uint32_t saturated(size_t n) {
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

}  // namespace

diag::Diagnostic link_diagnostic(const diag::BrokenLink& link) {
    const std::string where = link.line ? fmt::format("{}:{}", link.page, *link.line) : link.page;
    diag::Diagnostic d = diag::Diagnostic::of("L0001", fmt::format("broken link in {}", where));
    // A position needs both numbers; with a line but no column, only the message text shows the
    // line.
    if (link.line && link.column)
        d.at(link.file, diag::Position{saturated(*link.line), saturated(*link.column)});
    else
        d.at(link.file);
    d.set_field("link", link.link);
    d.set_field("target", link.target);
    d.set_field("reason", link.reason);
    // The message predates the codes and keeps its words: the text form writes it as it stands.
    diag::Message shown = diag::Message::of("L0001", d.message);
    shown.item("link", link.link).item("target", link.target).item("reason", link.reason);
    d.run_message = std::move(shown);
    return d;
}

}  // namespace folvane::lint::links
