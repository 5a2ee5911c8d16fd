#include "lint/link_diagnostic.hpp"

#include <fmt/format.h>

namespace folvane::lint::links {

diag::Diagnostic link_diagnostic(const diag::BrokenLink& link) {
    const std::string where = link.line ? fmt::format("{}:{}", link.page, *link.line) : link.page;
    diag::Diagnostic d = diag::Diagnostic::of("L0001", fmt::format("broken link in {}", where));
    d.at(link.page);
    d.set_field("link", link.link);
    d.set_field("target", link.target);
    d.set_field("reason", link.reason);
    return d;
}

}  // namespace folvane::lint::links
