/*
 * Packs a stream of length-prefixed maps into sealed records, and writes beside them the trace of
 * store operations for the same bytes. A first pass locates every map, so a bad length is refused
 * before anything is built. Each record is then planned, built and traced from the same plan,
 * which keeps its size, payload and trace in step.
 */
#include "sdoc/maps.hpp"

#include "sdoc/seal.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;

namespace {

// A map's length prefix: one byte up to 127, two bytes with the top bit set up to 0x4000; a
// longer map is written as one 00 (an empty map).
void put_prefix(Bytes& out, uint32_t v) {
    if (v > kLongestMap) {
        out.push_back(0);
    } else if (v <= 127) {
        out.push_back(static_cast<uint8_t>(v));
    } else {
        // A length of 300 (0x012C) becomes 81 2C, and the longest, 0x4000, becomes C0 00.
        out.push_back(static_cast<uint8_t>((v >> 8) | 0x80));
        out.push_back(static_cast<uint8_t>(v));
    }
}

}  // namespace

std::expected<MapTables, base::Refusal> map_tables(const MapDescriptions& maps) {
    // Every map must lie inside the stream before any record is planned.
    std::vector<MapPiece> pieces;
    size_t at = maps.start;
    for (uint32_t i = 0; i < maps.count; ++i) {
        const auto v = folvane_format::get_le32(maps.stream, at);
        // The length is compared with what remains after its own four bytes, so a map that ends
        // exactly at the end of the stream passes.
        if (!v || *v > maps.stream.size() - at - 4) return std::unexpected(kMapPastStream);
        pieces.push_back({at + 4, *v});
        at += 4 + size_t{*v};
    }

    MapTables out;
    size_t next = 0;
    while (next < pieces.size()) {
        MapRecordPlan plan;
        plan.first_map = static_cast<uint16_t>(next);
        // Counts the 4 bytes in front of the payload and the 8-byte payload head.
        size_t s = 12;
        bool holds_long = false;
        while (next < pieces.size()) {
            const uint32_t v = pieces[next].length;
            if (v <= kLongestMap) {
                // The writer counts two prefix bytes here even for a one-byte prefix.
                if (!plan.maps.empty() && s + v + 2 > kMapRecordLimit) break;
                // The size grows by the real prefix, unlike the check above: at 31899 a map of 100
                // bytes starts a new record, though it would end at exactly 32000.
                s += size_t{v} + 1 + (v > 127 ? 1 : 0);
            } else {
                // An overlong map costs only its 00 byte. As above, the first map of a record
                // skips the limit check, so each pass takes at least one map and the outer loop
                // ends.
                if (!plan.maps.empty() && s + 1 > kMapRecordLimit) break;
                s += 1;
                holds_long = true;
            }
            plan.maps.push_back(pieces[next]);
            ++next;
        }
        if (holds_long && s == kMapRecordLimit) return std::unexpected(kMapInFullRecord);
        plan.size = s;

        Bytes payload{0x08, 0x00, 0x00, 0x00};
        put_be16(payload, plan.first_map);
        // The last map's number is inclusive: three maps from number 5 give 5 and 7.
        put_be16(payload, static_cast<uint16_t>(plan.first_map + plan.maps.size() - 1));
        for (const MapPiece& m : plan.maps) {
            put_prefix(payload, m.length);
            if (m.length <= kLongestMap)
                payload.insert(payload.end(), maps.stream.begin() + static_cast<std::ptrdiff_t>(m.offset),
                               maps.stream.begin() + static_cast<std::ptrdiff_t>(m.offset + m.length));
        }
        out.records.push_back(seal(0x11, payload));

        folvane_format::StoreTrace& t = out.trace;
        t.push_new_open(static_cast<uint32_t>(s));
        t.push_write_zeros(0, 4);
        t.push_write(folvane_format::ByteView(payload).first(8), 4);
        uint32_t place = 12;
        for (const MapPiece& m : plan.maps) {
            Bytes prefix;
            put_prefix(prefix, m.length);
            t.push_write(prefix, place);
            place += static_cast<uint32_t>(prefix.size());
            // Empty and overlong maps have a prefix write but no data write, matching the payload
            // built above.
            if (m.length != 0 && m.length <= kLongestMap) {
                t.push_write(folvane_format::ByteView(maps.stream).subspan(m.offset, m.length), place);
                place += m.length;
            }
        }
        t.push_seal(static_cast<uint32_t>(s), 0x11);
        t.push_close();
        out.plans.push_back(std::move(plan));
    }
    return out;
}

}  // namespace folvane::sdoc
