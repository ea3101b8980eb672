// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "analysis/viewer_layout.h"

namespace quern {
namespace {

TEST(ViewerLayout, ColumnsByDeviceKindCalibrationAndStatistics) {
  using C = TRowColumn;
  struct Case {
    TDeviceType kind;
    bool calibPlus, statistics;
    std::vector<C> hidden;
  };
  const std::vector<Case> cases = {
      {dQuern4, false, false, {C::volPlus, C::mT1, C::mT2, C::mT3, C::mHum}},
      {dQuern3, true, false, {C::vol, C::mT1, C::mT2, C::mT3, C::mHum}},
      {dQuern4, false, true, {C::volPlus}},
      {dAD, false, true, {C::t2, C::t3, C::volPlus, C::mT2, C::mT3}},
      {dTermoChron, false, true, {C::t2, C::t3, C::vol, C::volPlus, C::mT2, C::mT3, C::mHum}},
      {d97, true, false, {C::t2, C::t3, C::vol, C::volPlus, C::mT1, C::mT2, C::mT3, C::mHum}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DeviceTypeName(c.kind).data());
    const auto visible = VisibleColumns(c.kind, c.calibPlus, c.statistics);
    for (int col = 0; col < kRowColumnCount; ++col) {
      const bool hidden = std::count(c.hidden.begin(), c.hidden.end(), static_cast<C>(col)) == 1;
      EXPECT_EQ(visible[static_cast<std::size_t>(col)], !hidden) << kRowColumnHeaders[static_cast<std::size_t>(col)];
    }
  }
}

// The table shows no value where the file holds a placeholder or a value no sensor gives.
TEST(ViewerLayout, PlaceholderCellsAreEmpty) {
  RRowNode varnek;
  varnek.kind = dVarnek;
  varnek.t1 = varnek.t2 = varnek.t3 = -100;
  varnek.hum = 1603;
  RRowNode thermo;
  thermo.kind = dTermoChron;
  thermo.t1 = 21.5;
  thermo.t2 = -200;
  thermo.hum = -200;
  RRowNode damaged;
  damaged.kind = dQuern4;
  damaged.t1 = 1e308;
  damaged.mT1 = -1000;  // a window average without measurements
  damaged.t2 = 4.25;
  EXPECT_EQ(RowCellText(varnek, TRowColumn::t1, "", false), "");
  EXPECT_EQ(RowCellText(varnek, TRowColumn::t3, "", false), "");
  EXPECT_EQ(RowCellText(varnek, TRowColumn::hum, "", false), "1603");
  EXPECT_EQ(RowCellText(thermo, TRowColumn::t1, "", false), "21.500");
  EXPECT_EQ(RowCellText(thermo, TRowColumn::t2, "", false), "");
  EXPECT_EQ(RowCellText(thermo, TRowColumn::hum, "", false), "");
  EXPECT_EQ(RowCellText(damaged, TRowColumn::t1, "", false), "");
  EXPECT_EQ(RowCellText(damaged, TRowColumn::mT1, "", false), "");
  EXPECT_EQ(RowCellText(damaged, TRowColumn::t2, "", false), "4.250");
}

TEST(ViewerLayout, CellTextsAndFrames) {
  RRowNode r;
  r.vol = -1.0;
  r.volPlus = 0.0005;
  r.mHum = 0.002;
  r.t1 = 21.5;
  r.gtm = 4;
  EXPECT_EQ(RowCellText(r, TRowColumn::vol, "", false), "");
  EXPECT_EQ(RowCellText(r, TRowColumn::volPlus, "", false), "");
  EXPECT_EQ(RowCellText(r, TRowColumn::mHum, "", false), "0.0");
  EXPECT_EQ(RowCellText(r, TRowColumn::t1, "", false), "21.500");
  EXPECT_EQ(RowCellText(r, TRowColumn::gtm, "", false), "4");
  EXPECT_EQ(DateTimeFrame(0), TCellFrame::red);
  EXPECT_EQ(DateTimeFrame(EncodeDate(2002, 12, 31)), TCellFrame::fuchsia);
  EXPECT_EQ(DateTimeFrame(EncodeDate(2003, 1, 1)), TCellFrame::none);
}

TEST(ViewerLayout, ShakeAndGapPoints) {
  TMereni m;
  m.mvs = 1;
  m.timeDelta = 20.0 / 1440;
  EXPECT_TRUE(HasShakePoint(m));
  EXPECT_TRUE(HasGapPoint(m));
  m.timeDelta = 16.0 / 1440;
  EXPECT_FALSE(HasGapPoint(m));
}

}  // namespace
}  // namespace quern
