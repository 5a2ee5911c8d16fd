/*
 * Checks the text of a refusal built from a function name and reason, or from a signed 32-bit
 * code.
 */
#include "base/errors.hpp"

#include <gtest/gtest.h>

namespace folvane::base {
namespace {

TEST(Refusal, TextJoinsFunctionAndReason) {
    EXPECT_EQ(Refusal("FUN_10011530", "a document without source").text(),
              "FUN_10011530: a document without source");
    EXPECT_EQ(Refusal(static_cast<int32_t>(0x800C0006)).text(),
              "the css engine stopped with the DLL code 0x800c0006");
    EXPECT_EQ(Refusal(static_cast<int32_t>(0x800C0006)).code_text(), "0x800c0006");
    // A negative code is shown as its unsigned bits: -5 is 2^32 - 5, hence 0xfffffffb.
    EXPECT_EQ(Refusal(-5).code_text(), "0xfffffffb");
    EXPECT_FALSE(Refusal(-1).is_function());
}

}  // namespace
}  // namespace folvane::base
