// The resolved option values of one list document: the words the css engine's converter reads,
// the ExternalDocuments specifications, the Messages texts, and the reported values (each a text
// that begins with the option's path) that make the css engine refuse the document as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "css/externals.hpp"
#include "format/messages.hpp"
#include "ixl/xml.hpp"

namespace folvane::ixl {

using css::externals::ExternalDocument;

// One LinkOptions/ExternalDocuments/Specification as the list writes it.
struct ExternalSpec {
    ExternalDocument document;  // Prefix and Path
    std::string map_file;
    css::externals::Lookup lookup = css::externals::Lookup::ByName;
    bool keep_prefix = false;
    bool operator==(const ExternalSpec&) const = default;
};

// The <Messages> fields, in the order the converter keeps them.
enum class Message : uint8_t {
    Title,
    Version,
    Copyright,
    Notes,
    AuthorName,
    AuthorContact,
    AuthorNotes,
    PublisherName,
    PublisherContact,
    PublisherNotes,
};
// The list's element names are the slot names of the document's messages record.
inline constexpr auto kMessageNames = folvane_format::messages::SLOT_NAMES;

// Bits of the option words, as the converter reads them.
namespace image_bit {
inline constexpr uint32_t kExcluded = 1;
inline constexpr uint32_t kImproveContrast = 2;
inline constexpr uint32_t kDither = 4;
inline constexpr uint32_t kAltText = 16;
inline constexpr uint32_t kResize = 32;
inline constexpr uint32_t kCompress = 64;
inline constexpr uint32_t kBitDepth1 = 128;  // then 2, 4, 8, 16 bits per pixel on the next bits
inline constexpr uint32_t kLossyShift = 12;
}  // namespace image_bit
namespace table_bit {
inline constexpr uint32_t kIgnoreTables = 1;
inline constexpr uint32_t kUseMinimumDepth = 2;
inline constexpr uint32_t kUseMaximumBottomReach = 4;
inline constexpr uint32_t kUnfoldFullPageTables = 8;
inline constexpr uint32_t kIgnorePixelWidths = 16;
inline constexpr uint32_t kAddSeparators = 32;
}  // namespace table_bit
namespace colour_bit {
inline constexpr uint32_t kTextIgnored = 1;
inline constexpr uint32_t kBackgroundIgnored = 2;
inline constexpr uint32_t kBodyBackgroundIgnored = 4;
}  // namespace colour_bit
namespace text_bit {
inline constexpr uint8_t kPreRemoveAll = 1;
inline constexpr uint8_t kPreKeepIfSpaceTab = 2;
inline constexpr uint8_t kPreMonospace = 8;
inline constexpr uint8_t kProcessLineBreaks = 16;
inline constexpr uint8_t kConvertSingleLineBreaks = 32;
inline constexpr uint8_t kPreformatted = 64;
inline constexpr uint8_t kMonospace = 128;
}  // namespace text_bit
namespace target_bit {
inline constexpr uint32_t kExportAll = 1;
inline constexpr uint32_t kLookupByName = 8;
}  // namespace target_bit
namespace link_bit {
inline constexpr uint32_t kFollowOffsite = 1;
inline constexpr uint32_t kSubDirOnly = 2;
inline constexpr uint32_t kUnresolvedDetail = 4;
inline constexpr uint32_t kUnresolvedWebLink = 8;
}  // namespace link_bit

inline constexpr uint32_t kMibUtf8 = 106;

// Default-initialised, this is the record of a document without any option element: what the
// command-line conversion and `dir` convert with.
struct ListOptions {
    std::vector<ExternalSpec> external_documents;
    std::vector<std::string> reported;
    std::array<std::optional<std::string>, kMessageNames.size()> messages;
    bool list_not_utf8 = false;
    uint32_t image_flags = 2150;
    uint32_t image_flags_off = 1937;
    uint32_t image_max_width = 144;
    uint32_t image_max_height = 144;
    uint32_t table_flags = 0;
    uint32_t colour_flags = 0;
    uint32_t margins = 0;
    uint32_t padding = 0;
    uint32_t tab_stop_width = 8;
    uint32_t monospace_font_size = 10;
    uint32_t source_charset = 0;
    uint32_t target_flags = 8;
    uint32_t link_flags = 5;
    uint32_t max_offsite_depth = 1;
    bool bookmark_use_file = false;
    bool bookmark_named_anchors = false;
    uint8_t text_flags = 24;

    const std::optional<std::string>& message(Message m) const { return messages[static_cast<size_t>(m)]; }
    bool operator==(const ListOptions&) const = default;
};

// Resolves the option elements of one <zAdozADocument> through SCHEMA. Never fails: a value that
// cannot be used is reported and its default kept.
ListOptions resolve_options(const xml::Tree& tree, xml::NodeId document);

}  // namespace folvane::ixl
