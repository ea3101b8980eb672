// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/firmware_file.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "model/errors.h"
#include "model/program_file.h"

namespace quern {
namespace {

struct FirmwareLineCase {
    const char* line;
    bool result;
    int hw, fw, sub;
    const char* remark;
};

class DecodeFirmwareLineCases : public testing::TestWithParam<FirmwareLineCase> {};

TEST_P(DecodeFirmwareLineCases, Decodes) {
    const FirmwareLineCase& c = GetParam();
    RFirmware f;
    f.Hw = 77;
    f.Poznamka = "old";
    DecodeFirmwareLine(c.line, f);
    EXPECT_EQ(f.Result, c.result);
    EXPECT_EQ(f.Hw, c.hw);
    EXPECT_EQ(f.Fw, c.fw);
    EXPECT_EQ(f.Sub, c.sub);
    EXPECT_EQ(f.Poznamka, c.remark);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DecodeFirmwareLineCases,
    testing::Values(FirmwareLineCase{":TUP*02.04.31;new sensors", true, 2, 4, 31, "new sensors"},
                    FirmwareLineCase{"TUP*02-04-31", true, 2, 4, 31, ""},
                    // A missing number counts 0 and fails the read.
                    FirmwareLineCase{"TUP*02.xx.31;r", false, 2, 0, 31, "r"},
                    // No "TUP": nothing changes.
                    FirmwareLineCase{"*02.04.31;r", false, 77, 0, 0, "old"}));

TEST(DecodeFirmwareLine, NegativeNumberIsARangeError) {
    RFirmware f;
    EXPECT_THROW(DecodeFirmwareLine("TUP*-1.04.31", f), ERangeError);
}

class FirmwareFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quern_fw_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "fw");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void Write(const std::string& rel, const std::string& content) {
        std::ofstream(dir_ / rel, std::ios::binary) << content;
    }
    std::filesystem::path dir_;
};

TEST_F(FirmwareFileTest, ReadsFirstLineOfRelativeWindowsName) {
    Write("fw/KVR.txt", "TUP*03.05.07;remark\r\n:1000000\r\n");
    RFirmware f;
    ReadFirmwareFile("fw\\KVR.txt", f, dir_.string());
    EXPECT_TRUE(f.Result);
    EXPECT_EQ(f.Hw, 3);
    EXPECT_EQ(f.Fw, 5);
    EXPECT_EQ(f.Sub, 7);
    EXPECT_EQ(f.Poznamka, "remark");
}

TEST_F(FirmwareFileTest, EmptyFileLeavesRecordAndMissingFileIsAnError) {
    Write("fw/empty.txt", "");
    RFirmware f;
    f.Fw = 9;
    ReadFirmwareFile("fw/empty.txt", f, dir_.string());
    EXPECT_EQ(f.Fw, 9);
    try {
        ReadFirmwareFile("fw/none.txt", f, dir_.string());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File path: " + (dir_ / "fw/none.txt").string() + " doesnt exists");
    }
}

TEST_F(FirmwareFileTest, IfAnyClearsVersionOrReplacesRecord) {
    RFirmware f;
    f.Fw = 1;
    f.jxaFw = 2;
    f.Serial = "s";
    f.Poznamka = "kept";
    ReadFirmwareFileIfAny((dir_ / "fw/none.txt").string(), f, dir_.string());
    EXPECT_EQ(f.Fw, 0);
    EXPECT_EQ(f.jxaFw, 0);
    EXPECT_TRUE(f.Serial.empty());
    EXPECT_EQ(f.Poznamka, "kept");

    Write("fw/KVR3.txt", "TUP*01.02.03\n");
    f.DeviceName = "gone";
    ReadFirmwareFileIfAny((dir_ / "fw/KVR3.txt").string(), f, dir_.string());
    EXPECT_EQ(f.Sub, 3);
    EXPECT_TRUE(f.DeviceName.empty());
    EXPECT_TRUE(f.Poznamka.empty());
}

TEST_F(FirmwareFileTest, FindNearProgramLooksInProgramFolder) {
    Write("fw/KVR.txt", "x");
    std::string name = "fw\\KVR.txt";
    EXPECT_TRUE(FindNearProgram(name, dir_.string()));
    EXPECT_EQ(name, (dir_ / "fw/KVR.txt").string());
    std::string missing = "fw/none.txt";
    EXPECT_FALSE(FindNearProgram(missing, dir_.string()));
    EXPECT_EQ(missing, "fw/none.txt");
}

// A relative setting names the home folder's firmware ("fw" or "FW" on disk), never a
// file of the current directory.
TEST_F(FirmwareFileTest, SettingNamesTheHomeFoldersFile) {
    const std::filesystem::path home = dir_ / "home";
    const std::filesystem::path cwd = dir_ / "cwd";
    std::filesystem::create_directories(home / "FW");
    std::filesystem::create_directories(cwd / "fw");
    Write("home/FW/KVR.txt", "TUP*52.01.40;home\r\n");
    Write("cwd/fw/KVR3.txt", "TUP*52.01.30;cwd\r\n");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    RFirmware kvr, kvr3;
    ReadFirmwareFileIfAny("fw\\KVR.txt", kvr, home.string());
    kvr3.Fw = 7;
    ReadFirmwareFileIfAny("fw/KVR3.txt", kvr3, home.string());
    std::filesystem::current_path(before);
    EXPECT_EQ(kvr.Sub, 40);
    EXPECT_EQ(kvr.Poznamka, "home");
    EXPECT_EQ(kvr3.Fw, 0);  // not the current directory's file
}

// The firmware folder is "fw" or "FW" on disk, whatever the setting writes.
TEST_F(FirmwareFileTest, FirmwarePathMatchesTheFolderWithoutCase) {
    const struct {
        const char* folder;  // as it lies in the home folder
        const char* setting;
        const char* found;   // relative to the home folder
    } cases[] = {
        {"fw", "FW\\quern.tau", "fw/quern.tau"},
        {"fw", "fw/QUERN.TAU", "fw/quern.tau"},
        {"FW", "fw/quern.tau", "FW/quern.tau"},
        {"FW", "fw\\KVR.txt", "FW/KVR.txt"},
        {"Fw", "fw/KVR.txt", "Fw/KVR.txt"},
        {"fw", "FW\\other.tau", "fw/other.tau"},  // missing: the name as written
        {"fw", "NONE\\x.txt", "NONE/x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.setting);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / c.folder);
        Write(std::string(c.folder) + "/quern.tau", "x");
        Write(std::string(c.folder) + "/KVR.txt", "x");
        EXPECT_EQ(FirmwarePath(dir_, c.setting), dir_ / c.found);
    }
    EXPECT_EQ(FirmwarePath(dir_, (dir_ / "FW" / "quern.tau").string()), dir_ / "fw" / "quern.tau");
}

}  // namespace
}  // namespace quern
