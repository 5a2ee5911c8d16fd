// Stand-ins for the steps that other modules carry, so that a document converts end to end: the
// final flush closes the last page and the runs; the others add nothing.
#include "convert/steps.hpp"

namespace folvane::css {
std::expected<void, base::Refusal> Converter::finish(std::optional<std::string_view>) {
    builder::close_page(builder);
    builder::close_runs(builder);
    return {};
}
}  // namespace folvane::css

namespace folvane::conv::out {
std::vector<ImageEntry> image_table(const css::Converter&) { return {}; }
std::expected<std::vector<folvane_format::NameGroup>, base::Refusal> write_names(css::Converter&) { return {}; }
}  // namespace folvane::conv::out

namespace folvane::conv::imgload {
std::expected<int32_t, base::Refusal> load_image(css::Converter&, uint32_t, std::span<const uint8_t>) { return 0; }
}  // namespace folvane::conv::imgload

namespace folvane::conv::bookmarks {
std::expected<void, base::Refusal> read_bookmarks(css::Converter&, std::string_view, uint32_t) { return {}; }
}  // namespace folvane::conv::bookmarks

namespace folvane::conv::export_names {
std::expected<std::vector<folvane_format::Bytes>, base::Refusal> write(css::Converter&,
                                                                       const std::vector<folvane_format::NameGroup>&) {
    return {};
}
}  // namespace folvane::conv::export_names

namespace folvane::conv::link_names {
std::expected<std::optional<std::vector<folvane_format::Bytes>>, base::Refusal> write(css::Converter&) {
    return std::nullopt;
}
}  // namespace folvane::conv::link_names

namespace folvane::css::builder {
std::expected<std::optional<folvane_format::Bytes>, base::Refusal> bookmark_names(const css::Converter&,
                                                                                   const sdoc::AssemblyModel&) {
    return std::nullopt;
}
}  // namespace folvane::css::builder
