// The document reader on arbitrary bytes: opening, page starts, section tables, every text range
// and its charset decoding, the messages record.
#include <cstddef>
#include <cstdint>

#include "format/read/charset.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/messages.hpp"
#include "format/read/names.hpp"
#include "format/read/page.hpp"
#include "format/read/tables.hpp"

namespace fr = folvane_format::read;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto opened = fr::doc::open_bytes(folvane_format::Bytes(data, data + size));
    if (!opened) return 0;
    const fr::Document& doc = **opened;
    const auto& h = doc.header();
    (void)fr::page::page_starts(doc);
    // The row range runs to the largest 32-bit number, so the section's own size has to bound it.
    for (size_t s = 0; s < fr::kSectionCount; ++s) (void)fr::tables::section_rows(doc, s, 0, 0xFFFFFFFFu);
    const auto charset = fr::charset_of(h.encoding_flags, h.charset_mib);
    // The walk stops at 4 MiB, at most 1024 steps, however long a text the header claims.
    for (uint32_t at = 0; at < h.text_length && at < (1u << 22); at += 4096) {
        folvane_format::Bytes out;
        // Comparing what is left keeps the end within the text: with a length of 5000 the second
        // step reads 4096 to 5000.
        const uint32_t end = h.text_length - at < 4096 ? h.text_length : at + 4096;
        if (!fr::inflate::read_text_record(doc, at, end, out)) break;
        (void)fr::decode_text(charset, out);
    }
    (void)fr::messages::read_messages(doc);
    for (uint32_t r = 0; r < doc.record_count(); ++r) {
        // Each record gets a fresh budget, so a costly record takes nothing from the next.
        fr::names::Budget budget;
        budget.limit = doc.bytes().size();
        (void)fr::names::scan_item(doc, budget, {fr::names::WorkItem::Kind::Record, r});
    }
    return 0;
}
