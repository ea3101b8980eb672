// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/number_slice.h"

#include <gtest/gtest.h>

#include "model/errors.h"
#include "model/float_any_sep.h"
#include "model/reply_address.h"

namespace quern {
namespace {

TEST(Slice, OneBasedAndCutAtEnd) {
    EXPECT_EQ(Slice("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Slice("abcdef", 5, 9), "ef");
    EXPECT_EQ(Slice("abcdef", 7, 2), "");
    EXPECT_EQ(Slice("abcdef", 0, 2), "ab");
    EXPECT_EQ(Slice("abcdef", 1, -1), "");
    EXPECT_EQ(Slice("abc", 2147483647, 2147483647), "");
}

TEST(NumberSlices, DefaultsOnBadDigits) {
    const struct {
        const char* text;
        int pos, count;
        int dec, hex, hexInt, year;
    } cases[] = {
        {"@12FF", 2, 2, 12, 0x12, 0x12, 12},
        {"@ 7", 2, 2, 7, 0, 0, 7},
        {"@xy", 2, 2, 0, 0, 0, 2000},
        {"@", 2, 2, 0, 0, 0, 2000},
        {"@ab", 2, 2, 0, 0xAB, 0xAB, 2000},
        {"FFFFFFFF", 1, 8, 0, 0, -1, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecByte(c.text, c.pos, c.count), c.dec);
        if (c.hexInt <= 255 && c.hexInt >= 0) {
            EXPECT_EQ(HexByte(c.text, c.pos, c.count), c.hex);
        }
        EXPECT_EQ(HexInt(c.text, c.pos, c.count), c.hexInt);
        EXPECT_EQ(DecYear(c.text, c.pos, c.count), c.year);
    }
}

TEST(NumberSlices, ValuesThatDoNotFitAByteAreRangeErrors) {
    EXPECT_THROW(DecByte("256", 1, 3), ERangeError);
    EXPECT_THROW(DecByte("-1", 1, 2), ERangeError);
    EXPECT_THROW(HexByte("100", 1, 3), ERangeError);
    EXPECT_EQ(HexInt("123456789", 1, 9), 0) << "more than 32 bits is not a number";
}

TEST(NumberSlices, IntFromTextOrHexAndZeroPad) {
    EXPECT_EQ(IntFromTextOrHex("94001234"), 94001234);
    EXPECT_EQ(IntFromTextOrHex("9A001234"), 0x9A001234);
    EXPECT_EQ(IntFromTextOrHex("serial"), 0);
    EXPECT_EQ(ZeroPad(42, 5), "00042");
    EXPECT_EQ(ZeroPad(-42, 5), "00042");
    EXPECT_EQ(ZeroPad(123456, 3), "123456");
    EXPECT_EQ(ZeroPad(INT64_MIN, 1), "9223372036854775808");
}

TEST(TryParseFloatAnySep, FollowsTheText) {
    const struct {
        const char* text;
        char sepIn;
        bool ok;
        double value;
        char sepOut;
    } cases[] = {
        {"24,75", '.', true, 24.75, ','},
        {"24.75", ',', true, 24.75, '.'},
        {"25", ',', true, 25.0, ','},
        {"1,2.5", '.', false, 0, ','},
        {"", '.', false, 0, '.'},
    };
    for (const auto& c : cases) {
        double v = 0;
        char sep = c.sepIn;
        EXPECT_EQ(TryParseFloatAnySep(c.text, v, sep), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        EXPECT_EQ(sep, c.sepOut) << c.text;
    }
}

TEST(AddressFromReply, ThreeHexBytesAfterEquals) {
    EXPECT_EQ(AddressFromReply("@P=$01A2B3"), 0x01A2B3);
    EXPECT_EQ(AddressFromReply("@B=$0FFFF8;"), 0x0FFFF8);
    EXPECT_EQ(AddressFromReply("@P=$01zz03"), 0x010003);
    EXPECT_EQ(AddressFromReply("no equals"), 0);
}

}  // namespace
}  // namespace quern
