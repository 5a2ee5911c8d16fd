// Damaged copies of a file run through everything the reader offers: each must give an error or
// a result, never a crash (the sanitizers watch). Shared by the reader's own robustness tests and
// the round trips of assembled documents.
#pragma once

#include <algorithm>
#include <random>

#include "fixtures.hpp"
#include "format/deflate_read.hpp"
#include "format/names_list.hpp"
#include "format/pdb_parse.hpp"
#include "format/read/charset.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/names.hpp"
#include "format/read/page.hpp"
#include "format/read/tables.hpp"

namespace fixtures {

namespace fr = folvane_format::read;

// Everything the reader offers, run over one file.
inline void exercise(const Bytes& file) {
    (void)folvane_format::pdb::parse(file);
    if (auto db = folvane_format::pdb::parse(file))
        for (const auto& rec : db->records) {
            (void)folvane_format::deflate::read_text_record(rec, 4096);
            (void)folvane_format::names::list_chunk_names(rec);
            (void)fr::names::parse_name_record(rec);
        }
    auto opened = fr::doc::open_bytes(file);
    if (!opened) return;
    const fr::Document& doc = **opened;
    const auto& h = doc.header();
    (void)fr::page::page_starts(doc);
    for (size_t s = 0; s < fr::kSectionCount; ++s) (void)fr::tables::section_rows(doc, s, 0, 0xFFFFFFFFu);
    for (const auto& g : doc.tables_index().groupings)
        if (g && *g)
            for (const auto& run : (*g)->runs) (void)fr::tables::rows_in_range(run, doc, 0, 100000);
    for (uint32_t at = 0; at < h.text_length && at < (1u << 20); at += 3000) {
        Bytes out;
        if (fr::inflate::read_text_record(doc, at, std::min(h.text_length, at + 5000), out))
            (void)fr::decode_text(fr::charset_of(h.encoding_flags, h.charset_mib), out);
    }
    for (uint32_t r = 0; r < doc.record_count(); ++r) {
        fr::names::Budget budget;
        budget.limit = doc.bytes().size();
        (void)fr::names::scan_item(doc, budget, {fr::names::WorkItem::Kind::Record, r});
    }
}

// Every copy cut short, at every length for a small file and at about a thousand for a large one.
inline void exercise_truncated(const Bytes& file) {
    const size_t step = file.size() > 4000 ? file.size() / 997 + 1 : 1;
    for (size_t length = 0; length < file.size(); length += step)
        exercise(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
}

// `rounds` copies with one to four bits flipped.
inline void exercise_bit_flipped(const Bytes& file, int rounds, std::mt19937& random) {
    for (int round = 0; round < rounds; ++round) {
        Bytes copy = file;
        const int flips = 1 + round % 4;
        for (int f = 0; f < flips; ++f) {
            // Most flips land in the headers and record 0, where they change the most.
            const size_t span = round % 3 == 0 ? copy.size() : std::min<size_t>(copy.size(), 400);
            const size_t at = random() % span;
            copy[at] = static_cast<uint8_t>(copy[at] ^ (1u << (random() % 8)));
        }
        exercise(copy);
    }
}

}  // namespace fixtures
