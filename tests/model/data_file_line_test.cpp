// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/data_file_line.h"

#include <gtest/gtest.h>

#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"

namespace quern {
namespace {

TEST(DetectFieldSeparator, MoreCommasThanSemicolons) {
    EXPECT_EQ(DetectFieldSeparator("1;2,5;3"), ';');
    EXPECT_EQ(DetectFieldSeparator("1,2;3"), ';');
    EXPECT_EQ(DetectFieldSeparator("1,2,3;"), ',');
    EXPECT_EQ(DetectFieldSeparator(""), ';');
}

TEST(ParseDataFileLine, LineWithoutSerialColumn) {
    TMereni m;
    m.idx = 17;
    m.serial = "kept";
    const char sep = ParseDataFileLine("0;2024.05.17 12:15;4;25;24.75;24.5;1520;202;0;", m, false);
    EXPECT_EQ(sep, '.');
    EXPECT_EQ(m.idx, 17);
    EXPECT_EQ(m.serial, "kept");
    EXPECT_EQ(m.year, 2024);
    EXPECT_EQ(m.month, 5);
    EXPECT_EQ(m.day, 17);
    EXPECT_EQ(m.hh, 12);
    EXPECT_EQ(m.mm, 15);
    EXPECT_EQ(m.ss, 0);
    EXPECT_DOUBLE_EQ(m.dateTime, 45429.0 + 12.25 / 24);
    EXPECT_EQ(m.gtm, 4);
    EXPECT_EQ(m.t1, 25.0);
    EXPECT_EQ(m.t2, 24.75);
    EXPECT_EQ(m.t3, 24.5);
    EXPECT_EQ(m.hum, 1520);
    EXPECT_EQ(m.mvs, 202);
    EXPECT_EQ(m.ErFlag, 0);
}

TEST(ParseDataFileLine, SerialColumnCommaDecimalsAndErrorFlag) {
    SetDecimalSeparator('.');
    TMereni m;
    const char sep =
        ParseDataFileLine("3;94001234;2024.05.17 12:15:30;-8;25,5;-1,25;0;1520;202;33", m, true);
    EXPECT_EQ(sep, ',');
    EXPECT_EQ(DecimalSeparator(), '.') << "reading must not change how numbers are written";
    EXPECT_EQ(m.serial, "94001234");
    EXPECT_EQ(m.ss, 30);
    EXPECT_EQ(m.gtm, -8);
    EXPECT_EQ(m.t1, 25.5);
    EXPECT_EQ(m.t2, -1.25);
    EXPECT_EQ(m.t3, 0.0);
    EXPECT_EQ(m.ErFlag, 33);
}

TEST(ParseDataFileLine, CommaSeparatedFields) {
    TMereni m;
    ParseDataFileLine("0,2024.05.17 12:15,4,25.5,1,2,1520,202,1,", m, false);
    EXPECT_EQ(m.t1, 25.5);
    EXPECT_EQ(m.hum, 1520);
    EXPECT_EQ(m.ErFlag, 1);
}

TEST(ParseDataFileLine, BadFieldsGetDefaults) {
    TMereni m;
    m.ErFlag = 9;
    ParseDataFileLine("0;17/05/2024;x;NaN;;1.2.3;12a;;7", m, false);
    EXPECT_EQ(m.dateTime, 0.0);
    EXPECT_EQ(m.year, 1899);
    EXPECT_EQ(m.month, 12);
    EXPECT_EQ(m.day, 30);
    EXPECT_EQ(m.gtm, 0);
    EXPECT_EQ(m.t1, -100.0);
    EXPECT_EQ(m.t2, -100.0);
    EXPECT_EQ(m.t3, -100.0);
    EXPECT_EQ(m.hum, 0);
    EXPECT_EQ(m.mvs, 0);
    EXPECT_EQ(m.ErFlag, 0) << "nine fields: no error flag column";
}

TEST(ParseDataFileLine, ShortLinesAreSafe) {
    TMereni m;
    m.t1 = 5;
    ParseDataFileLine("just text", m, true);
    EXPECT_EQ(m.t1, 5) << "one field: nothing read";
    ParseDataFileLine("0;2024.05.17 12:15", m, true);
    EXPECT_EQ(m.serial, "2024.05.17 12:15");
    EXPECT_EQ(m.t1, -100.0);
    EXPECT_EQ(m.hum, 0);
}

TEST(ParseDataFileLine, ErrorFlagAboveAByteIsARangeError) {
    TMereni m;
    EXPECT_THROW(ParseDataFileLine("0;2024.05.17 12:15;4;25;24;24;1520;202;300;", m, false), ERangeError);
}

TEST(SplitFields, KeepsEmptyLastFieldUnlikeSplitText) {
    EXPECT_EQ(SplitFields("a;b;", ';'), (std::vector<std::string_view>{"a", "b", ""}));
    EXPECT_EQ(SplitFields("", ';'), (std::vector<std::string_view>{""}));
    EXPECT_EQ(SplitText("a;b;", ';'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitText(";a;;b", ';'), (std::vector<std::string>{"", "a", "", "b"}));
    EXPECT_EQ(SplitText(";a;;b", ';', false), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitText("", ';').empty());
}

}  // namespace
}  // namespace quern
