/*
 * Replays traces of record operations on a `Store` and checks the bytes, record numbers and pages
 * that result. A trace works on one slot: a record is made or opened in it, written, perhaps
 * sealed, and closed before the next is opened. Records are numbered from 0 and lie on pages of
 * 4096 bytes numbered from 1. The later tests run `check_trace` and `take_checked`, which hold the
 * outcome against expected records and then forget them, so that their numbers stay used but their
 * bytes can't be reached again.
 */
#include "format/store.hpp"

#include <gtest/gtest.h>

#include "format/deflate.hpp"

namespace folvane_format {
namespace {

uint32_t code(StoreFailure f) {
    return static_cast<uint32_t>(f);
}

TEST(Store, FirstRecordTakesPageOneAndHoldsZeros) {
    Store store;
    StoreTrace t;
    t.push_new(212);
    t.push_new(0);
    auto created = store.replay(t);
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(store.record_bytes(0), Bytes(212, 0));
    EXPECT_EQ(store.record_pages(0), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(store.record_bytes(1).empty());
    // An empty record still takes a page of its own.
    EXPECT_EQ(store.record_pages(1), (std::vector<uint32_t>{2}));
}

TEST(Store, TrimmedPagesAreReusedFirstInOrder) {
    Store store;
    StoreTrace t;
    // 0x4000 bytes take pages 1 to 4. Sealing at 5000 keeps two of them, and the next record gets
    // page 3, the lowest one given back.
    t.push_new_open(0x4000);
    // Payload is written from offset 4 because the seal fills the first four bytes.
    t.push_write(Bytes{1, 2, 3}, 4);
    t.push_seal(5000, 0x09);
    t.push_close();
    t.push_new(10);
    auto created = store.replay(t);
    ASSERT_TRUE(created);
    EXPECT_EQ(store.record_pages(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(store.record_pages(1), (std::vector<uint32_t>{3}));
    const Bytes r = store.record_bytes(0);
    ASSERT_EQ(r.size(), 5000u);
    // Sealing the payload again must give the same record, which proves head and check without
    // spelling out their bytes.
    Bytes payload(r.begin() + 4, r.end());
    EXPECT_EQ(r, seal_record(0x09, payload));
    EXPECT_EQ(r[4], 1);
}

TEST(Store, LengthOnAPageBoundaryKeepsNoExtraPage) {
    Store store;
    StoreTrace t;
    t.push_new_open(100);
    // The write ends at byte 8192, exactly two full pages.
    t.push_write(Bytes(8192 - 100, 7), 100);
    t.push_close();
    ASSERT_TRUE(store.replay(t));
    EXPECT_EQ(store.record_pages(0).size(), 2u);
}

TEST(Store, ReplayFailures) {
    struct Case {
        const char* name;
        StoreTrace trace;
        uint32_t code;
    };
    // Lets each case build its trace inside the table.
    auto make = [](auto fill) {
        StoreTrace t;
        fill(t);
        return t;
    };
    const Case cases[] = {
        {"write at the length appends, one further fails", make([](StoreTrace& t) {
             // The length is 10, so the write at 10 extends the record to 11. The next write at 12
             // would leave a gap, and that is what fails.
             t.push_new_open(10);
             t.push_write(Bytes{1}, 10);
             t.push_write(Bytes{1}, 12);
             t.push_close();
         }),
         code(StoreFailure::PastEnd)},
        {"zeros past the end", make([](StoreTrace& t) {
             t.push_new_open(10);
             t.push_write_zeros(11, 1);
         }),
         code(StoreFailure::PastEnd)},
        {"slot left open", make([](StoreTrace& t) { t.push_new_open(10); }), code(StoreFailure::Failed)},
        {"write on an empty slot", make([](StoreTrace& t) { t.push_write(Bytes{1}, 0); }),
         code(StoreFailure::Failed)},
        {"close of an empty slot", make([](StoreTrace& t) { t.push_close(); }), code(StoreFailure::Failed)},
        {"open onto an occupied slot", make([](StoreTrace& t) {
             // The new record still occupies the slot, so even reopening the same record is
             // refused until a close.
             t.push_new_open(1);
             t.push_open(0);
         }),
         code(StoreFailure::Failed)},
        {"open past the count", make([](StoreTrace& t) { t.push_open(0); }),
         code(StoreFailure::NoSuchRecord)},
        {"seal of 2^31 bytes", make([](StoreTrace& t) {
             t.push_new_open(1);
             t.push_seal(0x80000000u, 0);
         }),
         code(StoreFailure::Failed)},
        {"new record of 2^31 bytes", make([](StoreTrace& t) { t.push_new(0x80000000u); }),
         code(StoreFailure::Failed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        auto r = store.replay(c.trace);
        ASSERT_FALSE(r);
        EXPECT_EQ(static_cast<uint32_t>(r.error()), c.code);
    }
}

TEST(Store, AppendAtLengthIsAccepted) {
    Store store;
    StoreTrace t;
    t.push_new_open(10);
    t.push_write(Bytes{5}, 10);
    t.push_close();
    ASSERT_TRUE(store.replay(t));
    EXPECT_EQ(store.record_bytes(0).size(), 11u);
    EXPECT_EQ(store.record_bytes(0)[10], 5);
}

TEST(Store, SealShorterThanWrittenCutsTheRecord) {
    Store store;
    StoreTrace t;
    t.push_new_open(0);
    // 9000 bytes spread over three pages. The seal at 6 leaves one page, and its head replaces the
    // first four 0x41 bytes, so two remain as payload. Page 2 is then free for the next record.
    t.push_write(Bytes(9000, 0x41), 0);
    t.push_seal(6, 0x02);
    t.push_close();
    t.push_new(1);
    ASSERT_TRUE(store.replay(t));
    EXPECT_EQ(store.record_bytes(0), seal_record(0x02, Bytes{0x41, 0x41}));
    EXPECT_EQ(store.record_pages(0), (std::vector<uint32_t>{1}));
    EXPECT_EQ(store.record_pages(1), (std::vector<uint32_t>{2}));
}

TEST(Store, SealBelowFourBytesLeavesTheHead) {
    Store store;
    StoreTrace t;
    t.push_new_open(0);
    // A length of 1 can't hold the head, yet the whole head is written and the record becomes 4
    // bytes long, with 0xFFFF as the check of an empty payload.
    t.push_seal(1, 0x07);
    t.push_close();
    ASSERT_TRUE(store.replay(t));
    EXPECT_EQ(store.record_bytes(0), (Bytes{0x04, 0x07, 0xFF, 0xFF}));
}

TEST(Store, RecordLimit) {
    Store store;
    // Record numbers 0 to 65534 can be given out; the next request must fail with an error and not
    // wrap around.
    for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(store.new_record(0)) << i;
    EXPECT_EQ(store.record_count(), 0xFFFFu);
    auto r = store.new_record(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StoreFailure::TooManyRecords);
}

TEST(Store, PagesComeInChunksOf1023) {
    Store store;
    // Each one-byte record takes one page, so record n lies on page n + 1 until the first chunk is
    // used up.
    for (int i = 0; i < 1023; ++i) ASSERT_TRUE(store.new_record(1));
    EXPECT_EQ(store.record_pages(1022), (std::vector<uint32_t>{1023}));
    ASSERT_TRUE(store.new_record(1));
    // Slot 1024 opens the second chunk and is never handed out.
    EXPECT_EQ(store.record_pages(1023), (std::vector<uint32_t>{1025}));
}

TEST(Store, ForgottenRecordOrPageIsADefect) {
    Store store;
    ASSERT_TRUE(store.new_record(5));
    store.forget(0);
    // Use after `forget` throws and does not come back as a `StoreFailure`, so it can't be
    // mistaken for an ordinary refusal of a trace.
    try {
        (void)store.open(0);
        FAIL() << "no defect";
    } catch (const InternalDefect& e) {
        EXPECT_STREQ(e.what(), "store record 0 was forgotten (Store::forget) and is reopened");
    }
    // A record opened before it was forgotten writes onto a retired page.
    Store other;
    ASSERT_TRUE(other.new_record(5));
    // The handle is taken before `forget`, so `open` has already passed and it is the page that
    // must catch the late write.
    auto open = other.open(0);
    ASSERT_TRUE(open);
    other.forget(0);
    try {
        (void)other.write_at(*open, 0, Bytes{1});
        FAIL() << "no defect";
    } catch (const InternalDefect& e) {
        EXPECT_STREQ(e.what(), "store page 1 was forgotten (Store::forget) and is used again");
    }
}

TEST(CheckTrace, AcceptsMatchingRecordsAndForgetsThem) {
    Store store;
    // This takes number 0 in the fresh store, which is why the trace's record is expected as
    // number 1 below.
    ASSERT_TRUE(store::check_record0(store));
    const Bytes record = seal_record(0x05, Bytes{1, 2, 3});
    StoreTrace t;
    t.push_new_open(7);
    t.push_write_zeros(0, 4);
    t.push_write(Bytes{1, 2, 3}, 4);
    t.push_seal(7, 0x05);
    t.push_close();
    const std::vector<Bytes> records{record};
    ASSERT_TRUE(store::check_trace(store, "FUN_100ad220", t, records, 1));
    EXPECT_EQ(store.record_count(), 2u);
    // A record that matched is forgotten at once, though it still counts in `record_count`.
    EXPECT_THROW((void)store.open(1), InternalDefect);
    // An empty step passes.
    EXPECT_TRUE(store::check_trace(store, "FUN_100ad220", StoreTrace{}, {}, 2));
}

TEST(CheckTrace, RefusesOtherBytesNumbersOrCodes) {
    const Bytes record = seal_record(0x05, Bytes{1, 2, 3});
    StoreTrace t;
    t.push_new_open(7);
    // The last payload byte is 4 where the expected record has 3.
    t.push_write(Bytes{1, 2, 4}, 4);
    t.push_seal(7, 0x05);
    t.push_close();
    const std::vector<Bytes> records{record};
    const Refusal mismatch("FUN_100c4de0", store::TRACE_MISMATCH);
    {
        Store store;
        EXPECT_EQ(store::check_trace(store, "FUN_100c4de0", t, records, 0).error(), mismatch);
    }
    {
        Store store;
        StoreTrace good;
        good.push_new_open(7);
        good.push_write(Bytes{1, 2, 3}, 4);
        good.push_seal(7, 0x05);
        good.push_close();
        // The bytes agree here, but an empty store gives number 0 and the caller expects 1.
        EXPECT_EQ(store::check_trace(store, "FUN_100c4de0", good, records, 1).error(), mismatch);
    }
    {
        Store store;
        StoreTrace bad;
        // The store has no record 3, so the replay itself fails, and its own code is passed on in
        // place of the mismatch code.
        bad.push_open(3);
        auto r = store::check_trace(store, "FUN_100c4de0", bad, records, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(static_cast<uint32_t>(r.error().code()), 0x86010003u);
    }
    {
        Store store;
        // With a record already present, the check of record 0 must refuse.
        ASSERT_TRUE(store.new_record(1));
        EXPECT_EQ(store::check_record0(store).error(),
                  Refusal(store::RECORD0_FUNCTION, store::RECORD0_MISMATCH));
    }
}

// Records checked where they were made take their numbers, and the store's bound, as the
// operations that made them would have, holding none of their bytes.
TEST(CheckTrace, CheckedRecordsTakeTheirNumbers) {
    const std::vector<Bytes> records{seal_record(0x04, Bytes{1, 2, 3}), seal_record(0x04, Bytes(5000, 7))};
    {
        Store store;
        ASSERT_TRUE(store.new_record(1));
        ASSERT_TRUE(store::take_checked(store, "FUN_100c1040", records, 1));
        EXPECT_EQ(store.record_count(), 3u);
        EXPECT_THROW((void)store.open(2), InternalDefect);
        // Numbers 1 and 2 are taken, so the next is 3 and a claim of 4 is a mismatch.
        EXPECT_EQ(store::take_checked(store, "FUN_100c1040", records, 4).error(),
                  Refusal("FUN_100c1040", store::TRACE_MISMATCH));
    }
    {
        Store store;
        // Leaves room for exactly one more record. Of the two taken next, the first fits and keeps
        // its number while the second is refused, so the count ends at the limit.
        for (size_t i = 0; i + 1 < STORE_MAX_RECORDS; ++i) ASSERT_TRUE(store.new_record(0));
        auto r = store::take_checked(store, "FUN_100c1040", records, STORE_MAX_RECORDS - 1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), store::refusal_of(StoreFailure::TooManyRecords));
        EXPECT_EQ(store.record_count(), STORE_MAX_RECORDS);
    }
}

TEST(U16RecordTrace, BuildsTheIndexAndItemRecords) {
    const std::vector<Bytes> items{{0xAA}, {}, {0xBB, 0xCC}};
    // Each value is the first item of one item record, and the closing 3 is the end of the last:
    // items 0 and 1 go into one record, item 2 into another. With the index record that makes
    // three.
    const std::vector<uint16_t> values{0, 2};
    const StoreTrace t = store::u16_record_trace(2, values, items, 3);
    Store store;
    auto created = store.replay(t);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->size(), 3u);
    EXPECT_EQ(store.record_bytes(0),
              seal_record(0x07, Bytes{0x02, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03}));
    // After 06 02 come the item range 0 to 2, then the offsets 0, 1, 1 into the bytes that follow.
    // The repeated 1 is the empty second item.
    EXPECT_EQ(store.record_bytes(1), seal_record(0x08, Bytes{0x06, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                                             0x00, 0x01, 0x00, 0x01, 0xAA}));
    EXPECT_EQ(store.record_bytes(2), seal_record(0x08, Bytes{0x06, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00,
                                                             0x00, 0x02, 0xBB, 0xCC}));
}

}  // namespace
}  // namespace folvane_format
