#include "lint/link_diagnostic.hpp"

#include <fmt/format.h>

#include "diag/historic.hpp"

namespace folvane::lint::links {

diag::Diagnostic link_diagnostic(const diag::BrokenLink& link) {
    const std::string where = link.line ? fmt::format("{}:{}", link.page, *link.line) : link.page;
    diag::Diagnostic d = diag::Diagnostic::of("L0001", fmt::format("broken link in {}", where));
    d.at(link.page);
    d.set_field("link", link.link);
    d.set_field("target", link.target);
    d.set_field("reason", link.reason);
    // The message predates the codes and keeps its words: the text form writes it as it stands.
    d.historic_text = diag::with_items(
        "warning", d.message, {{"link", link.link}, {"target", link.target}, {"reason", link.reason}});
    return d;
}

}  // namespace folvane::lint::links
