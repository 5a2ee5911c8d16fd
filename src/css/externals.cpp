/*
 * Finds the first spec, in list order, whose prefix begins an address with ASCII case ignored,
 * marks that spec as used, and reports its index with the offset where the remaining address
 * starts.
 */
#include "css/externals.hpp"

namespace folvane::css::externals {

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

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
        // A prefix that covers the whole remaining address counts only with kPrefixMayBeWhole,
        // since nothing would be left after it.
        if (prefix.size() == rest.size() && (spec.flags & kPrefixMayBeWhole) == 0) continue;
        if (!equal_folded(prefix, rest.substr(0, prefix.size()))) continue;
        spec.used |= 1;
        if ((spec.flags & kKeepPrefix) != 0) return PrefixMatch{i, n};
        size_t position = n + prefix.size();
        // One slash after the prefix is dropped: prefix "docs" in "../docs/a.htm" gives 3 + 4 = 7,
        // then 8, leaving "a.htm".
        if (prefix.back() != '/' && position < address.size() && address[position] == '/') ++position;
        return PrefixMatch{i, position};
    }
    return std::nullopt;
}

}  // namespace folvane::css::externals
