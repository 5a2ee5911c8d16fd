// What a conversion shows of each page to the runs: the page record and the sink that receives it.
// A page is lent for one call; a sink that keeps its bytes shares them through the page's owner when
// it has one, and copies them otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "image/image.hpp"

namespace folvane::image {

enum class PageKind : uint64_t {
    Html = 0,      // read, of content kind HTML; shown before it is converted
    Text = 1,      // read, plain text; shown before it is converted
    Unopened = 2,  // could not be read
    Untyped = 3,   // read, but no converter takes its kind
    Skipped = 4,   // left out by the page filters
};

inline constexpr uint32_t kNoReferrer = 0xFFFFFFFF;

struct Page {
    PageKind kind = PageKind::Html;
    std::span<const uint8_t> bytes;  // for Html and Text only
    std::string_view url;
    uint32_t index = 0;
    uint32_t depth = 0;
    uint32_t referrer = kNoReferrer;
    // When set, keeps `bytes` alive for whoever holds a copy of it: a page checked on another thread
    // is then held once, not copied, and goes when its last holder lets it go.
    std::shared_ptr<const void> owner{};
};

class PageSink {
  public:
    virtual ~PageSink() = default;
    virtual void page(const Page& page) = 0;
    // An image whose loader refused it, with the loader's code.
    virtual void image_unloaded(std::string_view url, ImageCode code) = 0;
};

}  // namespace folvane::image
