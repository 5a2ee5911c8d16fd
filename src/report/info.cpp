#include "report/info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "format/deflate_read.hpp"
#include "format/mib.hpp"
#include "format/names_list.hpp"
#include "format/palmdoc.hpp"
#include "format/pdb_parse.hpp"
#include "format/read/charset.hpp"
#include "format/read/cp1252.hpp"
#include "format/read/messages.hpp"
#include "format/read/names.hpp"
#include "format/try.hpp"

namespace folvane::report {

namespace {

namespace fr = folvane_format::read;
namespace mib = folvane_format::mib;
using folvane_format::Bytes;
using folvane_format::ByteView;

constexpr size_t kShownCharacters = 400;

// Appends "Text:" with the character count, "---" and the first 400 characters.
void append_text_lines(std::string& out, const std::string& text,
                       std::optional<size_t> count = std::nullopt) {
    size_t characters = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
        if (characters == kShownCharacters) cut = i;
        ++characters;
    }
    out += fmt::format("Text:     {} characters\n---\n", count.value_or(characters));
    out.append(text, 0, cut);
    out += '\n';
}

// The text of a Palm Doc, record by record (each decodes on its own): its length in characters
// (one a byte in Windows-1252) and its first 400 characters, never the whole text at once.
// Record 0 says whether the records are stored (1) or compressed (2).
void append_palmdoc_text(std::string& out, const std::vector<ByteView>& records) {
    constexpr uint16_t kStored = 1;
    const bool stored = records[0].size() >= 2 && *folvane_format::get_be16(records[0], 0) == kStored;
    size_t characters = 0;
    Bytes shown, text;
    for (size_t r = 1; r < records.size(); ++r) {
        ByteView part = records[r];
        if (!stored) {
            text.clear();
            folvane_format::palmdoc::decompress(part, text);  // damage ends the record
            part = text;
        }
        characters += part.size();
        shown.insert(shown.end(), part.begin(),
                     part.begin() +
                         static_cast<std::ptrdiff_t>(std::min(kShownCharacters - shown.size(), part.size())));
    }
    append_text_lines(out, fr::decode_windows_1252(shown), characters);
}

std::string text_of(ByteView type4) {
    return fr::decode_utf8(type4);
}

struct NameCounts {
    std::vector<std::string> undecodable;  // the lines, in record order
    std::vector<std::string> linked;       // first met first
    size_t exported = 0;
};

NameCounts read_name_records(const std::vector<ByteView>& records) {
    NameCounts counts;
    std::unordered_set<std::string> linked_seen, exported_seen;
    for (size_t r = 0; r < records.size(); ++r) {
        const ByteView rec = records[r];
        if (rec.size() < 2 || rec[0] != 0x04 || (rec[1] != 0x0F && rec[1] != 0x10)) continue;
        const bool exported = rec[1] == 0x0F;
        const bool long_enough = exported ? rec.size() > 15 : rec.size() >= 19;
        auto parsed = long_enough ? fr::names::parse_name_record(rec)
                                  : std::unexpected(fr::Error::truncated("name record"));
        if (!parsed || parsed->levels.empty()) {
            counts.undecodable.push_back(
                fmt::format("record {}: undecodable (stored chunk of a multiple-of-4 length?)", r));
            continue;
        }
        for (const Bytes& chunk : parsed->levels[0]) {
            for (auto& name : folvane_format::names::list_chunk_names(chunk)) {
                // A page whose anchors fill several records is named in each: count it once.
                if (exported) {
                    if (exported_seen.insert(name).second) ++counts.exported;
                } else if (linked_seen.insert(name).second) {
                    counts.linked.push_back(std::move(name));
                }
            }
        }
    }
    return counts;
}

// "Messages:" and a line per text of the document's messages record, lines within a text
// indented under it; or the line of a record that does not decode.
void append_messages(std::string& out, const std::vector<ByteView>& records) {
    namespace rm = fr::messages;
    const auto found = std::find_if(records.begin() + 1, records.end(), rm::is_messages_record);
    if (found == records.end()) return;
    auto parsed = rm::parse_messages_record(*found);
    if (!parsed) {
        out += fmt::format("record {}: messages: {}\n", found - records.begin(), parsed.error().text());
        return;
    }
    out += "Messages:\n";
    for (size_t slot = 0; slot < parsed->texts.size(); ++slot) {
        if (!parsed->texts[slot]) continue;
        std::string text = fr::decode_utf8(*parsed->texts[slot]);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            text.insert(at + 1, "    ");
        out += fmt::format("  {}: {}\n", folvane_format::messages::slot_name(slot), text);
    }
}

// The concatenated text records of a dIzev document, or nothing when one does not decode.
std::optional<Bytes> dizev_text(const std::vector<ByteView>& records) {
    const ByteView rec0 = records[0];
    size_t first = 1, count = records.size() - 1;
    if (rec0.size() >= 212) {
        first = *folvane_format::get_be16(rec0, 140);
        count = *folvane_format::get_be16(rec0, 176);
    }
    Bytes text;
    if (first >= records.size()) return text;
    for (size_t i = 0; i < count; ++i) {
        const size_t r = first + i;
        if (r >= records.size()) break;
        const ByteView rec = records[r];
        if (rec.size() < 2 || rec[0] != 0x04 || rec[1] != 0x00) {
            if (i + 1 == count) break;
            continue;
        }
        auto decoded = folvane_format::deflate::read_text_record(rec, 4096);
        if (!decoded) return std::nullopt;
        text.insert(text.end(), decoded->begin(), decoded->end());
    }
    return text;
}

std::string decode_dizev_text(ByteView rec0, const Bytes& text) {
    enum class Form { Latin1, Utf8, Windows1252 } form = Form::Latin1;
    const bool utf8_flag = rec0.size() >= 38 && (rec0[37] & 0x08);
    if (rec0.size() >= 60) {
        const uint16_t mib = *folvane_format::get_be16(rec0, 58);
        if (mib == mib::utf8 || utf8_flag)
            form = Form::Utf8;
        else if (mib == mib::windows1252 ||
                 mib == mib::none)  // no charset named: read as the reader reads it, Windows-1252
            form = Form::Windows1252;
    } else if (utf8_flag) {
        form = Form::Utf8;
    }
    switch (form) {
        case Form::Utf8:
            return fr::decode_utf8(text);
        case Form::Windows1252:
            return fr::decode_windows_1252(text);
        case Form::Latin1:
            break;
    }
    return fr::decode_latin1(text);
}

}  // namespace

std::expected<std::string, std::string> info(std::string_view path, base::ByteView bytes) {
    FOLVANE_TRY_ASSIGN(auto parsed, folvane_format::pdb::parse(bytes));
    const auto& db = parsed;
    const ByteView type(db.type_creator.data(), 4), creator(db.type_creator.data() + 4, 4);
    auto is = [](ByteView four, const char* want) { return std::memcmp(four.data(), want, 4) == 0; };

    std::string out;
    out += fmt::format("File:     {}\n", path);
    out += fmt::format("Title:    {}\n", db.title);
    out += fmt::format("Type:     {}  Creator: {}\n", text_of(type), text_of(creator));
    out += fmt::format("Records:  {}\n", db.records.size());
    std::string_view kind = "other Palm database";
    if (is(type, "SDoc") && is(creator, "ZazI")) kind = "dIzev document";
    if (is(type, "TEXt") && is(creator, "REAd")) kind = "Palm Doc text (opened by dIzev)";
    out += fmt::format("Kind:     {}\n", kind);

    if (is(type, "TEXt")) {
        if (db.records.size() > 1) append_palmdoc_text(out, db.records);
    } else if (is(type, "SDoc")) {
        const NameCounts names = read_name_records(db.records);
        for (const auto& line : names.undecodable) out += line + "\n";
        if (!names.linked.empty())
            out += fmt::format("Links to: {} (other documents)\n", fmt::join(names.linked, ", "));
        if (names.exported != 0)
            out +=
                fmt::format("Exports:  {} page names (other documents can link to them)\n", names.exported);
        if (!db.records.empty()) {
            append_messages(out, db.records);
            if (auto text = dizev_text(db.records))
                append_text_lines(out, decode_dizev_text(db.records[0], *text));
        }
    }
    return out;
}

}  // namespace folvane::report
