// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/calib.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/zero_crossing.h"
#include "model/errors.h"

namespace quern {
namespace {

constexpr double kSandA = -3e-09, kSandB = 0.000161192, kSandC = -0.109956505;

TEST(ZeroCrossing, PicksTheRootInTheCountRange) {
  struct Case {
    const char* what;
    double a, b, c;
    std::optional<double> root;
    double tol;
  };
  const Case cases[] = {
      {"Sand: both roots positive, the larger", kSandA, kSandB, kSandC, 53039.63, 0.01},
      {"Silt loam: r1 positive, r2 negative", 1.7e-08, 0.000118119, -0.101168511, 770.95, 0.01},
      {"r1 negative, r2 beyond 4000: r1", -1, 4900, 500000, -100, 1e-9},
      {"r1 negative, r2 within range: r2", -1, 2900, 300000, 3000, 1e-9},
      {"both negative: the larger", 1, 15, 50, -5, 1e-9},
      {"linear: its single root", 0, 0.0002, -0.1, 500, 1e-9},
      {"negative discriminant: no zero", 1e-8, 0, 1, std::nullopt, 0},
      {"constant: no zero", 0, 0, 1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<double> r = ZeroCrossing(c.a, c.b, c.c);
    ASSERT_EQ(r.has_value(), c.root.has_value()) << c.what;
    if (r) {
      EXPECT_NEAR(*r, *c.root, c.tol) << c.what;
    }
  }
}

TEST(TCalib, VolumeOfCountsWithSandProfile) {
  struct Case {
    std::int32_t hum;
    double vol;      // v_full as a fraction
    double polyVal;  // v_ntc_i
  };
  const Case cases[] = {
      {1000, 0.048235495, 0.048235495},
      {2000, 0.200427495, 0.200427495},
      {50, 0.0, -0.101904405},   // at AIR_CNT the polynomial is negative: volume 0
      {0x10000 + 1000, 0.048235495, 0.048235495},  // only the low 16 bits count
  };
  TCalib cal;
  for (const Case& c : cases) {
    TMereni m;
    m.hum = c.hum;
    cal.conv_mereni(m);
    EXPECT_NEAR(m.v_full, c.vol, 1e-12) << c.hum;
    EXPECT_NEAR(m.v_ntc_i, c.polyVal, 1e-9) << c.hum;
    EXPECT_EQ(m.v_ctc_h, 0.0);
  }
}

TEST(TCalib, BelowAirCountIsZeroAndKeepsThePolynomialValue) {
  TCalib cal;
  TMereni m;
  m.hum = 1000;
  cal.conv_mereni(m);
  m.hum = 49;
  cal.conv_mereni(m);
  EXPECT_EQ(m.v_full, 0.0);
  EXPECT_EQ(m.v_full_plus, 0.0);
  EXPECT_NEAR(m.v_ntc_i, 0.048235495, 1e-12);
}

TEST(TCalib, ShiftedZeroVolume) {
  TCalib cal;
  cal.x1 = *ZeroCrossing(cal.A, cal.B, cal.C);
  TMereni m;
  m.hum = 1000;
  cal.conv_mereni(m);
  EXPECT_NEAR(m.v_full_plus * 100, 16.60, 0.005);

  // Without a shift (x1 = AIR_CNT) vol+ equals the polynomial, negative values kept.
  cal.x1 = cal.AIR_CNT;
  m.hum = 60;
  cal.conv_mereni(m);
  EXPECT_EQ(m.v_full, 0.0);
  EXPECT_NEAR(m.v_full_plus, kSandA * 3600 + kSandB * 60 + kSandC, 1e-15);
  EXPECT_LT(m.v_full_plus, 0.0);
}

TEST(TCalib, WorkingLineTakesSerialDateAndTemperatures) {
  TCalib cal;
  TMereni m;
  m.serial = "94000017";
  m.dateTime = 45000.5;
  m.t1 = 1.5;
  m.t2 = 2.5;
  m.t3 = 3.5;
  m.hum = 777;
  cal.conv_mereni(m);
  EXPECT_EQ(cal.fRec.Ser, 94000017);
  EXPECT_EQ(cal.fRec.Date, 45000.5);
  EXPECT_EQ(cal.fRec.T3, 3.5);
  EXPECT_EQ(cal.fRec.Per, 777);
  m.serial = "KVR-x";
  cal.conv_mereni(m);
  EXPECT_EQ(cal.fRec.Ser, 0);
}

TEST(TCalib, VolPtcAndDrawPoly) {
  TCalib cal;
  EXPECT_NEAR(cal.vol_ptc(1000), 0.048235495 + 10 * kSandB, 1e-12);
  EXPECT_EQ(cal.fRec.V_NTC_I, cal.vol_ptc(1000));

  std::vector<TPoly> points;
  cal.OnPolyTest = [&](const TPoly& p) { points.push_back(p); };
  cal.draw_poly(999, 1001);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].Tick, 1000);
  EXPECT_NEAR(points[1].PolyRes, 0.048235495, 1e-12);
  EXPECT_EQ(points[1].Troj, 1.0);
  points.clear();
  cal.draw_poly(7, 5);
  EXPECT_TRUE(points.empty());
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("quern_calib_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path Write(const char* name, const char* text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  std::filesystem::path dir;
};

using LoadCsv = TempDir;

TEST_F(LoadCsv, ReadsLinesAndComputesVolumes) {
  const auto file = Write("cal.csv",
                          "heading without separator\r\n"
                          "94000001;17.05.2024 12:15;3;20.5;21;22.25;1000\r\n"
                          "94000001;18.05.2024 06:30:15;3;19;18;17;49\r\n");
  TCalib cal;
  cal.loadCsv(file);
  ASSERT_EQ(cal.ktb.RecordCount(), 2u);
  const RLine& a = cal.ktb[0].line;
  EXPECT_EQ(a.Ser, 94000001);
  EXPECT_EQ(a.Date, EncodeDateTime(2024, 5, 17, 12, 15, 0, 0));
  EXPECT_EQ(a.Typ, 3);
  EXPECT_EQ(a.T3, 22.25);
  EXPECT_NEAR(a.V_FULL_J, 0.048235495, 1e-12);
  const RLine& b = cal.ktb[1].line;
  EXPECT_EQ(b.Date, EncodeDateTime(2024, 5, 18, 6, 30, 15, 0));
  EXPECT_EQ(b.V_FULL_J, 0.0);
}

TEST_F(LoadCsv, BadFieldNamesTheLine) {
  const auto file = Write("bad.csv", "1;17.05.2024 12:15;3;20;21;22;1000\r\n1;17.05.2024 12:30;3;x;21;22;1000\r\n");
  TCalib cal;
  try {
    cal.loadCsv(file);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(cal.ktb.RecordCount(), 1u);
  EXPECT_ANY_THROW(cal.loadCsv(dir / "missing.csv"));
}

}  // namespace
}  // namespace quern
