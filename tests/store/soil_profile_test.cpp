// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/soil_profile.h"

#include <gtest/gtest.h>

#include "model/errors.h"

namespace quern {
namespace {

const std::filesystem::path kData = std::filesystem::path(QUERN_TEST_DATA) / "store";

TEST(SoilProfile, BuiltInRows) {
  const auto& rows = BuiltInSoilProfiles();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].name, "'Default'");
  EXPECT_DOUBLE_EQ(rows[0].par_a, -1.34e-08);
  EXPECT_EQ(rows[8].id, 9);
  EXPECT_EQ(rows[8].name, "'Sand'");
  EXPECT_DOUBLE_EQ(rows[8].perc_salt, 100.0);
}

TEST(SoilProfile, FileRowsWithShortLinesSkipped) {
  TSandaTable table;
  LoadSoilTable(kData / "soil.csv", table);
  ASSERT_EQ(table.RecordCount(), 2u);
  EXPECT_EQ(table[0].id, 11);
  EXPECT_EQ(table[0].name, "Clay test");
  EXPECT_DOUBLE_EQ(table[0].par_a, -1.5e-08);
  EXPECT_DOUBLE_EQ(table[0].perc_clay, 40);
  EXPECT_EQ(table[1].id, 12);
  EXPECT_EQ(table[1].name.size(), 30u);  // the name field holds 30 characters
  EXPECT_DOUBLE_EQ(table[1].par_b, 0.0002);
  EXPECT_DOUBLE_EQ(table[1].zero, 0.5);
}

TEST(SoilProfile, BadNumberIsAConversionError) {
  TSandaTable table;
  EXPECT_THROW(LoadSoilTable(kData / "soil_bad.csv", table), EConvertError);
}

}  // namespace
}  // namespace quern
