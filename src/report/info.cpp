#include "report/info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "diag/text.hpp"
#include "format/check.hpp"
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
#include "sdoc/record0.hpp"

namespace folvane::report {

namespace {

namespace fr = folvane_format::read;
namespace mib = folvane_format::mib;
using folvane_format::Bytes;
using folvane_format::ByteView;
using folvane_format::pdb::RecordPlace;

constexpr size_t kShownCharacters = 400;
// The most a read takes at once: the heads of records that lie close together come in one read,
// and a long record comes in pieces of this size.
constexpr size_t kPiece = size_t{64} << 10;
// What tells a record's kind: its first two bytes (04 and the sealed type).
constexpr size_t kTypeBytes = 2;

// A document's records, each read where and as far as `info` needs it.
class Records {
  public:
    // Reads the first two bytes of every record, those of records close together in one read.
    static std::expected<Records, std::string> read(Source& source, std::vector<RecordPlace> places) {
        Records records(source, std::move(places));
        FOLVANE_TRY(records.read_types());
        return records;
    }

    size_t count() const { return m_places.size(); }
    uint64_t length(size_t r) const { return m_places[r].length; }
    // The first two bytes of record r (fewer when it is shorter).
    ByteView type(size_t r) const {
        return ByteView(m_types).subspan(kTypeBytes * r, std::min<uint64_t>(kTypeBytes, length(r)));
    }

    // The first `most` bytes of record r (all of it when it is shorter).
    std::expected<Bytes, std::string> head(size_t r, uint64_t most) {
        Bytes out(static_cast<size_t>(std::min(most, length(r))));
        if (!out.empty()) FOLVANE_TRY(m_source->read(m_places[r].offset, out));
        return out;
    }

    // Record r from its byte `from` on, in pieces, each given to `take` with whether it is the
    // record's last; `take` answers false to read no more.
    std::expected<void, std::string> pieces(size_t r, uint64_t from,
                                            const std::function<bool(ByteView, bool)>& take) {
        Bytes piece;
        for (uint64_t at = from; at < length(r);) {
            piece.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, length(r) - at)));
            FOLVANE_TRY(m_source->read(m_places[r].offset + at, piece));
            at += piece.size();
            if (!take(piece, at == length(r))) break;
        }
        return {};
    }

  private:
    Records(Source& source, std::vector<RecordPlace> places)
        : m_source(&source), m_places(std::move(places)), m_types(kTypeBytes * m_places.size()) {}

    std::expected<void, std::string> read_types() {
        Bytes span;
        for (size_t r = 0; r < count();) {
            // Offsets never go down: the records from r whose heads end within one read.
            const uint64_t from = m_places[r].offset;
            uint64_t to = from;
            size_t next = r;
            for (; next < count() && m_places[next].offset + kTypeBytes <= from + kPiece; ++next)
                to = std::max(to, m_places[next].offset + std::min<uint64_t>(kTypeBytes, length(next)));
            span.resize(static_cast<size_t>(to - from));
            if (!span.empty()) FOLVANE_TRY(m_source->read(from, span));
            for (; r < next; ++r) {
                const auto at = static_cast<size_t>(m_places[r].offset - from);
                std::copy_n(span.begin() + static_cast<std::ptrdiff_t>(at), type(r).size(),
                            m_types.begin() + static_cast<std::ptrdiff_t>(kTypeBytes * r));
            }
        }
        return {};
    }

    Source* m_source;
    std::vector<RecordPlace> m_places;
    Bytes m_types;  // two bytes a record
};

// The character count of a text that comes in pieces and its first 400 characters, as the whole
// text decodes: never the whole text at once.
class TextTally {
  public:
    enum class Form { Latin1, Utf8, Windows1252 };
    explicit TextTally(Form form) : m_form(form) {}

    void add(ByteView bytes) {
        if (m_form != Form::Utf8) {
            const size_t kept = std::min(wanted(), bytes.size());
            m_first.insert(m_first.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
            m_characters += bytes.size();
            return;
        }
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        decode_pending(true);
    }

    // The bytes of a single-byte text past its first characters, counted unread.
    void add_unread(uint64_t count) { m_characters += count; }
    // The bytes still wanted for the first characters of a single-byte text.
    size_t wanted() const { return kShownCharacters - m_first.size(); }

    // "Text:" with the character count, "---" and the first 400 characters.
    void append_lines(std::string& out) {
        std::string shown;
        switch (m_form) {
            case Form::Utf8:
                decode_pending(false);
                shown = std::move(m_shown);
                break;
            case Form::Windows1252:
                shown = fr::decode_windows_1252(m_first);
                break;
            case Form::Latin1:
                shown = fr::decode_latin1(m_first);
                break;
        }
        out += fmt::format("Text:     {} characters\n---\n{}\n", m_characters, diag::escape_lines(shown));
    }

  private:
    void decode_pending(bool more) {
        m_code_points.clear();
        const size_t used = fr::decode_utf8_code_points(m_pending, m_code_points, more);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
        for (const char32_t c : m_code_points)
            if (m_characters++ < kShownCharacters) fr::append_utf8(m_shown, c);
    }

    Form m_form;
    uint64_t m_characters = 0;
    Bytes m_first;                        // single-byte forms: the bytes of the first characters
    Bytes m_pending;                      // UTF-8: bytes the next piece may read differently
    std::vector<char32_t> m_code_points;  // UTF-8: those of the latest piece
    std::string m_shown;                  // UTF-8: the first characters
};

// The text of a Palm Doc, record by record (each decodes on its own), in Windows-1252. Record 0
// says whether the records are stored (1) or compressed (2).
std::expected<void, std::string> append_palmdoc_text(std::string& out, Records& records) {
    constexpr uint16_t kStored = 1;
    const ByteView rec0 = records.type(0);
    const bool stored = rec0.size() >= 2 && *folvane_format::get_be16(rec0, 0) == kStored;
    TextTally tally(TextTally::Form::Windows1252);
    for (size_t r = 1; r < records.count(); ++r) {
        if (stored) {
            FOLVANE_TRY_ASSIGN(const Bytes first, records.head(r, tally.wanted()));
            tally.add(first);
            tally.add_unread(records.length(r) - first.size());
            continue;
        }
        // The text so far, or its last bytes that a back-reference reaches, and the bytes of a
        // run or a reference cut by the end of a piece.
        Bytes text, cut;
        FOLVANE_TRY(records.pieces(r, 0, [&](ByteView piece, bool last) {
            cut.insert(cut.end(), piece.begin(), piece.end());
            const size_t before = text.size();
            const auto part = folvane_format::palmdoc::decompress_piece(cut, text, last);
            tally.add(ByteView(text).subspan(before));  // damage ends the record, what it gave stays
            if (part.damage != folvane_format::palmdoc::Damage::None) return false;
            cut.erase(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(part.used));
            if (text.size() > 2 * folvane_format::palmdoc::MAX_DISTANCE)
                text.erase(text.begin(), text.end() - folvane_format::palmdoc::MAX_DISTANCE);
            return true;
        }));
    }
    tally.append_lines(out);
    return {};
}

std::string text_of(ByteView type4) {
    return diag::escape_controls(fr::decode_utf8(type4));
}

struct NameCounts {
    std::vector<std::string> undecodable;  // the lines, in record order
    std::vector<std::string> linked;       // first met first
    size_t exported = 0;
};

std::expected<NameCounts, std::string> read_name_records(Records& records) {
    NameCounts counts;
    std::unordered_set<std::string> linked_seen, exported_seen;
    for (size_t r = 0; r < records.count(); ++r) {
        const ByteView type = records.type(r);
        if (type.size() < 2 || type[0] != 0x04) continue;
        const bool exported = type[1] == fr::names::EXPORT_RECORD.type;
        if (!exported && type[1] != fr::names::LINK_RECORD.type) continue;
        FOLVANE_TRY_ASSIGN(const Bytes rec, records.head(r, fr::names::NAME_RECORD_REACH));
        // The names listed are those of the first level; the others are only checked.
        const auto parsed = fr::names::parse_name_record(rec, 1);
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

// The messages record r read as its parser reads it; one longer than its layout holds is judged by
// its first bytes and the check of its payload, read in pieces.
std::expected<std::expected<fr::messages::Messages, fr::Error>, std::string> messages_of(Records& records,
                                                                                         size_t r) {
    namespace rm = fr::messages;
    if (records.length(r) <= rm::MAX_RECORD_SIZE) {
        FOLVANE_TRY_ASSIGN(const Bytes whole, records.head(r, records.length(r)));
        return rm::parse_messages_record(whole);
    }
    FOLVANE_TRY_ASSIGN(const Bytes first, records.head(r, rm::OVERLONG_FIRST_BYTES));
    folvane_format::PayloadCheck check;
    FOLVANE_TRY(records.pieces(r, folvane_format::SEAL_HEAD_SIZE, [&](ByteView piece, bool) {
        check.add(piece);
        return true;
    }));
    return std::expected<rm::Messages, fr::Error>(
        std::unexpected(rm::overlong_record_error(first, check.value())));
}

// "Messages:" and a line per text of the document's messages record, lines within a text
// indented under it; or the line of a record that does not decode.
std::expected<void, std::string> append_messages(std::string& out, Records& records) {
    namespace rm = fr::messages;
    for (size_t r = 1; r < records.count(); ++r) {
        if (!rm::is_messages_record(records.type(r))) continue;
        FOLVANE_TRY_ASSIGN(const auto parsed, messages_of(records, r));
        if (!parsed) {
            out += fmt::format("record {}: messages: {}\n", r, parsed.error().text());
            return {};
        }
        out += "Messages:\n";
        for (size_t slot = 0; slot < parsed->texts.size(); ++slot) {
            if (!parsed->texts[slot]) continue;
            std::string text = fr::decode_utf8(*parsed->texts[slot]);
            for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
                text.insert(at + 1, "    ");
            out += fmt::format("  {}: {}\n", folvane_format::messages::slot_name(slot),
                               diag::escape_lines(text));
        }
        return {};
    }
    return {};
}

TextTally::Form text_form(ByteView rec0) {
    const bool utf8_flag = rec0.size() >= 38 && (rec0[37] & 0x08);
    if (rec0.size() < 60) return utf8_flag ? TextTally::Form::Utf8 : TextTally::Form::Latin1;
    const uint16_t mib = *folvane_format::get_be16(rec0, 58);
    if (mib == mib::utf8 || utf8_flag) return TextTally::Form::Utf8;
    // No charset named: read as the reader reads it, Windows-1252.
    if (mib == mib::windows1252 || mib == mib::none) return TextTally::Form::Windows1252;
    return TextTally::Form::Latin1;
}

// The text records of a dIzev document decoded one after another into the tally; none when one
// does not decode.
std::expected<std::optional<TextTally>, std::string> dizev_text(Records& records) {
    FOLVANE_TRY_ASSIGN(const Bytes rec0, records.head(0, sdoc::kRecord0Size));
    size_t first = 1, count = records.count() - 1;
    if (rec0.size() >= sdoc::kRecord0Size) {
        first = *folvane_format::get_be16(rec0, 140);
        count = *folvane_format::get_be16(rec0, 176);
    }
    std::optional<TextTally> tally(std::in_place, text_form(rec0));
    if (first >= records.count()) return tally;
    for (size_t i = 0; i < count; ++i) {
        const size_t r = first + i;
        if (r >= records.count()) break;
        const ByteView type = records.type(r);
        if (type.size() < 2 || type[0] != 0x04 || type[1] != 0x00) {
            if (i + 1 == count) break;
            continue;
        }
        FOLVANE_TRY_ASSIGN(const Bytes rec, records.head(r, folvane_format::deflate::TEXT_RECORD_REACH));
        auto decoded = folvane_format::deflate::read_text_record(rec, 4096);
        if (!decoded) return std::nullopt;
        tally->add(*decoded);
    }
    return tally;
}

std::expected<void, std::string> append_dizev(std::string& out, Records& records) {
    FOLVANE_TRY_ASSIGN(const NameCounts names, read_name_records(records));
    for (const auto& line : names.undecodable) out += line + "\n";
    if (!names.linked.empty())
        out += fmt::format("Links to: {} (other documents)\n",
                           diag::escape_controls(fmt::format("{}", fmt::join(names.linked, ", "))));
    if (names.exported != 0)
        out += fmt::format("Exports:  {} page names (other documents can link to them)\n", names.exported);
    if (records.count() == 0) return {};
    FOLVANE_TRY(append_messages(out, records));
    FOLVANE_TRY_ASSIGN(auto text, dizev_text(records));
    if (text) text->append_lines(out);
    return {};
}

// A document held in memory.
class InMemory final : public Source {
  public:
    explicit InMemory(ByteView bytes) : m_bytes(bytes) {}
    uint64_t size() const override { return m_bytes.size(); }
    std::expected<void, std::string> read(uint64_t at, std::span<uint8_t> into) override {
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
        return {};
    }

  private:
    ByteView m_bytes;
};

}  // namespace

std::expected<std::string, std::string> info(std::string_view path, Source& source) {
    namespace pdb = folvane_format::pdb;
    Bytes head(static_cast<size_t>(std::min<uint64_t>(source.size(), pdb::HEADER_SIZE)));
    FOLVANE_TRY(source.read(0, head));
    if (const size_t layout = pdb::layout_size(head); layout > head.size() && source.size() >= layout) {
        const size_t held = head.size();
        head.resize(layout);
        FOLVANE_TRY(source.read(held, std::span<uint8_t>(head).subspan(held)));
    }
    FOLVANE_TRY_ASSIGN(auto db, pdb::parse_layout(head, source.size()));
    const ByteView type(db.type_creator.data(), 4), creator(db.type_creator.data() + 4, 4);
    auto is = [](ByteView four, const char* want) { return std::memcmp(four.data(), want, 4) == 0; };

    std::string out;
    // Both come from elsewhere, the title from the document: shown as every name is on the console.
    out += fmt::format("File:     {}\n", diag::shown_text(path));
    out += fmt::format("Title:    {}\n", diag::shown_text(db.title));
    out += fmt::format("Type:     {}  Creator: {}\n", text_of(type), text_of(creator));
    out += fmt::format("Records:  {}\n", db.records.size());
    std::string_view kind = "other Palm database";
    if (is(type, "SDoc") && is(creator, "ZazI")) kind = "dIzev document";
    if (is(type, "TEXt") && is(creator, "REAd")) kind = "Palm Doc text (opened by dIzev)";
    out += fmt::format("Kind:     {}\n", kind);

    FOLVANE_TRY_ASSIGN(Records records, Records::read(source, std::move(db.records)));
    if (is(type, "TEXt")) {
        if (records.count() > 1) FOLVANE_TRY(append_palmdoc_text(out, records));
    } else if (is(type, "SDoc")) {
        FOLVANE_TRY(append_dizev(out, records));
    }
    return out;
}

std::expected<std::string, std::string> info(std::string_view path, base::ByteView bytes) {
    InMemory source(bytes);
    return info(path, source);
}

}  // namespace folvane::report
