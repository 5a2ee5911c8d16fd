/*
 * Finds the specification whose prefix a link address begins with and says where the rest of the
 * address starts. Specifications are tried in order and the first fit wins, so a longer prefix
 * must stand before a shorter one that it begins with.
 */
#include "link/externals.hpp"

#include "base/ascii.hpp"

namespace folvane::link::externals {

std::optional<PrefixMatch> match_prefix(std::span<ExternalSpec> specs, std::string_view address) {
    // Leading ".", "/" and "\" are skipped: "../docs/a.htm" is looked up as "docs/a.htm".
    size_t n = 0;
    while (n < address.size() && (address[n] == '.' || address[n] == '/' || address[n] == '\\')) ++n;
    if (n == address.size()) return std::nullopt;
    const std::string_view rest = address.substr(n);
    for (size_t i = 0; i < specs.size(); ++i) {
        ExternalSpec& spec = specs[i];
        const std::string_view prefix = spec.prefix;
        if (spec.document.empty() || prefix.empty() || prefix.size() > rest.size()) continue;
        // A prefix that is the entire address leaves no rest, so it counts only with the flag.
        if (prefix.size() == rest.size() && (spec.flags & kPrefixMayBeWhole) == 0) continue;
        if (!base::ascii::iequal(prefix, rest.substr(0, prefix.size()))) continue;
        spec.used |= 1;
        const bool folded = folded_only(prefix, rest);
        if ((spec.flags & kKeepPrefix) != 0) return PrefixMatch{i, n, folded};
        // Counted in the full address, skipped characters included. For "../docs/a.htm" and prefix
        // "docs", n is 3, the position 7, and passing the slash makes it 8, at "a.htm".
        size_t position = n + prefix.size();
        if (prefix.back() != '/' && position < address.size() && address[position] == '/') ++position;
        return PrefixMatch{i, position, folded};
    }
    return std::nullopt;
}

bool folded_only(std::string_view prefix, std::string_view text) {
    return !text.starts_with(prefix);
}

}  // namespace folvane::link::externals
