// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/decimal.h"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/errors.h"

namespace quern {
namespace {

TEST(FloatToStr, GeneralForm)
{
    struct Case {
        double v;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {25.0, "25"},
        {24.75, "24.75"},
        {-0.0625, "-0.0625"},
        {-128.0, "-128"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {100.5, "100.5"},
        {1e300, "1E300"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v, '.'), c.expected) << c.v;
    EXPECT_EQ(FloatToStr(24.75, ','), "24,75");
    EXPECT_EQ(FloatToStr(-1.5e-7, ','), "-1,5E-7");
}

TEST(FloatToStr, ProcessWideSeparator)
{
    EXPECT_EQ(DecimalSeparator(), '.');
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStr(24.5), "24,5");
    EXPECT_EQ(StrToFloat("24,5"), 24.5);
    SetDecimalSeparator('.');
    EXPECT_EQ(FloatToStr(24.5), "24.5");
}

TEST(FloatToStr, EveryTemperatureStepRoundTrips)
{
    // Logger temperatures are multiples of 1/16 degree.
    for (int raw = -2048; raw < 2048; ++raw) {
        const double t = raw / 16.0;
        std::string s;
        AppendFloatToStr(s, t, ',');
        ASSERT_EQ(StrToFloat(s, ','), t) << s;
    }
}

TEST(FloatToStr, AgreesWithFifteenDigitRounding)
{
    // Values with few decimals take a short cut; the text must still be the 15-digit
    // rounding of the value, for them and for their neighbours that have no short form.
    for (double base : {0.0001, 0.0625, 1.1, 24.0625, 100.01, 12345.6789, 99999999999.9999}) {
        for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e300), base / 7}) {
            const std::string s = FloatToStr(v, '.');
            EXPECT_EQ(std::stod(s), std::stod(fmt::format("{:.15g}", v))) << v << " -> " << s;
        }
    }
}

TEST(FormatFixed, DecimalsAndTies)
{
    struct Case {
        double v;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {24.75, 1, "24.8"},    {24.25, 1, "24.3"},  {-24.25, 1, "-24.3"}, {0.125, 2, "0.13"},
        {24.0625, 3, "24.063"}, {2.675, 2, "2.67"}, // 2.675 is stored a little below
        {9.95, 1, "9.9"},       {9.96, 1, "10.0"},  {99.95, 1, "100.0"},  {0.5, 0, "1"},
        {1.5, 0, "2"},          {2.5, 0, "3"},      {-0.04, 1, "0.0"},    {-0.0, 2, "0.00"},
        {-0.05, 1, "-0.1"},     {1234.5678, 2, "1234.57"}, {25.0, 3, "25.000"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.v, c.decimals, '.'), c.expected) << c.v;
    EXPECT_EQ(FormatFixed(24.25, 1, ','), "24,3");
    std::string out = "T1=";
    AppendFloat(out, 21.5, 1, ',');
    EXPECT_EQ(out, "T1=21,5");
    EXPECT_EQ(FormatFixed(std::nan(""), 1, '.'), "NAN");

    // Away from exact ties the result is the correctly rounded value, as printf gives it.
    for (double v : {0.001, 0.0149, 0.0151, 3.14159, 2.675, 1.005, 123456.789, 4294967.5,
                     9999999.99, 1e12 / 3}) {
        for (int d : {0, 1, 2, 3, 6}) {
            const std::string positive = fmt::format("{:.{}f}", v, d);
            EXPECT_EQ(FormatFixed(v, d, '.'), positive) << v << ' ' << d;
            const bool zero = positive.find_first_not_of("0.") == std::string::npos;
            EXPECT_EQ(FormatFixed(-v, d, '.'), zero ? positive : "-" + positive) << v << ' ' << d;
        }
    }
}

TEST(FormatFloat, Patterns)
{
    struct Case {
        const char* pattern;
        double v;
        const char* expected;
    };
    const Case cases[] = {
        {"0.00", 3.14159, "3.14"},   {"0.00", 3.0, "3.00"},     {"0.0", 0.25, "0.3"},
        {"#0.000", 0.5, "0.500"},    {"#.###", 0.5, ".5"},      {"0.##", 1.0, "1"},
        {"0.##", 1.5, "1.5"},        {"000", 7.0, "007"},       {"#", 0.0, ""},
        {"#,##0.00", 1234567.891, "1,234,567.89"},               {"0.00", -3.14159, "-3.14"},
        {"0.00;(0.00)", -3.14159, "(3.14)"},                    {"0.0;-0.0;'zero'", 0.0, "zero"},
        {"0.0;-0.0;'zero'", 0.01, "zero"},                      {"0.0 'm'", 2.0, "2.0 m"},
        {"\"v=\"0.0", 2.0, "v=2.0"},                             {"00.0", 123.45, "123.5"},
        {"0", -0.4, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v, '.'), c.expected) << c.pattern << ' ' << c.v;
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, ','), "1,234,50");
}

TEST(StrToFloat, Accepted)
{
    struct Case {
        const char* text;
        char sep;
        double expected;
    };
    const Case cases[] = {
        {"24.75", '.', 24.75}, {"24,75", ',', 24.75}, {"-0.0625", '.', -0.0625},
        {"+3", '.', 3.0},      {"  12.5  ", '.', 12.5}, {".5", '.', 0.5},
        {"5.", '.', 5.0},      {"1E5", '.', 1e5},     {"1,5e-3", ',', 1.5e-3},
        {"0", '.', 0.0},       {"1e-400", '.', 0.0},
    };
    for (const auto& c : cases) {
        double v = -7;
        EXPECT_TRUE(TryStrToFloat(c.text, v, c.sep)) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(StrToFloat, Rejected)
{
    struct Case {
        const char* text;
        char sep;
    };
    const Case cases[] = {
        {"", '.'},      {" ", '.'},        {"24,75", '.'}, {"24.75", ','}, {"1,234.5", '.'},
        {"abc", '.'},   {"1e", '.'},       {"--1", '.'},   {"+-1", '.'},   {"inf", '.'},
        {"nan", '.'},   {"1e400", '.'},    {"1.2.3", '.'}, {"12 3", '.'},  {"0x10", '.'},
        {".", '.'},     {"-", '.'},
    };
    for (const auto& c : cases) {
        double v = -7;
        EXPECT_FALSE(TryStrToFloat(c.text, v, c.sep)) << c.text;
        EXPECT_EQ(v, -7) << c.text;
        EXPECT_THROW(StrToFloat(c.text, c.sep), EConvertError) << c.text;
    }
    try {
        StrToFloat("x1", '.');
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
    }
}

TEST(StrToInt, Rules)
{
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"-123", true, -123},
        {"+7", true, 7},
        {"  42", true, 42},
        {"$1F", true, 31},
        {"$ff", true, 255},
        {"0x10", true, 16},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"12a", false, 0},
        {"$G", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = -7;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
        EXPECT_EQ(StrToIntDef(c.text, -9), c.ok ? c.value : -9) << c.text;
        if (!c.ok) {
            EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
        }
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_EQ(StrToInt64Def("x", 5), 5);
}

TEST(IntToHex, Digits)
{
    EXPECT_EQ(IntToHex(255, 2), "FF");
    EXPECT_EQ(IntToHex(10, 6), "00000A");
    EXPECT_EQ(IntToHex(0x1234, 2), "1234");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(std::uint32_t{0xD1}, 2), "D1");
    EXPECT_EQ(IntToHex(std::uint64_t{0}, 0), "0");
}

TEST(AppendInt, Values)
{
    std::string s;
    AppendInt(s, 0);
    s += ';';
    AppendInt(s, -1520);
    s += ';';
    AppendInt(s, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(s, "0;-1520;-9223372036854775808");
}

} // namespace
} // namespace quern
