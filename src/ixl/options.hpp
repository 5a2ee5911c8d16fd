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

#include "format/messages.hpp"
#include "format/option_bits.hpp"
#include "ixl/xml.hpp"
#include "link/externals.hpp"

namespace folvane::ixl {

using link::externals::ExternalDocument;

// One LinkOptions/ExternalDocuments/Specification as the list writes it.
struct ExternalSpec {
    ExternalDocument document;  // Prefix and Path
    std::string map_file;
    link::externals::Lookup lookup = link::externals::Lookup::ByName;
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

// Bits of the option words.
namespace image_bit = folvane_format::image_bit;
namespace table_bit = folvane_format::table_bit;
namespace colour_bit = folvane_format::colour_bit;
namespace box_bit = folvane_format::box_bit;
namespace text_bit = folvane_format::text_bit;
namespace target_bit = folvane_format::target_bit;
namespace link_bit = folvane_format::link_bit;

// Default-initialised, this is the record of a document without any option element: what the
// command-line conversion and `dir` convert with.
struct ListOptions {
    std::vector<ExternalSpec> external_documents;
    std::vector<std::string> reported;
    std::array<std::optional<std::string>, kMessageNames.size()> messages;
    bool list_not_utf8 = false;
    uint32_t image_flags = image_bit::kImproveContrast | image_bit::kDither | image_bit::kResizeLargeImages |
                           image_bit::kCompress | image_bit::kBitDepth16;
    uint32_t image_flags_off = image_bit::kExcluded | image_bit::kAltText | image_bit::kBitDepth1 |
                               image_bit::kBitDepth2 | image_bit::kBitDepth4 | image_bit::kBitDepth8;
    uint32_t image_max_width = 144;
    uint32_t image_max_height = 144;
    uint32_t table_flags = 0;
    uint32_t colour_flags = 0;
    uint32_t margins = 0;
    uint32_t padding = 0;
    uint32_t tab_stop_width = 8;
    uint32_t monospace_font_size = 10;
    uint32_t source_charset = 0;
    uint32_t target_flags = target_bit::kLookupByName;
    uint32_t link_flags = link_bit::kFollowOffsite | link_bit::kUnresolvedDetail;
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
