// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/row_store.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quern {
namespace {

// Bit by bit: -0 and NaN must come back as they went in.
void ExpectSame(const RRowNode& a, const RRowNode& b, std::size_t key) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  EXPECT_EQ(b.pkey, static_cast<std::int32_t>(key));
  EXPECT_EQ(a.hum, b.hum);
  EXPECT_EQ(a.gtm, b.gtm);
  EXPECT_EQ(a.kind, b.kind);
  for (const auto field : {&RRowNode::datetime, &RRowNode::t1, &RRowNode::t2, &RRowNode::t3, &RRowNode::vol,
                           &RRowNode::volPlus, &RRowNode::mT1, &RRowNode::mT2, &RRowNode::mT3, &RRowNode::mHum})
    EXPECT_EQ(bits(a.*field), bits(b.*field)) << "row " << key;
}

// Measurement rows, average rows and rows with odd values, mixed in every order: the
// columns that are kept only once a row needs them must not shift or lose a value.
TEST(TRowStore, EveryRowReadsBackAsItWasStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  RRowNode measurement;
  measurement.datetime = 45000.25;
  measurement.t1 = 21.46;
  measurement.t2 = -100.0;
  measurement.t3 = -0.0;
  measurement.hum = 1500;
  measurement.gtm = -4;
  measurement.kind = dQuern4;
  RRowNode average = measurement;
  average.vol = average.volPlus = -2.0;
  average.mT1 = -0.0;
  average.mT2 = 12.5;
  average.mT3 = nan;
  average.mHum = 401.3;
  RRowNode calibrated = measurement;
  calibrated.vol = 23.4;
  calibrated.volPlus = 25.1;
  RRowNode odd = measurement;
  odd.datetime = nan;
  odd.t1 = std::numeric_limits<double>::infinity();
  odd.vol = -0.0;  // not the default -1
  const std::vector<std::vector<RRowNode>> cases = {
      {measurement, measurement},
      {measurement, average, measurement},
      {average, measurement},
      {measurement, calibrated, average, odd, measurement},
      {odd},
  };
  for (const auto& rows : cases) {
    TRowStore store;
    for (const RRowNode& r : rows) store.push_back(r);
    ASSERT_EQ(store.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ExpectSame(rows[i], store[i], i);
  }
}

TEST(TRowStore, SetVolumesChangesOneRowOnly) {
  TRowStore store;
  for (int i = 0; i < 3; ++i) store.push_back(RRowNode{});
  store.SetVolumes(1, 12.5, 14.0);
  EXPECT_EQ(store[0].vol, -1.0);
  EXPECT_EQ(store[0].volPlus, -2.0);
  EXPECT_EQ(store[1].vol, 12.5);
  EXPECT_EQ(store[1].volPlus, 14.0);
  EXPECT_EQ(store[2].vol, -1.0);
  store.push_back(RRowNode{});
  EXPECT_EQ(store[3].vol, -1.0);
  store.clear();
  store.push_back(RRowNode{});
  EXPECT_EQ(store[0].vol, -1.0);
}

}  // namespace
}  // namespace quern
