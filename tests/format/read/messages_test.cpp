// A messages record longer than its layout can hold: what its parser says of it, and what a reader
// says that has only its first bytes and the check of its payload, read in pieces.
#include "format/read/messages.hpp"

#include <gtest/gtest.h>

#include "format/check.hpp"

namespace {

namespace fm = folvane_format::messages;
namespace rm = folvane_format::read::messages;
using folvane_format::Bytes;
using folvane_format::ByteView;

TEST(MessagesRecord, LongerThanItsLayoutIsJudgedByItsSealAlone) {
    struct Case {
        const char* name;
        bool check_holds;
        uint8_t head;
        const char* error;
    };
    const Case cases[] = {
        {"a check that does not hold", false, fm::HEAD_MARK, "damaged file: messages record check"},
        {"a head that is not the mark", true, 0x05, "damaged file: messages record head"},
        {"a sound seal", true, fm::HEAD_MARK, "damaged file: messages record length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record{0x04, fm::RECORD_TYPE, 0, 0, c.head, 3, 0, 0};
        record.resize(rm::MAX_RECORD_SIZE + 1, 0x11);
        const ByteView payload = ByteView(record).subspan(4);
        const uint16_t check = folvane_format::record_check(payload);
        folvane_format::set_be16(record, 2, static_cast<uint16_t>(c.check_holds ? check : check ^ 1));
        EXPECT_EQ(rm::parse_messages_record(record).error().text(), c.error);
        // The payload's check in two pieces, as a reader that never holds the record computes it.
        const uint32_t half = folvane_format::crc32_register(payload.first(payload.size() / 2));
        const uint32_t whole = folvane_format::crc32_register(payload.subspan(payload.size() / 2), half);
        EXPECT_EQ(rm::overlong_record_error(ByteView(record).first(5), static_cast<uint16_t>(whole)).text(),
                  c.error);
    }
}

}  // namespace
