#include "format/pdb.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "format/clock.hpp"
#include "format/try.hpp"
#include "format/utf8.hpp"

namespace folvane_format::pdb {

std::string WriteError::message() const {
    switch (reason) {
        case Reason::TooManyRecords:
            return fmt::format("a Palm database holds at most 65535 records, this one has {}", records);
        case Reason::BlockTooLong:
            return fmt::format("a record of this Palm database ({} records) is longer than 4 GiB", records);
        case Reason::FileTooLong:
            break;
    }
    return fmt::format("this Palm database ({} records) would be larger than 4 GiB", records);
}

std::expected<Bytes, WriteError> write(const PdbFile& file) {
    return write(file, file.fixed_dates ? 1u : clock::palm_seconds_now());
}

std::expected<Bytes, WriteError> write(const PdbFile& file, uint32_t palm_now) {
    const std::vector<ByteView> records(file.records.begin(), file.records.end());
    FOLVANE_TRY_ASSIGN(const Gathered gathered, gather(file, records, palm_now));
    return gathered.joined();
}

std::expected<Gathered, WriteError> gather(const PdbFile& file, std::span<const ByteView> records,
                                           uint32_t palm_now) {
    const size_t n = records.size();
    if (n > MAX_RECORDS) return std::unexpected(WriteError{WriteError::Reason::TooManyRecords, n});

    // Offsets in 32 bits: the last record must end at or below 0xFFFFFFFF.
    uint64_t running = HEADER_SIZE + ENTRY_SIZE * uint64_t{n} + LIST_PAD;
    auto advance = [&](size_t length) -> std::optional<WriteError> {
        if (length > UINT32_MAX) return WriteError{WriteError::Reason::BlockTooLong, n};
        running += length;
        if (running > UINT32_MAX) return WriteError{WriteError::Reason::FileTooLong, n};
        return std::nullopt;
    };
    const uint32_t app_info_offset = file.app_info ? static_cast<uint32_t>(running) : 0;
    if (file.app_info)
        if (auto e = advance(file.app_info->size())) return std::unexpected(*e);
    const uint64_t head_size = running;
    std::vector<uint32_t> offsets(n);
    for (size_t i = 0; i < n; ++i) {
        offsets[i] = static_cast<uint32_t>(running);
        if (auto e = advance(records[i].size())) return std::unexpected(*e);
    }

    const uint32_t date = file.fixed_dates ? 1u : palm_now;
    Gathered gathered;
    gathered.records.assign(records.begin(), records.end());
    Bytes& out = gathered.head;
    out.reserve(static_cast<size_t>(head_size));
    const DatabaseName name = database_name(file.title);
    out.insert(out.end(), name.field.begin(), name.field.end());
    put_be16(out, file.attributes);
    put_be16(out, file.version);
    put_be32(out, date);  // creation
    put_be32(out, date);  // modification
    put_be32(out, 0);     // last backup
    put_be32(out, 0);     // modification number
    put_be32(out, app_info_offset);
    put_be32(out, 0);  // sortInfo
    out.insert(out.end(), file.type.begin(), file.type.end());
    out.insert(out.end(), file.creator.begin(), file.creator.end());
    put_be32(out, file.fixed_dates ? 0u : static_cast<uint32_t>(2 * n + 1));  // unique id seed
    put_be32(out, 0);                                                         // next record list
    put_be16(out, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        put_be32(out, offsets[i]);
        const auto id = static_cast<uint32_t>(file.fixed_dates ? i : 2 * i + 1);
        out.push_back(0);  // attributes
        out.push_back(static_cast<uint8_t>(id >> 16));
        out.push_back(static_cast<uint8_t>(id >> 8));
        out.push_back(static_cast<uint8_t>(id));
    }
    out.insert(out.end(), LIST_PAD, 0);
    if (file.app_info) out.insert(out.end(), file.app_info->begin(), file.app_info->end());
    return gathered;
}

uint64_t Gathered::size() const {
    uint64_t total = head.size();
    for (const ByteView r : records) total += r.size();
    return total;
}

std::vector<ByteView> Gathered::pieces() const {
    std::vector<ByteView> out;
    out.reserve(1 + records.size());
    out.emplace_back(head);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

Bytes Gathered::joined() const {
    Bytes out;
    out.reserve(static_cast<size_t>(size()));
    out.insert(out.end(), head.begin(), head.end());
    for (const ByteView r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

ByteView Gathered::whole(Bytes& scratch) const {
    if (records.empty()) return head;
    scratch = joined();
    return scratch;
}

std::optional<uint8_t> windows_1252_byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    for (size_t i = 0; i < WINDOWS_1252_HIGH.size(); ++i)
        if (WINDOWS_1252_HIGH[i] == c) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

namespace {

// What stands for a character that Windows-1252 lacks: a few symbols spelt out, nothing for the
// zero-width characters, "?" for the rest.
std::string_view spelt_out(char32_t c) {
    switch (c) {
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0xFEFF:
            return "";
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2212:
            return "-";
        case 0x2032:
            return "'";
        case 0x2033:
            return "\"";
        case 0x2190:
            return "<-";
        case 0x2192:
            return "->";
        case 0x2260:
            return "!=";
        case 0x2264:
            return "<=";
        case 0x2265:
            return ">=";
        default:
            return "?";
    }
}

// Writes the Windows-1252 form of `utf8_text` from `out` on and answers its length. No character
// takes more bytes in Windows-1252 than in UTF-8 (an ill-formed byte is one "?", the spelt-out
// symbols take three bytes for two), so `out` may be the text's own first byte: each character is
// read before its bytes are written, and they never reach past where it ends.
size_t encode_windows_1252(std::string_view utf8_text, uint8_t* out) {
    uint8_t* const first = out;
    auto append = [&](std::string_view s) {
        if (reinterpret_cast<const char*>(out) != s.data()) std::memmove(out, s.data(), s.size());
        out += s.size();
    };
    for (size_t at = 0; at < utf8_text.size();) {
        // Runs of ASCII, most of any text, are their own bytes in Windows-1252.
        const size_t run_start = at;
        at = utf8::ascii_run_end(utf8_text, at);
        if (at != run_start) {
            append(utf8_text.substr(run_start, at - run_start));
            continue;
        }
        size_t n = 0;
        const char32_t c = utf8::next(utf8_text, at, n);
        at += n;
        if (auto b = windows_1252_byte(c)) {
            *out++ = *b;
            continue;
        }
        append(spelt_out(c));
    }
    return static_cast<size_t>(out - first);
}

}  // namespace

DatabaseName database_name(std::string_view title) {
    DatabaseName name;
    // At least one terminating zero.
    const size_t room = NAME_SIZE - 1;
    size_t written = 0;
    for (size_t at = 0; at < title.size() && written < room;) {
        const utf8::Decoded d = utf8::decode(title, at);
        const char32_t c = d.code_point;
        at += d.valid ? d.length : 1;
        uint8_t byte = 0;
        std::string_view bytes;
        if (const auto b = windows_1252_byte(c)) {
            byte = *b;
            bytes = std::string_view(reinterpret_cast<const char*>(&byte), 1);
        } else {
            bytes = spelt_out(c);
            // A title's U+FFFD is '?' as in every 8-bit text: what its reading replaced was counted
            // there. A sequence of the title that is no UTF-8 is replaced here.
            const bool held_replacement = d.valid && c == utf8::REPLACEMENT;
            if (!held_replacement && name.not_held++ == 0) name.first_not_held = c;
        }
        const size_t kept = std::min(bytes.size(), room - written);
        std::copy_n(bytes.begin(), kept, name.field.begin() + static_cast<std::ptrdiff_t>(written));
        written += kept;
    }
    return name;
}

Bytes to_windows_1252(std::string_view utf8_text) {
    Bytes out(utf8_text.size());
    out.resize(encode_windows_1252(utf8_text, out.data()));
    return out;
}

void to_windows_1252_in_place(std::string& text, size_t ascii_end) {
    ascii_end = std::min(ascii_end, text.size());
    text.resize(ascii_end + encode_windows_1252(std::string_view(text).substr(ascii_end),
                                                reinterpret_cast<uint8_t*>(text.data()) + ascii_end));
}

bool lost_in_windows_1252(char32_t c) {
    return !windows_1252_byte(c) && spelt_out(c) == "?";
}

}  // namespace folvane_format::pdb
