/*
 * Keeps numbered records in memory as lists of fixed-size pages, where a page gets a buffer only
 * once something is written to it and reads as zeros until then. A record is created by
 * new_record, changed through the OpenRecord that open gives, and put back by close, which trims
 * its pages onto a shared stack of free ones. replay drives these calls from a list of operations.
 * The functions in namespace store compare the outcome with expected records and then forget them,
 * which frees their buffers but keeps their numbers and pages taken.
 */
#include "format/store.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "format/check.hpp"
#include "format/try.hpp"

namespace folvane_format {
namespace {

constexpr uint32_t CHUNK_SLOTS = 1024;
// A reservation of 2^31 bytes or more fails.
constexpr uint64_t RESERVE_LIMIT = uint64_t{1} << 31;

// Works in 64 bits, so rounding up an end near 2^32 does not wrap. 0 stays 0, and 1 becomes one
// full page.
constexpr uint64_t round_up_to_page(uint64_t n) {
    return (n + STORE_PAGE_SIZE - 1) / STORE_PAGE_SIZE * STORE_PAGE_SIZE;
}

std::unexpected<StoreFailure> failed(StoreFailure f = StoreFailure::Failed) {
    return std::unexpected(f);
}

// Read in place of a page that has no buffer, and copied as the first content of a new one.
const std::array<uint8_t, STORE_PAGE_SIZE> ZERO_PAGE{};

}  // namespace

Store::Store() {
    grow();
}

// The first call supplies pages 1 to 1023 and the second 1025 to 2047, so slots 0 and 1024 are
// never handed out.
void Store::grow() {
    const size_t s = m_pages.size();
    // Page numbers are stored in 32 bits, so the number of slots has to stay within them.
    if (s + CHUNK_SLOTS > UINT32_MAX) throw std::bad_alloc();
    const size_t grown = s + CHUNK_SLOTS;
    m_pages.resize(grown);
    m_page_forgotten.resize(grown, false);
    // Pushed from the highest down so that they come off the stack in ascending order; slot s
    // itself never reaches the stack.
    for (size_t page = grown - 1; page > s; --page) m_free.push_back(static_cast<uint32_t>(page));
}

// Reads and writes call this before they touch a page's buffer. A forgotten page has no buffer and
// would otherwise pass for a page of zeros without any sign.
void Store::check_page(uint32_t page) const {
    if (page >= m_page_forgotten.size())
        throw InternalDefect("store page " + std::to_string(page) + " is not a page of the store");
    if (m_page_forgotten[page])
        throw InternalDefect("store page " + std::to_string(page) +
                             " was forgotten (Store::forget) and is used again");
}

// The free list is a stack, so pages trimmed by close are used again before untouched ones. forget
// does not push its pages, so they do not come back here.
uint32_t Store::take_page() {
    if (m_free.empty()) grow();
    const uint32_t page = m_free.back();
    m_free.pop_back();
    check_page(page);
    return page;
}

std::expected<uint16_t, StoreFailure> Store::new_record(uint32_t size) {
    if (m_records.size() >= STORE_MAX_RECORDS) return failed(StoreFailure::TooManyRecords);
    OpenRecord record;
    // m_pages of an OpenRecord lists page numbers, while m_pages of the Store holds the buffers
    // that those numbers index. This first page is taken even for size 0.
    record.m_pages.push_back(take_page());
    record.m_written = true;
    record.m_number = static_cast<uint16_t>(m_records.size());
    bool write_failed = false;
    write_zeros(record, 0, size, write_failed);
    // This return skips close, so a failed creation uses up no record number.
    if (write_failed) return failed();
    return close(std::move(record));
}

std::expected<OpenRecord, StoreFailure> Store::open(uint16_t number) {
    if (number >= m_records.size()) return failed(StoreFailure::NoSuchRecord);
    const Record& stored = m_records[number];
    if (stored.forgotten)
        throw InternalDefect("store record " + std::to_string(number) +
                             " was forgotten (Store::forget) and is reopened");
    OpenRecord record;
    // Page numbers are copied, not contents: writes through the OpenRecord reach the store's
    // buffers at once, while the stored length and page list change only in close. m_written
    // starts false so that a record closed without a write keeps its entry as it was.
    record.m_pages = stored.pages;
    record.m_length = stored.length;
    record.m_written = false;
    record.m_number = number;
    return record;
}

// Adds pages until size bytes fit. It neither drops pages nor moves the record's length, which the
// callers set themselves.
std::expected<void, StoreFailure> Store::reserve(OpenRecord& record, uint32_t size) {
    if (size >= RESERVE_LIMIT) return failed();
    while (uint64_t{record.m_pages.size()} * STORE_PAGE_SIZE < size) record.m_pages.push_back(take_page());
    record.m_written = true;
    return {};
}

std::expected<void, StoreFailure> Store::write_at(OpenRecord& record, uint32_t position, ByteView bytes) {
    if (bytes.empty()) return {};
    const uint64_t end = uint64_t{position} + bytes.size();
    if (end > UINT32_MAX) return failed();
    if (end > record.m_length) {
        const uint64_t want = round_up_to_page(end);
        // Tested on the 64-bit value before the cast, which could wrap, and before a byte is
        // copied, so a write that is too long leaves the record unchanged.
        if (want >= RESERVE_LIMIT) return failed();
        FOLVANE_TRY(reserve(record, static_cast<uint32_t>(want)));
        record.m_length = static_cast<uint32_t>(end);
    }
    uint64_t at = position;
    size_t done = 0;
    // Each pass stops at a page boundary, because neighbouring pages of a record need not have
    // neighbouring numbers or buffers.
    while (done < bytes.size()) {
        const size_t index = static_cast<size_t>(at / STORE_PAGE_SIZE);
        const size_t offset = static_cast<size_t>(at % STORE_PAGE_SIZE);
        if (index >= record.m_pages.size()) throw InternalDefect("store write outside the record's pages");
        const uint32_t page = record.m_pages[index];
        check_page(page);
        auto& buffer = m_pages[page];
        // The new buffer starts as zeros, so the parts of the page outside this write go on
        // reading as zeros.
        if (!buffer) buffer = std::make_unique<Page>(ZERO_PAGE);
        const size_t n = std::min(bytes.size() - done, size_t{STORE_PAGE_SIZE} - offset);
        std::memcpy(buffer->data() + offset, bytes.data() + done, n);
        done += n;
        at += n;
    }
    record.m_written = true;
    return {};
}

// Zeros written in pieces of 512 bytes from `position`, as the ported writer does. Every piece
// that fits reserves pages as it goes, so a run that fails part way keeps the pages taken before
// the failure. Pages never written read as zeros, so zero pieces create no page buffers.
void Store::write_zeros(OpenRecord& record, uint32_t position, uint32_t length, bool& write_failed) {
    write_failed = false;
    if (length == 0) return;
    const uint64_t end = uint64_t{position} + length;
    uint64_t reached = end;
    if (end > UINT32_MAX || round_up_to_page(end) >= RESERVE_LIMIT) {
        // The pieces succeed while their end, rounded up to a page, stays below 2^31.
        write_failed = true;
        // last_good is the highest end whose rounding stays under the limit. From a position 1300
        // bytes below it two pieces of 512 fit, so reached is position + 1024; from a position
        // above it none fits and reached stays at position.
        const uint64_t last_good = RESERVE_LIMIT - STORE_PAGE_SIZE;
        reached = position <= last_good ? position + (last_good - position) / 512 * 512 : position;
    }
    // reached was chosen so that its rounded size is under the limit, hence the ignored result.
    // The pages must be there before the loop, which looks one up for each index.
    if (reached > position && reached > record.m_length) {
        (void)reserve(record, static_cast<uint32_t>(round_up_to_page(reached)));
        record.m_length = static_cast<uint32_t>(reached);
    }
    // Begins at the page boundary at or below position; from and to then cut the first and last
    // page down to the bytes asked for.
    for (uint64_t at = position / STORE_PAGE_SIZE * STORE_PAGE_SIZE; at < reached; at += STORE_PAGE_SIZE) {
        const size_t index = static_cast<size_t>(at / STORE_PAGE_SIZE);
        if (index >= record.m_pages.size()) throw InternalDefect("store write outside the record's pages");
        const uint32_t page = record.m_pages[index];
        check_page(page);
        auto& buffer = m_pages[page];
        if (buffer) {
            const uint64_t from = std::max<uint64_t>(at, position);
            const uint64_t to = std::min<uint64_t>(at + STORE_PAGE_SIZE, reached);
            std::memset(buffer->data() + (from - at), 0, static_cast<size_t>(to - from));
        }
    }
    if (reached > position) record.m_written = true;
}

// The bound is the page list, not the record's length, so bytes between that length and the end of
// the last page can be read too.
uint8_t Store::read_byte(std::span<const uint32_t> pages, uint32_t position) const {
    const size_t index = position / STORE_PAGE_SIZE;
    if (index >= pages.size()) throw InternalDefect("store read outside the record's pages");
    const uint32_t page = pages[index];
    check_page(page);
    const auto& buffer = m_pages[page];
    return buffer ? (*buffer)[position % STORE_PAGE_SIZE] : uint8_t{0};
}

// Call it after the last change to the payload, since the check covers the bytes from
// SEAL_HEAD_SIZE to length as they stand now. The length is set exactly and may shrink the record,
// in which case close drops the pages beyond it.
std::expected<void, StoreFailure> Store::seal(OpenRecord& record, uint8_t type, uint32_t length) {
    if (uint64_t{record.m_pages.size()} * STORE_PAGE_SIZE < length) {
        FOLVANE_TRY(reserve(record, length));
    }
    record.m_written = true;
    record.m_length = length;
    PayloadCheck payload;
    for (uint32_t at = SEAL_HEAD_SIZE; at < length;) {
        const uint32_t page = record.m_pages[at / STORE_PAGE_SIZE];
        check_page(page);
        const uint32_t offset = at % STORE_PAGE_SIZE;
        const uint32_t n = std::min(length - at, STORE_PAGE_SIZE - offset);
        // A page without a buffer enters the check as zeros, so the value is the same as if those
        // zeros had been written.
        const uint8_t* data = m_pages[page] ? m_pages[page]->data() : ZERO_PAGE.data();
        payload.add(ByteView(data + offset, n));
        at += n;
    }
    const uint16_t check = payload.value();
    // The check goes in high byte first, so 0x1234 is stored as 12 34. The head lies outside the
    // checked bytes, which is why it can be written once the value is known.
    const uint8_t head[SEAL_HEAD_SIZE] = {0x04, type, static_cast<uint8_t>(check >> 8),
                                          static_cast<uint8_t>(check)};
    return write_at(record, 0, head);
}

uint16_t Store::close(OpenRecord&& record) {
    const uint16_t number = record.m_number;
    if (!record.m_written) return number;
    // At least one page is kept, even for length 0.
    const size_t keep =
        std::max<size_t>((uint64_t{record.m_length} + STORE_PAGE_SIZE - 1) / STORE_PAGE_SIZE, 1);
    // Trimmed pages go back last first, so that the first of them is reused first; their bytes
    // are given back with them, as a page taken again reads as zeros until it is written.
    for (size_t i = record.m_pages.size(); i > keep; --i) {
        m_pages[record.m_pages[i - 1]].reset();
        m_free.push_back(record.m_pages[i - 1]);
    }
    if (record.m_pages.size() > keep) record.m_pages.resize(keep);
    Record stored{std::move(record.m_pages), record.m_length, false};
    // A number equal to the record count comes from new_record and is appended; a lower one
    // belongs to a reopened record, whose entry is replaced.
    if (number == m_records.size())
        m_records.push_back(std::move(stored));
    else if (number < m_records.size())
        m_records[number] = std::move(stored);
    else
        throw InternalDefect("store record " + std::to_string(number) + " closed past the record count");
    return number;
}

// Joins the pages into exactly length bytes, leaving out what follows in the last page.
Bytes Store::record_bytes(uint16_t number) const {
    if (number >= m_records.size())
        throw InternalDefect("store record " + std::to_string(number) + " does not exist");
    const Record& record = m_records[number];
    if (record.forgotten)
        throw InternalDefect("store record " + std::to_string(number) +
                             " was forgotten (Store::forget) and is reopened");
    Bytes out;
    out.reserve(record.length);
    for (uint32_t at = 0; at < record.length;) {
        const uint32_t page = record.pages.at(at / STORE_PAGE_SIZE);
        check_page(page);
        const uint32_t offset = at % STORE_PAGE_SIZE;
        const uint32_t n = std::min(record.length - at, STORE_PAGE_SIZE - offset);
        const uint8_t* data = m_pages[page] ? m_pages[page]->data() : ZERO_PAGE.data();
        out.insert(out.end(), data + offset, data + offset + n);
        at += n;
    }
    return out;
}

// Works for a forgotten record too, as forget leaves the page list in place. An unknown number
// makes at throw.
std::vector<uint32_t> Store::record_pages(uint16_t number) const {
    return m_records.at(number).pages;
}

// The entry stays in m_records and the pages stay off the free stack, so later records get the
// same numbers and pages as if this one were still held.
void Store::forget(uint16_t number) {
    if (number >= m_records.size())
        throw InternalDefect("store record " + std::to_string(number) + " does not exist");
    Record& record = m_records[number];
    record.forgotten = true;
    for (uint32_t page : record.pages) {
        m_pages[page].reset();
        m_page_forgotten[page] = true;
    }
}

// Gives the numbers of the records created, in order of creation. The first failure ends the run,
// but records made and bytes written before it remain in the store.
std::expected<std::vector<uint16_t>, StoreFailure> Store::replay(const StoreTrace& trace) {
    std::array<std::optional<OpenRecord>, 256> slots;
    std::vector<uint16_t> created;
    // Each operation gives nothing on success or the failure that ends the replay.
    struct Step {
        Store& store;
        std::array<std::optional<OpenRecord>, 256>& slots;
        std::vector<uint16_t>& created;

        std::optional<StoreFailure> operator()(const trace::New& op) {
            auto n = store.new_record(op.size);
            if (!n) return n.error();
            created.push_back(*n);
            return std::nullopt;
        }
        std::optional<StoreFailure> operator()(const trace::NewOpen& op) {
            // Tested before new_record, so an operation on a slot in use creates no record.
            if (slots[op.slot]) return StoreFailure::Failed;
            auto n = store.new_record(op.size);
            if (!n) return n.error();
            created.push_back(*n);
            // new_record has already closed the record, so it is opened again to let later
            // operations overwrite its zeros through the slot.
            auto opened = store.open(*n);
            if (!opened) return opened.error();
            slots[op.slot] = std::move(*opened);
            return std::nullopt;
        }
        std::optional<StoreFailure> operator()(const trace::Open& op) {
            if (slots[op.slot]) return StoreFailure::Failed;
            auto opened = store.open(op.number);
            if (!opened) return opened.error();
            slots[op.slot] = std::move(*opened);
            return std::nullopt;
        }
        std::optional<StoreFailure> write(uint8_t at, uint32_t position, ByteView bytes) {
            auto& slot = slots[at];
            if (!slot) return StoreFailure::Failed;
            // A write may start right at the end, where it extends the record, but not beyond: for
            // length 10, position 10 is accepted and 11 gives PastEnd.
            if (slot->length() < position) return StoreFailure::PastEnd;
            if (!store.write_at(*slot, position, bytes)) return StoreFailure::Failed;
            return std::nullopt;
        }
        std::optional<StoreFailure> operator()(const trace::Write& op) {
            return write(op.slot, op.position, op.bytes);
        }
        std::optional<StoreFailure> operator()(const trace::SharedWrite& op) {
            return write(op.slot, op.position, *op.bytes);
        }
        std::optional<StoreFailure> operator()(const trace::WriteZeros& op) {
            auto& slot = slots[op.slot];
            if (!slot) return StoreFailure::Failed;
            if (slot->length() < op.position) return StoreFailure::PastEnd;
            bool write_failed = false;
            store.write_zeros(*slot, op.position, op.length, write_failed);
            if (write_failed) return StoreFailure::Failed;
            return std::nullopt;
        }
        std::optional<StoreFailure> operator()(const trace::Seal& op) {
            auto& slot = slots[op.slot];
            if (!slot) return StoreFailure::Failed;
            if (!store.seal(*slot, op.type, op.length)) return StoreFailure::Failed;
            return std::nullopt;
        }
        std::optional<StoreFailure> operator()(const trace::Close& op) {
            auto& slot = slots[op.slot];
            if (!slot) return StoreFailure::Failed;
            store.close(std::move(*slot));
            // Moving the record out leaves the optional engaged. Without the reset the slot could
            // not be opened again, and the test for open slots at the end of replay would fail.
            slot.reset();
            return std::nullopt;
        }
    };
    Step step{*this, slots, created};
    for (const StoreOp& op : trace.ops)
        if (auto failure = std::visit(step, op)) return std::unexpected(*failure);
    // A trace has to close what it opens, because lengths and page lists reach the stored entries
    // only through close.
    for (const auto& slot : slots)
        if (slot) return failed();
    return created;
}

namespace store {

// The replay must create as many records as expected, with numbers that run on from first_number
// (5, 6, 7 for three records from 5) and with equal bytes.
std::expected<void, Refusal> check_trace(Store& store, std::string_view function, const StoreTrace& trace,
                                         std::span<const Bytes> records, uint32_t first_number) {
    FOLVANE_TRY_ASSIGN_MAP(auto created, store.replay(trace), refusal_of);
    const Refusal mismatch(function, TRACE_MISMATCH);
    if (created.size() != records.size()) return std::unexpected(mismatch);
    for (size_t i = 0; i < records.size(); ++i) {
        if (uint64_t{created[i]} != uint64_t{first_number} + i) return std::unexpected(mismatch);
        if (store.record_bytes(created[i]) != records[i]) return std::unexpected(mismatch);
    }
    // Done only after the whole list has matched, as record_bytes throws for a forgotten record.
    // After a mismatch the records stay in the store.
    for (uint16_t number : created) store.forget(number);
    return {};
}

// Takes numbers and pages by size alone; the contents are not compared. new_record fills with
// zeros, which creates no buffers, so even large records cost little memory here.
std::expected<void, Refusal> take_checked(Store& store, std::string_view function,
                                          std::span<const Bytes> records, uint32_t first_number) {
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].size() > UINT32_MAX) return std::unexpected(refusal_of(StoreFailure::Failed));
        FOLVANE_TRY_ASSIGN_MAP(const uint16_t number,
                               store.new_record(static_cast<uint32_t>(records[i].size())), refusal_of);
        if (uint64_t{number} != uint64_t{first_number} + i)
            return std::unexpected(Refusal(function, TRACE_MISMATCH));
        store.forget(number);
    }
    return {};
}

// Needs a store that holds no records yet, since the one made here must get number 0. It is left
// in the store and not forgotten.
std::expected<void, Refusal> check_record0(Store& store) {
    StoreTrace trace;
    trace.push_new(212);
    FOLVANE_TRY_ASSIGN_MAP(auto created, store.replay(trace), refusal_of);
    if (created.size() != 1 || created[0] != 0)
        return std::unexpected(Refusal(RECORD0_FUNCTION, RECORD0_MISMATCH));
    return {};
}

// Builds the operations for one leading record and then one record per value. The leading record
// has 2n + 8 bytes: 4 that the seal fills, 02 and kind, the n values, and total. For n = 3 that is
// 14 bytes, with the values from 6 and total at 12.
StoreTrace u16_record_trace(uint8_t kind, std::span<const uint16_t> values, std::span<const Bytes> items,
                            uint16_t total) {
    StoreTrace t;
    const uint32_t n = static_cast<uint32_t>(values.size());
    t.push_new_open(2 * n + 8);
    t.push_write_zeros(0, 4);
    t.push_write(std::array<uint8_t, 2>{0x02, kind}, 4);
    if (n != 0) {
        Bytes words;
        for (uint16_t v : values) put_be16(words, v);
        t.push_write(words, 6);
    }
    Bytes tail;
    put_be16(tail, total);
    t.push_write(tail, 2 * n + 6);
    t.push_seal(2 * n + 8, 7);
    t.push_close();

    for (size_t j = 0; j < values.size(); ++j) {
        // Value j is the index of its first item, and the next value, or total for the last, ends
        // the range. Values 0 and 2 with total 5 and five items give [0, 2) and [2, 5). The min
        // keeps a within items, as clamp needs a lower bound no greater than its upper one; a next
        // value below a gives an empty range.
        const size_t a = std::min<size_t>(values[j], items.size());
        const size_t b = std::clamp<size_t>(j + 1 < values.size() ? values[j + 1] : total, a, items.size());
        uint32_t sum = 0;
        for (size_t i = a; i < b; ++i) sum += static_cast<uint32_t>(items[i].size());
        // The fixed 12 bytes are 4 for the seal, 06 and kind, a, b and two zeros; one word per
        // item follows.
        const uint32_t head = 12 + 2 * static_cast<uint32_t>(b - a);
        t.push_new_open(sum + head);
        t.push_write_zeros(0, 4);
        Bytes six{0x06, kind};
        put_be16(six, static_cast<uint16_t>(a));
        put_be16(six, static_cast<uint16_t>(b));
        t.push_write(six, 4);
        t.push_write(std::array<uint8_t, 2>{0, 0}, 10);
        // The words are running ends, counted from the end of head. Items of 3, 0 and 5 bytes give
        // 3, 3 and 8, and the record has 18 + 8 = 26 bytes.
        uint32_t running = 0;
        for (size_t i = a; i < b; ++i) {
            running += static_cast<uint32_t>(items[i].size());
            Bytes w;
            put_be16(w, static_cast<uint16_t>(running));
            t.push_write(w, 12 + 2 * static_cast<uint32_t>(i - a));
        }
        uint32_t at = head;
        for (size_t i = a; i < b; ++i) {
            // An empty item gets no write of its own; only its word in the head records it.
            if (!items[i].empty()) t.push_write(items[i], at);
            at += static_cast<uint32_t>(items[i].size());
        }
        t.push_seal(sum + head, 8);
        t.push_close();
    }
    return t;
}

}  // namespace store
}  // namespace folvane_format
