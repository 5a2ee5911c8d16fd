// The paged record store of the zAdozA writer, reproduced so that our documents carry its record
// numbers and bytes, and the store traces that record what that writer does with it.
//
// Pages are 4096 bytes, handed out from a free-page stack that grows by chunks of 1024 page slots
// (the first slot of each chunk is never handed out). Records are numbered in creation order,
// 0 to 0xFFFE. A retired ("forgotten") record or page is never used again; using one is a defect
// of the caller and throws InternalDefect.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "format/errors.hpp"

namespace folvane_format {

// Failures of the store, as the ported library reports them (negative as signed 32-bit numbers).
enum class StoreFailure : uint32_t {
    TooManyRecords = 0x86010008u,  // a new record when 0xFFFF records exist
    NoSuchRecord = 0x86010003u,    // an open of a number not below the record count
    PastEnd = 0x8007000Bu,         // a write that starts past the open record's length
    Failed = 0x80000000u,          // any other failure
};

inline constexpr uint32_t STORE_PAGE_SIZE = 4096;
// The records a store holds at most, numbered 0 to 0xFFFE.
inline constexpr size_t STORE_MAX_RECORDS = 0xFFFF;

// A record opened for writing. Writes reach the store's pages at once; the page list and length
// reach the record only when it is closed (Store::close).
class OpenRecord {
  public:
    uint16_t number() const { return m_number; }
    uint32_t length() const { return m_length; }
    bool written() const { return m_written; }

  private:
    friend class Store;
    std::vector<uint32_t> m_pages;
    uint32_t m_length = 0;
    bool m_written = false;
    uint16_t m_number = 0;
};

struct StoreTrace;

class Store {
  public:
    Store();

    // Creates a closed record of `size` zero bytes and returns its number.
    std::expected<uint16_t, StoreFailure> new_record(uint32_t size);
    std::expected<OpenRecord, StoreFailure> open(uint16_t number);
    // Makes the record's pages cover at least `size` bytes.
    std::expected<void, StoreFailure> reserve(OpenRecord& record, uint32_t size);
    // Writes at `position`, growing the record; a gap before it reads as zeros.
    std::expected<void, StoreFailure> write_at(OpenRecord& record, uint32_t position, ByteView bytes);
    // Writes the sealed-record head (04, type, check of bytes 4 to length - 1) at offset 0.
    std::expected<void, StoreFailure> seal(OpenRecord& record, uint8_t type, uint32_t length);
    uint16_t close(OpenRecord&& record);

    Bytes record_bytes(uint16_t number) const;
    void forget(uint16_t number);

    // Runs a trace; returns the numbers of the records its New and NewOpen created, in order.
    std::expected<std::vector<uint16_t>, StoreFailure> replay(const StoreTrace& trace);

    size_t record_count() const { return m_records.size(); }
    uint32_t page_slot_count() const { return static_cast<uint32_t>(m_pages.size()); }
    // The page numbers of a record, in order (for tests and diagnostics).
    std::vector<uint32_t> record_pages(uint16_t number) const;

  private:
    using Page = std::array<uint8_t, STORE_PAGE_SIZE>;
    struct Record {
        std::vector<uint32_t> pages;
        uint32_t length = 0;
        bool forgotten = false;
    };

    void grow();
    uint32_t take_page();
    void check_page(uint32_t page) const;
    uint8_t read_byte(std::span<const uint32_t> pages, uint32_t position) const;
    void write_zeros(OpenRecord& record, uint32_t position, uint32_t length, bool& failed);

    std::vector<std::unique_ptr<Page>> m_pages;
    std::vector<bool> m_page_forgotten;
    std::vector<uint32_t> m_free;
    std::vector<Record> m_records;
};

// One operation of a store trace; open records are addressed by a slot number.
namespace trace {
struct New {
    uint32_t size;
    bool operator==(const New&) const = default;
};
struct NewOpen {
    uint32_t size;
    uint8_t slot;
    bool operator==(const NewOpen&) const = default;
};
struct Open {
    uint16_t number;
    uint8_t slot;
    bool operator==(const Open&) const = default;
};
struct Write {
    Bytes bytes;
    uint32_t position;
    uint8_t slot;
    bool operator==(const Write&) const = default;
};
// A write of bytes held once for every record they are written to, such as the bytes of the
// records of a picture that hold the same tile.
struct SharedWrite {
    std::shared_ptr<const Bytes> bytes;
    uint32_t position;
    uint8_t slot;
    bool operator==(const SharedWrite& other) const {
        return *bytes == *other.bytes && position == other.position && slot == other.slot;
    }
};
struct WriteZeros {
    uint32_t position;
    uint32_t length;
    uint8_t slot;
    bool operator==(const WriteZeros&) const = default;
};
struct Seal {
    uint32_t length;
    uint8_t slot;
    uint8_t type;
    bool operator==(const Seal&) const = default;
};
struct Close {
    uint8_t slot;
    bool operator==(const Close&) const = default;
};
}  // namespace trace

using StoreOp = std::variant<trace::New, trace::NewOpen, trace::Open, trace::Write, trace::SharedWrite,
                             trace::WriteZeros, trace::Seal, trace::Close>;

// A recorded sequence of store operations. The helpers address slot 0, as every writer of this
// program does.
struct StoreTrace {
    std::vector<StoreOp> ops;

    void push_new(uint32_t size) { ops.emplace_back(trace::New{size}); }
    void push_new_open(uint32_t size) { ops.emplace_back(trace::NewOpen{size, 0}); }
    void push_open(uint16_t number) { ops.emplace_back(trace::Open{number, 0}); }
    void push_write(ByteView bytes, uint32_t position) {
        ops.emplace_back(trace::Write{Bytes(bytes.begin(), bytes.end()), position, 0});
    }
    void push_write(std::shared_ptr<const Bytes> bytes, uint32_t position) {
        ops.emplace_back(trace::SharedWrite{std::move(bytes), position, 0});
    }
    void push_write_zeros(uint32_t position, uint32_t length) {
        ops.emplace_back(trace::WriteZeros{position, length, 0});
    }
    void push_seal(uint32_t length, uint8_t type) { ops.emplace_back(trace::Seal{length, 0, type}); }
    void push_close() { ops.emplace_back(trace::Close{0}); }
};

namespace store {

// The refusal of a code failure: its negative 32-bit code.
inline Refusal refusal_of(StoreFailure failure) {
    return Refusal(static_cast<int32_t>(static_cast<uint32_t>(failure)));
}

inline constexpr std::string_view TRACE_MISMATCH =
    "the store trace of this writer (T027g) does not create the records it emits, under their numbers and "
    "with "
    "their bytes";
inline constexpr std::string_view RECORD0_FUNCTION = "FUN_100ac1c0";
inline constexpr std::string_view RECORD0_MISMATCH =
    "the store trace of record 0 does not create record 0 (T027g)";
inline constexpr std::string_view TEXT_RECORD_FUNCTION = "FUN_100ad220";

// Replays a writer step's trace and checks that it creates exactly the step's records, numbered
// from `first_number`, with their bytes; then retires them. `function` must be a constant text
// ("FUN_" and eight hexadecimal digits): the refusal keeps a view of it.
std::expected<void, Refusal> check_trace(Store& store, std::string_view function, const StoreTrace& trace,
                                         std::span<const Bytes> records, uint32_t first_number);

// Records whose store operations were checked where they were made (a picture's, each record as
// it was written): each takes its number as the store creates a record of its length, numbered
// from `first_number`, and is retired at once, so that the store stops where the operations would
// have stopped it (at its last record) without holding their bytes.
std::expected<void, Refusal> take_checked(Store& store, std::string_view function,
                                          std::span<const Bytes> records, uint32_t first_number);

// Record 0 of a document with a store: one New of 212 bytes, which must become record 0. Its
// bytes are written later and not compared.
std::expected<void, Refusal> check_record0(Store& store);

// The trace of one 04 07 record of kind `kind` holding the 16-bit `values`, and of one 04 08
// record per value holding the items from that value up to the next (or `total`).
StoreTrace u16_record_trace(uint8_t kind, std::span<const uint16_t> values, std::span<const Bytes> items,
                            uint16_t total);

}  // namespace store
}  // namespace folvane_format
