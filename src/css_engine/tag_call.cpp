// The call every tag handler shares, wherever it lives: how a failed shared step refuses, and how
// an href is read against the page or the other documents of a list.
#include "css_engine/tag_call.hpp"

#include <utility>
#include <vector>

#include "css_engine/refusals.hpp"
#include "link/externals.hpp"

namespace folvane::css_engine::builder {

namespace {

// The ExternalDocuments prefixes of the builder's targets, as the prefix match reads them.
std::vector<link::ExternalSpec>& external_specs(ExternalTargets& t) {
    if (t.prefixes.size() == t.specs.size()) return t.prefixes;
    t.prefixes.clear();
    t.prefixes.reserve(t.specs.size());
    for (const targets::TargetSpec& s : t.specs) {
        t.prefixes.push_back(link::ExternalSpec{
            s.path, s.prefix, static_cast<uint8_t>(s.options & (link::kKeepPrefix | link::kPrefixMayBeWhole)),
            0});
    }
    return t.prefixes;
}

}  // namespace

std::expected<link::Href, base::Refusal> read_href(Builder& b, const PageAddress& address,
                                                   std::string_view value) {
    if (!b.externals || b.externals->specs.empty()) return link::href_with(value, address.key, address.base);
    std::vector<link::ExternalSpec>& specs = external_specs(*b.externals);
    auto href = link::href_with(value, address.key, address.base, specs);
    // The match marks the one spec it takes: the href names it, unless the href was then refused.
    if (href && href->external == link::kNoExternal) return href;
    for (size_t i = href ? href->external : 0; i < specs.size(); ++i) {
        if ((specs[i].used & 1) == 0) continue;
        b.externals->specs[i].state |= targets::kSpecMatched;
        specs[i].used = 0;
        break;
    }
    return href;
}

HandlerResult refuse_status(BuildError error, std::string_view function) {
    if (error == BuildError::PatternOutsideSubset) return std::unexpected(cells::refusal::kLinkPattern);
    if (error == BuildError::NotEstablished && !function.empty())
        return std::unexpected(base::Refusal(function, base::kBuilderSlotReason));
    return std::unexpected(base::Refusal(std::to_underlying(error)));
}

HandlerResult refuse_status(int32_t status, std::string_view function) {
    if (status >= 0) return {};
    return refuse_status(failure_of(status), function);
}

HandlerResult refuse_status(const std::expected<void, BuildError>& done, std::string_view function) {
    if (done) return {};
    return refuse_status(done.error(), function);
}

}  // namespace folvane::css_engine::builder
