// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>

#include <gtest/gtest.h>

#include "model/hex_list.h"
#include "model/mode_text.h"
#include "model/rom_id.h"
#include "model/text_search.h"

namespace quern {
namespace {

TEST(TextSearch, CaseInsensitive) {
    EXPECT_EQ(PosText("kvr", "@KVR4"), 2);
    EXPECT_EQ(PosText("x", "@KVR4"), 0);
    EXPECT_EQ(PosText("", "@KVR4"), 0);
    EXPECT_EQ(PosText("a", "aXa", 2), 3);
    EXPECT_EQ(PosText("a", "aXa", 9), 0);
    EXPECT_EQ(TextAfter("@Serial=1234", "SERIAL="), "1234");
    EXPECT_EQ(TextAfter("@S", "="), "");
    EXPECT_EQ(TextBefore("key=value", "="), "key");
    EXPECT_EQ(TextBefore("novalue", "="), "novalue");
    EXPECT_EQ(TextAfterSlash("quern/update/x"), "update/x");
    EXPECT_EQ(TextAfterSlash("plain"), "plain");
}

TEST(HexList, DollarHexSemicolon) {
    EXPECT_EQ(HexList("AB"), "$41;$42;");
    EXPECT_EQ(HexList(std::string_view("\x00\xFF", 2)), "$00;$FF;");
    EXPECT_EQ(HexList(""), "");
}

TEST(RomId, TextAndCrc) {
    const std::array<std::uint8_t, 8> id{0x28, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xC1};
    EXPECT_EQ(RomIdText(id), "28-010203040506*C1");
    // The Maxim example id 02 1C B8 01 00 00 00 (CRC A2), serial kept in reverse order.
    const std::array<std::uint8_t, 8> maxim{0x02, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0xA2};
    EXPECT_EQ(RomIdCrc(maxim), 0xA2);
    EXPECT_NE(RomIdCrc(id), 0xC1);
}

TEST(ModeText, CodesAndOffPrefix) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "Hourly"},      {1, "Basic"},   {2, "Meteo"},           {3, "Smart"},
                 {4, "Intensive"},   {8, "Experiment"}, {40, "Varnek"},     {5, "Unknown"},
                 {0x82, "Off Meteo"}, {0x85, "Unknown"}, {128, "Unknown"}, {0x88, "Off Experiment"},
                 {0x80 + 40, "Off Experiment"}, {255, "Unknown"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModeText(static_cast<std::uint8_t>(c.code)), c.text) << c.code;
    }
}

TEST(ModeFromIndex, ListIndexToCode) {
    const int codes[] = {1, 2, 3, 4, 8, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ModeFromIndex(i), codes[i]) << i;
    }
    EXPECT_EQ(ModeFromIndex(-1), 0);
    EXPECT_THROW(ModeFromIndex(6), std::runtime_error);
    EXPECT_THROW(ModeFromIndex(-2), std::runtime_error);
}

}  // namespace
}  // namespace quern
