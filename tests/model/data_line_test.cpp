// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/data_line.h"

#include <gtest/gtest.h>

#include "model/errors.h"
#include "model/temp12.h"

namespace quern {
namespace {

TEST(DecodeTemp12, TwelveBitTwosComplement) {
    const struct {
        std::uint16_t raw;
        double celsius;
    } cases[] = {{0x190, 25.0}, {0x000, 0.0}, {0xFFF, -0.0625}, {0x7FF, 127.9375}, {0x800, -128.0},
                 {0xE70, -25.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeTemp12(c.raw), c.celsius) << std::hex << c.raw;
    }
    EXPECT_THROW(DecodeTemp12(0x1000), ERangeError);
}

TEST(DecodeDataLine, SoilLogger) {
    TMereni m;
    m.DeviceType = dQuern3;
    ASSERT_TRUE(DecodeDataLine(" 5F0;190;18C;188;2\r\n", m));
    EXPECT_EQ(m.hum, 1520);
    EXPECT_EQ(m.t1, 25.0);
    EXPECT_EQ(m.t2, 24.75);
    EXPECT_EQ(m.t3, 24.5);
    EXPECT_EQ(m.tt2, 0x18C);
    EXPECT_EQ(m.mvs, 2);
    EXPECT_EQ(m.Hollis, "5F019018C188");
    EXPECT_EQ(m.Msg, "T1=25.0, T2=24.8, T3=24.5 hum=1520");
    EXPECT_EQ(m.DeviceType, dQuern3);
}

TEST(DecodeDataLine, UnknownKindBecomesKvr4) {
    TMereni m;
    ASSERT_TRUE(DecodeDataLine("5f0;190;18c;188;2", m));
    EXPECT_EQ(m.DeviceType, dQuern4);
    EXPECT_EQ(m.hum, 1520);
}

TEST(DecodeDataLine, ProbeLinesSetTheKind) {
    // Word 1 0xADC marks a probe; field 2's third character names it.
    TMereni thermo;
    thermo.TmpNan = -99;
    thermo.hum = 42;
    ASSERT_TRUE(DecodeDataLine("12A;ADC;3A1;190;0", thermo));
    EXPECT_EQ(thermo.DeviceType, dTermoChron);
    EXPECT_EQ(thermo.t1, 25.0);
    EXPECT_EQ(thermo.t2, -99);
    EXPECT_EQ(thermo.t3, -99);
    EXPECT_EQ(thermo.tt1, 0x190);
    EXPECT_EQ(thermo.hum, 42);
    EXPECT_EQ(thermo.Msg, "T1=25.0");

    TMereni dendro;
    dendro.TmpNan = -99;
    ASSERT_TRUE(DecodeDataLine("12A;ADC;2A3;190;0", dendro));
    EXPECT_EQ(dendro.DeviceType, dAD);
    EXPECT_EQ(dendro.adc, 0x122A);
    EXPECT_EQ(dendro.hum, 0x122A);
    EXPECT_EQ(dendro.t1, 25.0);
    EXPECT_EQ(dendro.t2, -99);
    EXPECT_EQ(dendro.Msg, "T1=25.0, ADC=4650");
}

TEST(DecodeDataLine, InconsistentProbeLineFails) {
    for (const char* line : {"12B;ADC;3A3;190;0", "12A;ADC;3A9;190;0", "1;ADC;1;190;0"}) {
        TMereni m;
        EXPECT_FALSE(DecodeDataLine(line, m)) << line;
        EXPECT_EQ(m.DevError, dError) << line;
    }
}

TEST(DecodeDataLine, KnownDendrometerKindIsKept) {
    TMereni m;
    m.DeviceType = dAdMicro;
    ASSERT_TRUE(DecodeDataLine("12A;190;2A3;190;0", m));
    EXPECT_EQ(m.DeviceType, dAdMicro);
    EXPECT_EQ(m.adc, 0x122A);
}

TEST(DecodeDataLine, BadFieldsRaiseTheirErrors) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"x;190;18C;188;2", "Cannot convert x to hum"},
        {"5F0;;18C;188;2", "Cannot convert  to t1"},
        {"5F0;190;18G;188;2", "Cannot convert 18G to t2"},
        {"5F0;190;18C;-1;2", "Cannot convert -1 to t3"},
        {"5F0;190;18C;188", "Cannot convert  to mvs"},
        {"", "Cannot convert  to hum"},
    };
    for (const auto& c : cases) {
        TMereni m;
        try {
            DecodeDataLine(c.line, m);
            ADD_FAILURE() << "no error for " << c.line;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    TMereni m;
    EXPECT_THROW(DecodeDataLine("5F0;1000;18C;188;2", m), ERangeError);   // not 12 bits
    EXPECT_THROW(DecodeDataLine("5F0;190;10000;188;2", m), ERangeError);  // not 16 bits
}

}  // namespace
}  // namespace quern
