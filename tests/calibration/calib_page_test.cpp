// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/calib_page.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "calibration/export_rows.h"
#include "model/decimal.h"
#include "model/errors.h"

namespace quern {
namespace {

class CalibPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          (std::string("quern_page_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    dmd = std::make_unique<Tdmd>(dir);
    page = std::make_unique<TCalibPage>(calib, *dmd);
    page->LoadProfiles(dir, "");  // no calib.txt there: the built-in profiles
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static TRowStore Rows(std::initializer_list<std::int32_t> counts) {
    TRowStore rows;
    for (std::int32_t c : counts) {
      RRowNode r;
      r.hum = c;
      rows.push_back(r);
    }
    return rows;
  }

  std::filesystem::path dir;
  TCalib calib;
  std::unique_ptr<Tdmd> dmd;
  std::unique_ptr<TCalibPage> page;
};

TEST_F(CalibPageTest, SandProfileRecalibratesRows) {
  const auto entries = page->FillProfiles();
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[8].name, "'Sand'");
  EXPECT_EQ(entries[8].id, 9);

  const TApplyResult r = page->ApplyProfile(9, TApplyTrigger::Button, "50", "3635", dQuern4, 3);
  EXPECT_TRUE(r.recalibrate);
  EXPECT_FALSE(r.cannotCalibrate);
  EXPECT_EQ(r.view.textA, "-3E-9");
  EXPECT_EQ(r.view.textB, "0.000161192");
  EXPECT_EQ(r.view.sand, 100.0);
  EXPECT_EQ(calib.PName, "'Sand'");
  EXPECT_NEAR(calib.x1, 53039.63, 0.01);

  auto rows = Rows({1000, 49, 2000});
  const TRecalibrateResult res = page->Recalibrate(rows, "94000001");
  EXPECT_NEAR(rows[0].vol, 4.8235495, 1e-9);
  EXPECT_NEAR(rows[0].volPlus, 16.60, 0.005);
  EXPECT_EQ(rows[1].vol, 0.0);
  EXPECT_NEAR(rows[2].vol, 20.0427495, 1e-9);
  EXPECT_EQ(res.minTick, 49);
  EXPECT_EQ(res.maxTick, 2000);
  EXPECT_FALSE(res.cancelled);
}

TEST_F(CalibPageTest, ApplyOutcomes) {
  struct Case {
    TApplyTrigger trigger;
    TDeviceType kind;
    std::size_t rows;
    bool recalibrate, cannot;
  };
  const Case cases[] = {
      {TApplyTrigger::None, dQuern4, 5, false, false},      // showing the page
      {TApplyTrigger::Selector, dQuern3, 5, true, false},
      {TApplyTrigger::Button, dTermoChron, 5, false, true},
      {TApplyTrigger::Button, dTermoChron, 0, true, false},  // nothing to refuse
  };
  for (const Case& c : cases) {
    const TApplyResult r = page->ApplyProfile(7, c.trigger, "50", "3635", c.kind, c.rows);
    EXPECT_EQ(r.recalibrate, c.recalibrate);
    EXPECT_EQ(r.cannotCalibrate, c.cannot);
    EXPECT_NEAR(calib.x1, 770.95, 0.01);  // Silt loam
  }
}

TEST_F(CalibPageTest, FailuresChangeNothing) {
  page->ApplyProfile(9, TApplyTrigger::None, "60", "3635", dQuern4, 0);
  struct Case {
    std::int32_t id;
    const char* minRaw;
    const char* message;  // empty: any conversion message
  };
  for (const Case& c : {Case{42, "50", "idx: 42 not found"}, Case{7, "5x", ""}}) {
    try {
      page->ApplyProfile(c.id, TApplyTrigger::Button, c.minRaw, "3635", dQuern4, 0);
      ADD_FAILURE() << c.id;
    } catch (const EConvertError& e) {
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    EXPECT_EQ(calib.PName, "'Sand'");
    EXPECT_EQ(calib.AIR_CNT, 60.0);
  }
}

TEST_F(CalibPageTest, HeadingOnlyProfileFileGivesNoEntries) {
  std::ofstream(dir / "calib.txt") << "id;name;par_a;par_b;par_c;dens_q;perc_clay;perc_silt;perc_salt;zero\r\n";
  page->LoadProfiles(dir, "");
  EXPECT_TRUE(page->FillProfiles().empty());
  EXPECT_THROW(page->ApplyProfile(1, TApplyTrigger::None, "50", "3635", dQuern4, 0), EConvertError);
  page->LoadProfiles(dir, "set");  // a set CalibDB means the built-in profiles
  EXPECT_EQ(page->FillProfiles().size(), 9u);
}

TEST_F(CalibPageTest, RecalibrateCanStop) {
  page->ApplyProfile(9, TApplyTrigger::Button, "50", "3635", dQuern4, 0);
  auto rows = Rows({1000, 1000, 1000});
  const auto res = page->Recalibrate(rows, "1", [](std::size_t pos, std::size_t max) {
    EXPECT_EQ(max, 2u);
    return pos < 1;
  });
  EXPECT_TRUE(res.cancelled);
  EXPECT_GT(rows[1].vol, 0.0);
  EXPECT_EQ(rows[2].vol, -1.0);  // untouched
}

struct SeparatorGuard {
  char saved = DecimalSeparator();
  ~SeparatorGuard() { SetDecimalSeparator(saved); }
};

TEST_F(CalibPageTest, ExportRowsLineFormats) {
  RRowNode avg;
  avg.datetime = EncodeDateTime(2024, 5, 17, 0, 30, 0, 10);
  avg.t1 = 21.5;
  avg.t2 = 20;
  avg.t3 = -1.25;
  avg.hum = 1002;
  avg.mT1 = 21.46;
  avg.mT2 = 20;
  avg.mT3 = -1.3;
  avg.mHum = 1001.5;
  RRowNode meas = avg;
  meas.vol = 4.8235;
  meas.volPlus = 16.6049;

  struct Case {
    TRowExportFormat format;
    char sep;
    const char* text;
  };
  const Case cases[] = {
      {{true, false, "yyyy.mm.dd hh:nn:ss"}, '.',
       "0;2024.05.17 00:30:00;21.5;20;-1.25;1002;21.46;20;-1.3;1001.5;0\r\n"
       "1;2024.05.17 00:30:00;21.5;20;-1.25;1002;21.46;20;-1.3;1001.5;0\r\n"},
      {{false, false, "yyyy.mm.dd hh:nn"}, ',',
       "0;2024.05.17 00:30;21,5;20;-1,25;1002;4,8;0\r\n1;2024.05.17 00:30;21,5;20;-1,25;1002;4,8;0\r\n"},
      {{false, true, "yyyy.mm.dd hh:nn"}, '.',
       "0;2024.05.17 00:30;21.5;20;-1.25;1002;16.6;0\r\n1;2024.05.17 00:30;21.5;20;-1.25;1002;16.6;0\r\n"},
  };
  for (const Case& c : cases) {
    SeparatorGuard guard;
    SetDecimalSeparator(c.sep);
    const auto& row = c.format.IsAverage ? avg : meas;
    const auto file = dir / "out.csv";
    std::ofstream(file) << "old content that must go";
    EXPECT_EQ(ExportRows(file, {row, row}, c.format), 2u);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), c.text);
  }
}

TEST_F(CalibPageTest, AveragesFileGetsAFreeAvgName) {
  dmd->SetSaveFolder(dir.string());
  dmd->SetSerial(94000001);
  const auto first = SaveAvgMeasure(*dmd, {RRowNode{}}, TRowExportFormat{true, false, "yyyy.mm.dd hh:nn"});
  const auto second = SaveAvgMeasure(*dmd, {RRowNode{}}, TRowExportFormat{true, false, "yyyy.mm.dd hh:nn"});
  EXPECT_EQ(first.filename().string().rfind("avg_94000001_", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::exists(second));
}

}  // namespace
}  // namespace quern
