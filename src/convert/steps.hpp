// The steps of one document's conversion that other modules of the engine carry out: the image
// table and its loader, the bookmark file, the names of pages, exported names and links to other
// documents, and the bookmark record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "css/engine/converter.hpp"
#include "format/bytes.hpp"
#include "format/names.hpp"
#include "sdoc/model.hpp"

namespace folvane::conv::out {

// An entry of the converter's image table as the images pass reads it.
struct ImageEntry {
    std::string url;
    uint32_t referrer = 0;  // the page that showed it
    uint32_t uses = 0;      // 0: no page uses it
    uint32_t flags = 0;
};
inline constexpr uint32_t kImageNotLoaded = 1;

std::vector<ImageEntry> image_table(const css::Converter& c);

// The page and anchor names of the document, for its exported names.
std::expected<std::vector<folvane_format::NameGroup>, base::Refusal> write_names(css::Converter& c);

}  // namespace folvane::conv::out

namespace folvane::conv::imgload {
// Decodes an image of the table into the converter: 0 or more, or a negative code when the image
// cannot be loaded (it is then not written).
std::expected<int32_t, base::Refusal> load_image(css::Converter& c, uint32_t index, std::span<const uint8_t> bytes);
}  // namespace folvane::conv::imgload

namespace folvane::conv::bookmarks {
std::expected<void, base::Refusal> read_bookmarks(css::Converter& c, std::string_view path, uint32_t document_charset);
}  // namespace folvane::conv::bookmarks

namespace folvane::conv::export_names {
std::expected<std::vector<folvane_format::Bytes>, base::Refusal> write(
    css::Converter& c, const std::vector<folvane_format::NameGroup>& names);
}  // namespace folvane::conv::export_names

namespace folvane::conv::link_names {
// The link-target records, none when the list names no other document.
std::expected<std::optional<std::vector<folvane_format::Bytes>>, base::Refusal> write(css::Converter& c);
}  // namespace folvane::conv::link_names

namespace folvane::css::builder {
// The bookmark record that takes the place of the last closing record, or none.
std::expected<std::optional<folvane_format::Bytes>, base::Refusal> bookmark_names(const css::Converter& c,
                                                                                   const sdoc::AssemblyModel& model);
}  // namespace folvane::css::builder
