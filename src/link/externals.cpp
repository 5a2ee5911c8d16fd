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
        if (prefix.size() == rest.size() && (spec.flags & kPrefixMayBeWhole) == 0) continue;
        if (!base::ascii::iequal(prefix, rest.substr(0, prefix.size()))) continue;
        spec.used |= 1;
        if ((spec.flags & kKeepPrefix) != 0) return PrefixMatch{i, n};
        size_t position = n + prefix.size();
        if (prefix.back() != '/' && position < address.size() && address[position] == '/') ++position;
        return PrefixMatch{i, position};
    }
    return std::nullopt;
}

}  // namespace folvane::link::externals
