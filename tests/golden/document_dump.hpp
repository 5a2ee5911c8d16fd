// What a written document says, read back by our reader: the header, the sections, the page
// starts, the rows of every section table, and the text of each page. The end-to-end cases
// compare it, so that a change of layout shows even when the file keeps its size.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "format/read/charset.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/page.hpp"
#include "format/read/tables.hpp"

namespace folvane::golden {

namespace fr = folvane_format::read;

// Control characters other than the line feed as \xNN, so that the dump stays a text file.
inline std::string visible(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F)
            out += fmt::format("\\x{:02X}", b);
        else
            out += c;
    }
    return out;
}

inline std::string document_dump(const std::string& bytes) {
    auto opened = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
    if (!opened) return "not read: " + opened.error().text() + "\n";
    const fr::Document& doc = **opened;
    const fr::Header& h = doc.header();
    std::string out = fmt::format("title {}\ntype {}\nrecords {}\ntext length {}\n", h.title,
                                  std::string(h.type_creator.begin(), h.type_creator.end()),
                                  doc.record_count(), h.text_length);
    const fr::TextCharset charset =
        doc.palmdoc_text() != nullptr ? fr::TextCharset{} : fr::charset_of(h.encoding_flags, h.charset_mib);
    out += fmt::format("charset {}\n", charset.name());
    for (size_t s = 0; s < fr::kSectionCount; ++s) {
        const auto [first, count] = h.sections[s];
        if (count == 0) continue;
        out += fmt::format("section {}: records {}+{}\n", s, first, count);
        if (s == 0) continue;  // the text records: their text follows, page by page
        auto rows = fr::tables::section_rows(doc, s, 0, 0xFFFFFFFFu);
        if (!rows) {
            out += "  rows not read: " + rows.error().text() + "\n";
            continue;
        }
        for (const fr::tables::Row& r : *rows)
            out += fmt::format("  key {} code {} value {} record {} index {}\n", r.key, r.code,
                               r.has_value ? std::to_string(r.value) : "-", r.record, r.index);
    }

    folvane_format::Bytes text;
    if (const auto* palmdoc = doc.palmdoc_text()) {
        text = *palmdoc;
    } else if (auto read = fr::inflate::read_text_record(doc, 0, h.text_length, text); !read) {
        return out + "text not read: " + read.error().text() + "\n";
    }
    auto starts = fr::page::page_starts(doc);
    if (!starts) return out + "page starts not read: " + starts.error().text() + "\n";
    const fr::PageStarts& at = starts->get();
    for (size_t p = 0; p < at.size(); ++p) {
        const size_t from = std::min<size_t>(at[p], text.size());
        const size_t to = p + 1 < at.size() ? std::min<size_t>(at[p + 1], text.size()) : text.size();
        const std::span<const uint8_t> piece(text.data() + from, to > from ? to - from : 0);
        out += fmt::format("page {} at {}:\n{}\n", p + 1, at[p], visible(fr::decode_text(charset, piece)));
    }
    return out;
}

}  // namespace folvane::golden
