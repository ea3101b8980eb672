// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/fault_plan.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace quern::sim {
namespace {

std::vector<Fault> Draw(FaultPlan& plan, int reads, bool raw, bool nearDate, std::uint32_t pointer = 0x100) {
  std::vector<Fault> out;
  for (int i = 0; i < reads; ++i) out.push_back(plan.Next(pointer, raw, nearDate));
  return out;
}

TEST(FaultPlan, SameSeedSameFaultsAndOnlyDetectableOnes) {
  const FaultSettings settings{true, 11, 8, {}};
  FaultPlan a(settings), b(settings);
  const std::vector<Fault> raw = Draw(a, 4000, true, false);
  EXPECT_EQ(raw, Draw(b, 4000, true, false));

  std::map<Fault, int> seen;
  for (const Fault f : raw) ++seen[f];
  for (const Fault f : {Fault::PointerSlip, Fault::NoReply, Fault::CutReply, Fault::LeadTimeOut, Fault::Repeat,
                        Fault::NoLead}) {
    EXPECT_GT(seen[f], 0) << FaultName(f);
  }
  EXPECT_EQ(seen[Fault::AdapterFault], 0);  // only on a read from address 0
  // About one read in eight, never two in a row.
  EXPECT_NEAR(4000 - seen[Fault::None], 4000 / 8, 4000 / 16);
  for (std::size_t i = 1; i < raw.size(); ++i) EXPECT_FALSE(raw[i] != Fault::None && raw[i - 1] != Fault::None);

  // Single decoded records and reads across a date record get only faults after
  // which a plain repeat of the read is right.
  FaultPlan c(settings);
  for (const Fault f : Draw(c, 2000, false, true)) {
    EXPECT_TRUE(f == Fault::None || f == Fault::NoReply || f == Fault::LeadTimeOut || f == Fault::Repeat ||
                f == Fault::NoLead)
        << FaultName(f);
  }
  FaultPlan d(settings);
  for (const Fault f : Draw(d, 2000, true, true)) EXPECT_NE(f, Fault::PointerSlip);
}

TEST(FaultPlan, AdapterFaultOnceOnTheSecondReadFromZero) {
  FaultPlan plan(FaultSettings{true, 11, 1000000, {}});
  EXPECT_EQ(plan.Next(0, true, false), Fault::None);          // capacity read
  EXPECT_EQ(plan.Next(0, true, false), Fault::AdapterFault);  // the download's first block
  for (const Fault f : Draw(plan, 50, true, false, 0)) EXPECT_NE(f, Fault::AdapterFault);
  FaultPlan off(FaultSettings{});
  for (const Fault f : Draw(off, 100, true, false, 0)) EXPECT_EQ(f, Fault::None);
}

}  // namespace
}  // namespace quern::sim
