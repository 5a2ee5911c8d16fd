// The document model that assembly lays out into records, and its options. The css engine's
// table writer and the legacy layout fill it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/bytes.hpp"
#include "format/cell_layout.hpp"
#include "format/store.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/legacy_tables.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/record0.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;

struct PageStart {
    uint32_t position = 0;
    uint8_t flag = 0;  // 0 or 1
    bool operator==(const PageStart&) const = default;
};

struct ModelLink {
    uint32_t start = 0;
    uint32_t length = 0;
    std::string target;  // bytes: an anchor name, "#name" or an "ext:" target
    bool operator==(const ModelLink&) const = default;
};

struct ResolvedLink {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t target = 0;
    bool operator==(const ResolvedLink&) const = default;
};

// A position with one value: the run lists of sections 2 and 3, the entries of section 4.
struct RunEntry {
    uint32_t position = 0;
    uint32_t value = 0;
    bool operator==(const RunEntry&) const = default;
};

// Anchor names (bytes) to their numbers; looked up only, never iterated for an order.
using AnchorMap = std::unordered_map<std::string, uint32_t>;

// Prebuilt records listed by the directory under the given kind.
struct RecordGroup {
    uint8_t kind = 0;
    std::vector<Bytes> records;
};

// The css engine's image records, each checked against the store operations that made it as its
// writer made it.
struct ImageBlock {
    std::vector<Bytes> records;  // sealed
    uint32_t first_number = 0;   // the record number the first image record must get
    uint8_t record0_byte = 0;    // copied into record 0 at 0x35 by the document conversion
};

// The css engine's tables: the class records of sections 11 and 12 with the trace that covers
// both, the groups of the 04 03 record of kind 1, and the cell-layout writer.
struct WriterTables {
    std::optional<Bytes> first11;
    std::vector<Bytes> more11;
    std::optional<Bytes> first12;
    std::vector<Bytes> more12;
    folvane_format::StoreTrace trace;
    std::vector<Group> kind1_groups;
    std::optional<folvane_format::RecordWriter> cell_layout;
};

struct AssemblyModel {
    Bytes text;
    std::vector<PageStart> page_starts;
    std::vector<ModelLink> links;
    std::vector<ResolvedLink> resolved_links;
    AnchorMap anchors;
    // Section 2 (the block formats in effect from a position on) and section 3 (the text
    // formats).
    std::array<std::vector<RunEntry>, 2> run_lists;
    std::vector<Group> paragraph_groups;
    std::array<std::vector<PropertyItem>, 2> property_lists;
    std::optional<MapDescriptions> maps;
    std::vector<RunEntry> section4;
    std::vector<GroupEntry> regions;
    std::optional<RecordGroup> section7;
    std::vector<Bytes> image_table;
    std::optional<ImageBlock> images;
    std::optional<WriterTables> writer_tables;
    std::optional<LegacyTableLayout> legacy_tables;
};

enum class Engine : uint8_t { Css, Legacy };

struct AssemblyOptions {
    std::vector<std::string> external_documents;
    std::vector<std::string> page_names;
    uint32_t writer_code_page = 0;
    bool build_name_chunks = false;
    DocCharset charset = DocCharset::Utf8;
    // The sealed messages record (type 0x0B) of a list document that gives <Messages> texts; it
    // is placed just before the closing records, outside every section.
    std::optional<Bytes> messages_record;
    // How a failure that only one engine can meet is told: a refusal for the css engine, a
    // field error for the legacy engine.
    Engine engine = Engine::Css;
};

}  // namespace folvane::sdoc
