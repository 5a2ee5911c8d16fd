// The link-target names of a document: its 04 10 records, each a tree of target documents, their
// pages and anchors, numbered by consecutive target ids.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::names {

struct LinkAnchor {
    Bytes name;
    uint32_t document = 0, page = 0;
    bool operator==(const LinkAnchor&) const = default;
};

struct LinkRecord {
    std::vector<Bytes> documents;
    std::vector<Bytes> pages;
    std::vector<LinkAnchor> anchors;
    uint32_t first_id = 0, last_id = 0;
};

std::expected<LinkRecord, Error> parse_link_record(ByteView record);

using SharedName = std::shared_ptr<const Bytes>;

struct LinkNames {
    struct Anchor {
        SharedName name;
        uint32_t document = 0, page = 0;
    };
    struct Record {
        uint32_t first_id = 0;
        std::vector<Anchor> anchors;
    };
    std::vector<SharedName> documents;
    std::vector<SharedName> pages;
    std::vector<Record> records;  // by first id
    std::vector<std::pair<uint32_t, Error>> failures;
    SharedName empty = std::make_shared<const Bytes>();

    // Target id t: the anchor, with its document and page names; nothing when unknown.
    struct Found {
        SharedName document, page, anchor;
    };
    std::optional<Found> find(uint32_t t) const;
};

// Built once per document through `Document::link_names`.
LinkNames read_link_names(const Document& doc);
inline const LinkNames& link_names(const Document& doc) {
    return doc.link_names();
}

}  // namespace folvane_format::read::names
