// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/header_codec.h"

#include <gtest/gtest.h>

#include "model/errors.h"

namespace quern {
namespace {

struct HeaderCase {
    const char* header;
    TDeviceType type;
    const char* name;
    const char* striska;
    int fw, sub, hw;
    const char* serial;
    bool blocked;
};

class DecodeHeaderCases : public testing::TestWithParam<HeaderCase> {};

TEST_P(DecodeHeaderCases, Decodes) {
    const HeaderCase& c = GetParam();
    RFirmware f;
    f.Serial = "stale";
    f.Blocked = true;
    DecodeHeader(c.header, f);
    EXPECT_EQ(f.DeviceType, c.type);
    EXPECT_EQ(f.DeviceName, c.name);
    EXPECT_EQ(f.Striska, c.striska);
    EXPECT_EQ(f.Fw, c.fw);
    EXPECT_EQ(f.Sub, c.sub);
    EXPECT_EQ(f.Hw, c.hw);
    EXPECT_EQ(f.Serial, c.serial);
    EXPECT_EQ(f.Blocked, c.blocked);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DecodeHeaderCases,
    testing::Values(
        HeaderCase{"@KVR4 ^1F%01.30&02#12345678*!", dQuern4, "KVR4", "1F", 1, 30, 2, "12345678", true},
        HeaderCase{"@KVR3 %02.05&01#94000001", dQuern3, "KVR3", "", 2, 5, 1, "94000001", false},
        HeaderCase{"KVR4 %03.01&04#87654321*?", dQuern4, "KVR4", "", 3, 1, 4, "87654321", false},
        HeaderCase{"KVRT %01.02&03#11111111", dTermoChron, "KVRT", "", 1, 2, 3, "11111111", false},
        HeaderCase{"KVRA %01.02&03#22222222", dAD, "KVRA", "", 1, 2, 3, "22222222", false},
        // A name ending in "7": "KVR97" decides, else the 0x10 flag bit, else unknown.
        HeaderCase{"KVR97 %04.00&97#33333333", d97, "KVR97", "", 4, 0, 97, "33333333", false},
        HeaderCase{"KVR7 ^10%04.00&01#33333333", dQuern4, "KVR7", "10", 4, 0, 1, "33333333", false},
        HeaderCase{"KVR7 ^0F%04.00&01#33333333", dUnknown, "KVR7", "0F", 4, 0, 1, "33333333", false},
        // Without "&" the serial stays empty and Hw 0.
        HeaderCase{"KVR4 %01.30#12345678*!", dQuern4, "KVR4", "", 1, 30, 0, "", false},
        // Without "#" after "&" the serial stays empty; a short serial is what is there.
        HeaderCase{"KVR4 %01.30&02", dQuern4, "KVR4", "", 1, 30, 2, "", false},
        HeaderCase{"KVR4 %01.30&02#1234", dQuern4, "KVR4", "", 1, 30, 2, "1234", false},
        // Without "%" the versions are read from the start of the text.
        HeaderCase{"12345KVR4", dQuern4, "KVR4", "", 12, 45, 0, "", false}));

TEST(DecodeHeader, WithoutKvrOnlyClears) {
    RFirmware f;
    f.Fw = 9;
    f.Serial = "x";
    f.DeviceName = "old";
    f.DeviceType = dQuern3;
    f.Striska = "kept";
    DecodeHeader("no logger here %01.02", f);
    EXPECT_EQ(f.Fw, 0);
    EXPECT_TRUE(f.Serial.empty());
    EXPECT_TRUE(f.DeviceName.empty());
    EXPECT_EQ(f.DeviceType, dUnknown);
    EXPECT_EQ(f.Striska, "kept");
}

TEST(DecodeHeader, VersionSliceThatIsNotANumberIsARangeError) {
    for (const char* header : {"KVR4 ^1F%01.3x&02#12345678", "KVR4 ^1F%xx.30", "KVR4 ^1F&02",
                               "KVR4 ^1F%01.30&x2#12345678", "KVR4 %01.30&"}) {
        RFirmware f;
        EXPECT_THROW(DecodeHeader(header, f), ERangeError) << header;
    }
}

}  // namespace
}  // namespace quern
