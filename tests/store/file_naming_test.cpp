// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/file_naming.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace quern {
namespace {

const TLocalStamp kMay17{2024, 5, 17, 9, 5, 7};

struct MaskCase {
  const char* mask;
  const char* kind;
  const char* serial;
  int counter;
  const char* expected;
};

class ApplyFileMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ApplyFileMaskTest, GivesName) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(ApplyFileMask(c.mask, c.kind, c.serial, c.counter, kMay17), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ApplyFileMaskTest,
    ::testing::Values(
        MaskCase{"%TYP%_%SERIAL%_%DATE%_%ID%", "data", "92170001", 0, "data_92170001_2024_05_17_0"},
        MaskCase{"%TYP%_%SERIAL%_%DATE%_%ID%", "data", "92170001", 1, "data_92170001_2024_05_17_1"},
        MaskCase{"%TYP%_%SERIAL%_%DATE%_%ID%", "data", "0", 0, "data__2024_05_17_0"},
        MaskCase{"%TYP%_%SERIAL%_%DATE%_%ID%", "data", " 0 ", 0, "data__2024_05_17_0"},
        MaskCase{"%TYP%_%ID%_%DATE%_%TIME%", "TERMINAL", "", 3, "TERMINAL_3_2024_05_17_090507"},
        // %TYP% and %DATE% everywhere, the others once; case matters.
        MaskCase{"%TYP%-%TYP%_%DATE%%DATE%", "head", "1", 0, "head-head_2024_05_172024_05_17"},
        MaskCase{"%ID%_%ID%_%SERIAL%%SERIAL%_%TIME%%TIME%", "x", "7", 2, "2_%ID%_7%SERIAL%_090507%TIME%"},
        MaskCase{"%typ%_%id%", "data", "7", 0, "%typ%_%id%"},
        // Too short a result falls back to kind_serial_counter.
        MaskCase{"", "command", "92170001", 4, "command_92170001_4"},
        MaskCase{"%SERIAL%", "data", "0", 0, "data_0_0"}));

class FindFreeFileNameTest : public test::TempDir {};

TEST_F(FindFreeFileNameTest, CountsUpPastExistingFiles) {
  auto first = FindFreeFileName(dir, kDefaultFileMask, "data", "92170001", kMay17);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir / "data_92170001_2024_05_17_0.csv");
  Write(*first, "x");
  Write(dir / "data_92170001_2024_05_17_1.csv", "x");
  EXPECT_EQ(FindFreeFileName(dir, kDefaultFileMask, "data", "92170001", kMay17), dir / "data_92170001_2024_05_17_2.csv");
}

TEST_F(FindFreeFileNameTest, FixedNameEndsWhenTaken) {
  const char* mask = "%TYP%_%SERIAL%_%DATE%";
  EXPECT_EQ(FindFreeFileName(dir, mask, "data", "5", kMay17), dir / "data_5_2024_05_17.csv");
  Write(dir / "data_5_2024_05_17.csv", "keep");
  EXPECT_FALSE(FindFreeFileName(dir, mask, "data", "5", kMay17));
  EXPECT_EQ(Read(dir / "data_5_2024_05_17.csv"), "keep");
}

TEST_F(FindFreeFileNameTest, SearchIsBounded) {
  for (int i = 0; i < 3; ++i) Write(dir / ("data_" + std::to_string(i) + ".csv"), "x");
  EXPECT_FALSE(FindFreeFileName(dir, "%TYP%_%ID%", "data", "", kMay17, 3));
  EXPECT_EQ(FindFreeFileName(dir, "%TYP%_%ID%", "data", "", kMay17, 4), dir / "data_3.csv");
}

class ChooseFolderTest : public test::TempDir {};

TEST_F(ChooseFolderTest, LogFolderOnlyForLogKindsWhenItExists) {
  const auto save = dir / "save";
  const auto logs = dir / "logs";
  EXPECT_EQ(ChooseFolder(save, logs, "command"), save);  // does not exist yet
  std::filesystem::create_directories(logs);
  EXPECT_EQ(ChooseFolder(save, logs, "command"), logs);
  EXPECT_EQ(ChooseFolder(save, logs, "diagnostic"), logs);
  EXPECT_EQ(ChooseFolder(save, logs, "data"), save);
  EXPECT_EQ(ChooseFolder(save, logs, "mydata"), save);
  EXPECT_EQ(ChooseFolder(save, "", "command"), save);
}

}  // namespace
}  // namespace quern
