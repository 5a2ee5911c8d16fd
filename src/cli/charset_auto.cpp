#include "cli/charset_auto.hpp"

#include <algorithm>
#include <string_view>

#include "base/utf8.hpp"
#include "html/entities.hpp"

namespace folvane::cli {
namespace {

constexpr size_t kMetaWindow = 4096;

std::string_view as_chars(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool declares_utf8(std::span<const uint8_t> bytes) {
    std::string head = base::utf8::decode_lossy(as_chars(bytes.first(std::min(bytes.size(), kMetaWindow))));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 1)) {
        const size_t end = head.find('>', at);
        const std::string_view tag =
            std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (tag.find("http-equiv") != std::string_view::npos &&
            tag.find("content-type") != std::string_view::npos &&
            tag.find("charset=utf-8") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

DecodedPage charset_auto(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return {base::utf8::decode_lossy(as_chars(bytes.subspan(3))), DocCharset::Utf8};
    }
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return {html::decode_bom_text(bytes), DocCharset::Utf8};
    }
    if (declares_utf8(bytes)) return {base::utf8::decode_lossy(as_chars(bytes)), DocCharset::Utf8};
    DecodedPage page;
    page.text.reserve(bytes.size());
    for (const uint8_t b : bytes) {
        if (b >= 0x80 && b <= 0x9F) {
            page.text += '?';
        } else {
            base::utf8::append(page.text, static_cast<char32_t>(b));
        }
    }
    return page;
}

}  // namespace folvane::cli
