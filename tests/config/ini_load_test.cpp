// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "config/ini_file.h"
#include "config/ini_load.h"

namespace fs = std::filesystem;
using quern::EncodeDate;
using quern::config::FormatIniFloat;
using quern::config::TIniLoad;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Text(const std::string& v) { return v; }
std::string Text(bool v) { return v ? "1" : "0"; }
std::string Text(int32_t v) { return std::to_string(v); }
std::string Text(double v) { return FormatIniFloat(v); }
std::string Text(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += e + "|";
  return s;
}

const double kJan2025 = EncodeDate(2025, 1, 15);

class IniLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("quern-iniload-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path Ini() const { return home_ / "quern.ini"; }
  void Write(const std::string& bytes) const { std::ofstream(Ini(), std::ios::binary) << bytes; }
  TIniLoad Load() const { return TIniLoad(Ini(), home_, kJan2025); }

  fs::path home_;
};

}  // namespace

TEST_F(IniLoad, EveryKeyReachesItsSetting) {
  struct Case {
    const char* section;
    const char* key;
    const char* text;
    std::function<std::string(const TIniLoad&)> get;
    const char* expected;  // nullptr: the text itself
  };
#define F(field) [](const TIniLoad& s) { return Text(s.field); }
  const Case cases[] = {
      {"BUTTONS", "TEST", "t1", F(TestBut), nullptr},
      {"BUTTONS", "AUTOTEST", "t2", F(AutoTest), nullptr},
      {"BUTTONS", "NAME7", "Seven", [](const TIniLoad& s) { return s.ButtonName(7); }, nullptr},
      {"BUTTONS", "ORDER20", "X", [](const TIniLoad& s) { return s.ButtonOrder(20); }, nullptr},
      {"HISTORY", "A1", "/fw/a.txt", F(Atx), "/fw/a.txt|"},
      {"HISTORY", "B2", "b.txt", F(Btx), "b.txt|"},
      {"ADAPTER", "PORT", "7", F(Port), nullptr},
      {"ADAPTER", "BAUD", "500000", F(Baud), nullptr},
      {"ADAPTER", "BAUDRATES", "9600;;500000", F(BaudRates), "9600|500000|"},
      {"ADAPTER", "D2xxLibrary", "/opt/libftd2xx.so", F(D2xxLibrary), nullptr},
      {"ADAPTER", "SerialDevice", "/dev/ttyACM%d", F(SerialDevice), nullptr},
      {"ADAPTER", "FirmwarePassphrase", "abc", F(FirmwarePassphrase), nullptr},
      {"ADAPTER", "UpdateHost", "http://127.0.0.1:8080", F(UpdateHost), nullptr},
      {"ADAPTER", "UpdateHostChina", "http://127.0.0.1:8081", F(UpdateHostChina), nullptr},
      {"ADAPTER", "PingHost", "127.0.0.1", F(PingHost), nullptr},
      {"FILES", "TAU1", "fw\\a.tau", F(Tau1), nullptr},
      {"FILES", "TAU2", "fw\\b.tau", F(Tau2), nullptr},
      {"FILES", "END1", "e1", F(End1), nullptr},
      {"FILES", "END2", "e2", F(End2), nullptr},
      {"FILES", "IDX1", "4", F(Idx1), nullptr},
      {"FILES", "IDX2", "5", F(Idx2), nullptr},
      {"FILES", "ASCII1", "/abs/KVR3.txt", F(Ascii1), nullptr},
      {"FILES", "ASCII2", "my\\fw2.txt", F(AScii2), "my/fw2.txt"},
      {"FILES", "KvrFirmware", "fw\\K4.txt", F(KvrFirmware), "fw/K4.txt"},
      {"FILES", "Kvr3Firmware", "fw\\K3.txt", F(Kvr3Firmware), "fw/K3.txt"},
      {"FILES", "KVR97", "fw\\K97.txt", F(Kvr97), "fw/K97.txt"},
      {"FILES", "SCRIPT1", "s1", F(ScriptFile1), nullptr},
      {"FILES", "SCRIPT4", "s4", F(ScriptFile4), nullptr},
      {"FILES", "ScriptName2", "n2", F(ScriptName2), nullptr},
      {"FILES", "ScriptName3", "n3", F(ScriptName3), nullptr},
      {"CALIBRATION", "DATABASE", "c.db", F(CalibDb), nullptr},
      {"CALIBRATION", "SHOWCALIB", "1", F(ShowCalib), nullptr},
      {"CALIBRATION", "CALIBPLUS", "1", F(CalibPlus), nullptr},
      {"OPTIONS", "MODE", "4", F(Mode), nullptr},
      {"OPTIONS", "SETTIME", "0", F(SetTime), nullptr},
      {"OPTIONS", "SetTimeSetup", "0", F(SetTimeSetup), nullptr},
      {"OPTIONS", "SETMETEO", "0", F(ChangeMode), nullptr},
      {"OPTIONS", "READDATA", "0", F(ReadData), nullptr},
      {"OPTIONS", "ReadFromDate", "1", F(ReadFromDate), nullptr},
      {"OPTIONS", "ReadDate", "45000", [](const TIniLoad& s) { return Text(static_cast<int32_t>(s.ReadDate)); }, nullptr},
      {"OPTIONS", "CreateBookMark", "0", F(CreateBookMark), nullptr},
      {"OPTIONS", "ShowGraphAfterRead", "0", F(ShowGraphAfterRead), nullptr},
      {"OPTIONS", "GraphStopsComm", "0", F(GraphStopsComm), nullptr},
      {"OPTIONS", "ValidateData", "1", F(ValidateData), nullptr},
      {"OPTIONS", "SAFEMODE", "1", F(SafeMode), nullptr},
      {"OPTIONS", "REPAIRMODE", "1", F(RepairMode), nullptr},
      {"OPTIONS", "EMODE", "1", F(EMode), nullptr},
      {"OPTIONS", "DownloadInterval", "30", F(DownloadInterval), nullptr},
      {"OPTIONS", "LedDiodeOff", "1", F(LedDiodeOff), nullptr},
      {"OPTIONS", "TimezoneFromIni", "1", F(TimeZoneFromIni), nullptr},
      {"OPTIONS", "ExplicitTimeZone", "2", F(ExplicitTimeZone), nullptr},
      {"OPTIONS", "DeadDevMode", "1", F(DeadDevMode), nullptr},
      {"OPTIONS", "ExperimentVarnek", "1", F(ExperimentVarnek), nullptr},
      {"OPTIONS", "TYPZARIZENI", "3", F(TypZarizeni), nullptr},
      {"OPTIONS", "F97", "1", F(F97), nullptr},
      {"OPTIONS", "FlashFirmware", "0", F(FlashFirmware), nullptr},
      {"OPTIONS", "ForceKVRFirmware", "1", F(ForceKVRFirmware), nullptr},
      {"OPTIONS", "ForceFlashJXA", "1", F(ForceFlashJXA), nullptr},
      {"OPTIONS", "UpdateFirmware", "0", F(UpdateFirmware), nullptr},
      {"OPTIONS", "CHECKUPDATE", "1", F(CheckUPdate), nullptr},
      {"OPTIONS", "TabFirmware", "1", F(TabFirmware), nullptr},
      {"OPTIONS", "MaxKVRFW", "60", F(MaxKvrFw), nullptr},
      {"OPTIONS", "SAVEFOLDER", "/data/out", F(SaveFolder), nullptr},
      {"OPTIONS", "LOGFOLDER", "/data/log", F(LogFolder), nullptr},
      {"OPTIONS", "DATETIMEFORMAT", "dd/mm/yyyy", F(DateTimeFormat), nullptr},
      {"OPTIONS", "DateTimeExperiment", "hh:nn", F(DateTimeFormatVarnek), nullptr},
      {"OPTIONS", "FLOATSEPARATOR", ",", F(FloatSeparator), nullptr},
      {"OPTIONS", "FileMask", "%SERIAL%", F(FileMask), nullptr},
      {"OPTIONS", "DecimalSeparator", ",", F(DecimalSeparator), nullptr},
      {"OPTIONS", "AutoSaveGraph", "1", F(AutoSaveGraph), nullptr},
      {"OPTIONS", "BetaFeatures", "0", F(BetaFeatures), nullptr},
      {"OPTIONS", "SHOWMICRO", "0", F(ShowMicro), nullptr},
      {"OPTIONS", "MICROSLOPE", "0,5", F(MicroSlope), "0.5"},
      {"OPTIONS", "MICROCROSS", "1000", F(MicroInter), nullptr},
      {"OPTIONS", "FA", "-4,5E-9", F(polyA), "-4.5e-09"},
      {"OPTIONS", "FB", "0.25", F(polyB), nullptr},
      {"OPTIONS", "FC", "-1.5", F(polyC), nullptr},
      {"OPTIONS", "PTCOUNT", "60", F(MirageCount), nullptr},
      {"OPTIONS", "PTSLEEP", "10", F(MirageSleep), nullptr},
      {"OPTIONS", "PTW", "15", F(MirageW), nullptr},
      {"OPTIONS", "PT1", "21", F(MirageT1), nullptr},
      {"OPTIONS", "PT2", "22", F(MirageT2), nullptr},
      {"OPTIONS", "PT3", "23", F(MirageT3), nullptr},
      {"OPTIONS", "PHUM", "401", F(MirageHum), nullptr},
      {"OPTIONS", "PTEMP", "0", F(MirageTemp), nullptr},
      {"OPTIONS", "BeatToLO", "1", F(BeatToLO), nullptr},
      {"OPTIONS", "COMPORT", "4", F(ComPort), nullptr},
      {"OPTIONS", "Pelko", "1", F(Pelko), nullptr},
      {"OPTIONS", "INVENT", "9", F(Invent), nullptr},
      {"OPTIONS", "FormatTest", "1", F(FormatTest), nullptr},
      {"PRODUCTION", "EnableProduction", "1", F(EnableProduction), nullptr},
      {"PRODUCTION", "SerialNumber", "92170099", F(SerialNumber), nullptr},
      {"PRODUCTION", "TIMEFORMAT", "yy", F(TimeFormat), nullptr},
      {"PRODUCTION", "DeleteDevice", "1", F(DeleteDevice), nullptr},
      {"PRODUCTION", "DeleteCommand", "!", F(DeleteCommand), nullptr},
      {"PRODUCTION", "AutoIncrement", "1", F(AutoIncrement), nullptr},
      {"PRODUCTION", "SetSerial", "1", F(SetSerial), nullptr},
      {"PRODUCTION", "SetupAD", "1", F(SetupAD), nullptr},
      {"PRODUCTION", "FEAD", "$00FF", F(FEAD), "255"},
      {"PRODUCTION", "ADLOW", "1", F(AdLow), nullptr},
      {"PRODUCTION", "ADHIGH", "2", F(AdHigh), nullptr},
      {"PRODUCTION", "AD255", "3", F(Ad255), nullptr},
      {"PRODUCTION", "TMIN", "1.5", F(TMin), nullptr},
      {"PRODUCTION", "TMAX", "2.5", F(TMax), nullptr},
      {"PRODUCTION", "HMIN", "4", F(HMin), nullptr},
      {"PRODUCTION", "HMAX", "5", F(HMax), nullptr},
      {"PRODUCTION", "AVGTDEV", "0.5", F(AvgTDev), nullptr},
      {"PRODUCTION", "TMPNan", "-1", F(TmpNan), nullptr},
      {"PRODUCTION", "HumNan", "-2", F(HumNan), nullptr},
      {"PRODUCTION", "MvcNan", "-3", F(MvcNan), nullptr},
      {"PRODUCTION", "JumpOverFFFF", "1", F(JumpOverFFFF), nullptr},
      {"PRODUCTION", "CheckOverFlow", "1", F(CheckOverFlow), nullptr},
      {"PRODUCTION", "BelgiumSerial", "1", F(BelgiumSerial), nullptr},
  };
#undef F
  const TIniLoad defaults = Load();  // no file yet
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    Write(std::string("[") + c.section + "]\r\n" + c.key + "=" + c.text + "\r\n");
    TIniLoad s = Load();
    const std::string expected = c.expected ? c.expected : c.text;
    EXPECT_EQ(c.get(s), expected);
    EXPECT_NE(c.get(defaults), expected) << "the case must differ from the default";
    EXPECT_TRUE(s.Warnings().empty());
  }
}

TEST_F(IniLoad, NoFileGivesTheDefaults) {
  TIniLoad s = Load();
  EXPECT_TRUE(s.Warnings().empty());
  EXPECT_EQ(s.ReadDate, EncodeDate(2024, 12, 1));
  EXPECT_EQ(s.ButtonName(1), "MEZERA");
  EXPECT_EQ(s.ButtonOrder(1), " ");
  EXPECT_EQ(s.ButtonName(2), "2");
  EXPECT_EQ(s.ButtonOrder(13), "M=01");
  EXPECT_EQ(s.ButtonOrder(14), "");
  EXPECT_EQ(s.ButtonName(20), "20");
  EXPECT_TRUE(s.Atx.empty());
  EXPECT_EQ(s.BaudRates.size(), 12u);
  EXPECT_EQ(s.BaudRates.back(), "460800");
  EXPECT_EQ(s.FirmwarePassphrase, "qwhtzkmrvbnxlcpdgjysfeuaoi");
  EXPECT_EQ(s.polyA, -3e-9);
  EXPECT_EQ(s.FEAD, 0xFFFF);
  EXPECT_FALSE(fs::exists(Ini()));
}

TEST(IniLoadReadDate, FirstDayOfThePreviousMonth) {
  struct Case {
    int y, m, d, ey, em;
  } cases[] = {{2025, 1, 15, 2024, 12}, {2025, 1, 1, 2024, 12}, {2024, 3, 31, 2024, 2}, {2024, 12, 1, 2024, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y * 10000 + c.m * 100 + c.d);
    EXPECT_EQ(TIniLoad::DefaultReadDate(EncodeDate(c.y, c.m, c.d) + 0.75), EncodeDate(c.ey, c.em, 1));
  }
}

TEST_F(IniLoad, FreshSaveWritesTheStoredKeysInOrder) {
  Load().SaveIni();
  EXPECT_EQ(ReadAll(Ini()), ReadAll(fs::path(QUERN_TEST_DATA) / "config" / "fresh.ini"));
  // Saving again changes nothing.
  Load().SaveIni();
  EXPECT_EQ(ReadAll(Ini()), ReadAll(fs::path(QUERN_TEST_DATA) / "config" / "fresh.ini"));
}

TEST_F(IniLoad, SaveKeepsUnknownLinesAndReplacesKnownOnes) {
  Write("; kept comment\r\n"
        "[OPTIONS]\r\n"
        "mode=3\r\n"
        "Custom=keep me\r\n"
        "\r\n"
        "[MYTOOL]\r\n"
        "x=1\r\n");
  TIniLoad s = Load();
  EXPECT_EQ(s.Mode, 3);
  s.Mode = 5;
  s.SaveFolder = "/data/kvr";
  s.SaveIni();
  const std::string saved = ReadAll(Ini());
  EXPECT_EQ(saved.rfind("; kept comment\r\n[OPTIONS]\r\nmode=5\r\nCustom=keep me\r\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("\r\n\r\n[MYTOOL]\r\nx=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("SAVEFOLDER=/data/kvr\r\n"), std::string::npos);
  // SafeMode and SAFEMODE are one key; BetaFeatures is written twice: one line each.
  for (const char* key : {"SafeMode=", "SAFEMODE=", "BetaFeatures=", "BEATTOLO=", "BeatToLO="}) {
    SCOPED_TRACE(key);
    std::string lower(key);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string low = saved;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(low.find("\n" + lower), low.rfind("\n" + lower));
  }
  TIniLoad again = Load();
  EXPECT_EQ(again.Mode, 5);
  EXPECT_EQ(again.SaveFolder, "/data/kvr");
}

TEST_F(IniLoad, SpaceOrderAndHistoryRules) {
  Write("[BUTTONS]\r\nNAME3=Blank\r\nORDER3=!SPACE\r\nNAME1=Go\r\nORDER1=G\r\n"
        "[HISTORY]\r\nA1=/fw/one.txt\r\nA2=myDEFAULTfile\r\nA3=/fw/three.txt\r\nA4=DEFAULT4\r\nB5=/fw/b.txt\r\n");
  TIniLoad s = Load();
  EXPECT_EQ(s.ButtonName(3), "MEZERA");
  EXPECT_EQ(s.ButtonOrder(3), " ");
  EXPECT_EQ(s.ButtonName(1), "Go");
  EXPECT_EQ(s.ButtonOrder(1), "G");
  EXPECT_EQ(s.Atx, (std::vector<std::string>{"/fw/one.txt", "/fw/three.txt"}));
  EXPECT_EQ(s.Btx, (std::vector<std::string>{"/fw/b.txt"}));
  s.SaveIni();
  const std::string saved = ReadAll(Ini());
  EXPECT_NE(saved.find("NAME3=MEZERA\r\nORDER3=!SPACE\r\n"), std::string::npos) << saved;
  // The list closes up; the key it left is not read back as a second copy.
  TIniLoad again = Load();
  EXPECT_EQ(again.Atx, s.Atx);
  EXPECT_EQ(again.Btx, s.Btx);
  EXPECT_NE(saved.find("A1=/fw/one.txt\r\nA2=/fw/three.txt\r\nA3=DEFAULT3\r\nA4=DEFAULT4\r\n"), std::string::npos)
      << saved;
}

TEST_F(IniLoad, SessionChoicesAreResetAtStart) {
  Write("[OPTIONS]\r\nAvgGraph=1\r\nAvgWindow=5\r\nSaveAverages=1\r\n");
  TIniLoad s = Load();
  EXPECT_FALSE(s.AverageGraph);
  EXPECT_EQ(s.AvgWindow, 1);
  EXPECT_FALSE(s.SaveAverages);
}

TEST_F(IniLoad, SafeModeFromEitherSection) {
  struct Case {
    const char* options;
    const char* production;
    bool expected;
  } cases[] = {{"0", "0", false}, {"1", "0", true}, {"0", "1", true}, {"1", "1", true}, {nullptr, "1", true}};
  for (const auto& c : cases) {
    std::string file = "[PRODUCTION]\r\nSAFEMODE=" + std::string(c.production) + "\r\n";
    if (c.options) file += "[OPTIONS]\r\nSafeMode=" + std::string(c.options) + "\r\n";
    SCOPED_TRACE(file);
    Write(file);
    EXPECT_EQ(Load().SafeMode, c.expected);
  }
}

TEST_F(IniLoad, BadFloatKeepsItsDefaultAndIsReported) {
  Write("[OPTIONS]\r\nFA=abc\r\nFB=0,5\r\nFC=1.2.3\r\n[PRODUCTION]\r\nTMIN=\r\nTMAX=7\r\n");
  TIniLoad s = Load();
  EXPECT_EQ(s.polyA, -3e-9);
  EXPECT_EQ(s.polyB, 0.5);
  EXPECT_EQ(s.polyC, -0.109956505);
  EXPECT_EQ(s.TMin, 5.2);
  EXPECT_EQ(s.TMax, 7.0);
  ASSERT_EQ(s.Warnings().size(), 3u);
  EXPECT_NE(s.Warnings()[0].find("PRODUCTION/TMIN"), std::string::npos) << s.Warnings()[0];
  EXPECT_NE(s.Warnings()[1].find("OPTIONS/FA"), std::string::npos) << s.Warnings()[1];
  EXPECT_NE(s.Warnings()[1].find("abc"), std::string::npos);
  EXPECT_NE(s.Warnings()[2].find("OPTIONS/FC"), std::string::npos) << s.Warnings()[2];
  // Re-reading starts afresh.
  Write("[OPTIONS]\r\nFA=1\r\n");
  s.SetDlfName(Ini(), kJan2025);
  EXPECT_TRUE(s.Warnings().empty());
  EXPECT_EQ(s.polyA, 1.0);
  EXPECT_EQ(s.polyB, 0.000161192);
}

// "Read all", "from the bookmark" and "from a date" are one choice: a key stored true picks
// it over the defaults of the others.
TEST_F(IniLoad, ReadStartIsOneChoice) {
  struct Case {
    const char* lines;
    bool all, bookmark, date, warned;
  } cases[] = {
      {"", true, false, false, false},
      {"ReadFromDate=1\r\n", false, false, true, false},
      {"ReadAll=1\r\n", true, false, false, false},
      {"BOOKMARK=1\r\n", false, true, false, false},
      {"BOOKMARK=0\r\n", true, false, false, false},
      {"ReadAll=0\r\nBOOKMARK=0\r\nReadFromDate=0\r\n", true, false, false, false},
      {"ReadAll=0\r\nBOOKMARK=1\r\n", false, true, false, false},
      {"ReadAll=1\r\nBOOKMARK=1\r\n", false, true, false, true},
      {"ReadAll=1\r\nBOOKMARK=1\r\nReadFromDate=1\r\n", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Write(std::string("[OPTIONS]\r\n") + c.lines);
    const TIniLoad s = Load();
    EXPECT_EQ(s.ReadAll, c.all);
    EXPECT_EQ(s.ReadFromBookMark, c.bookmark);
    EXPECT_EQ(s.ReadFromDate, c.date);
    EXPECT_EQ(s.Warnings().size(), c.warned ? 1u : 0u);
  }
}

// MODE is the position in the mode list, from 1; a position outside it is Basic.
TEST_F(IniLoad, ModePositionGivesTheModeCode) {
  struct Case {
    int mode;
    int code;
    bool warned;
  } cases[] = {{1, 1, false}, {2, 2, false}, {3, 3, false}, {4, 4, false}, {5, 8, false},
               {6, 0, false}, {0, 1, true},  {7, 1, true},  {-1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Write("[OPTIONS]\r\nMODE=" + std::to_string(c.mode) + "\r\n");
    const TIniLoad s = Load();
    EXPECT_EQ(s.ModeCode(), c.code);
    EXPECT_EQ(s.Warnings().size(), c.warned ? 1u : 0u);
  }
}

TEST_F(IniLoad, ValueThatIsNotANumberIsReported) {
  Write("[OPTIONS]\r\nREADDATA=yes\r\nPTCOUNT=many\r\nLedDiodeOff=\r\n");
  const TIniLoad s = Load();
  EXPECT_TRUE(s.ReadData);
  EXPECT_EQ(s.MirageCount, 200);
  ASSERT_EQ(s.Warnings().size(), 2u);
  EXPECT_NE(s.Warnings()[0].find("OPTIONS/READDATA: \"yes\" is not a number"), std::string::npos) << s.Warnings()[0];
  EXPECT_NE(s.Warnings()[1].find("OPTIONS/PTCOUNT"), std::string::npos) << s.Warnings()[1];
}

TEST_F(IniLoad, LoggerFirmwarePathsAndTheProgramFolder) {
  fs::create_directories(home_ / "fw");
  std::ofstream(home_ / "fw" / "mine.txt") << "x";
  Write("[FILES]\r\nASCII1=fw\\mine.txt\r\nASCII2=/elsewhere/two.txt\r\n");
  TIniLoad s = Load();
  // Not found as named (the working folder is elsewhere) but present in the program folder.
  ASSERT_NE(fs::current_path(), home_);
  EXPECT_EQ(s.Ascii1, (home_ / "fw" / "mine.txt").string());
  EXPECT_EQ(s.AScii2, "/elsewhere/two.txt");
  s.SaveIni();
  const std::string saved = ReadAll(Ini());
  EXPECT_NE(saved.find("ASCII1=fw/mine.txt\r\n"), std::string::npos) << saved;
  const std::string up = fs::path("/elsewhere/two.txt").lexically_relative(home_).generic_string();
  EXPECT_EQ(up.rfind("../", 0), 0u);
  EXPECT_NE(saved.find("ASCII2=" + up + "\r\n"), std::string::npos) << saved;
}

TEST_F(IniLoad, UnreadableFileGivesDefaultsAndAWarning) {
  fs::create_directories(Ini());  // a folder where the file should be
  TIniLoad s = Load();
  EXPECT_EQ(s.Mode, 1);
  ASSERT_EQ(s.Warnings().size(), 1u);
  EXPECT_NE(s.Warnings()[0].find("quern.ini"), std::string::npos);
  EXPECT_THROW(s.SaveIni(), std::system_error);
}

TEST(IniLoadButtons, IndexOutsideOneToTwentyThrows) {
  TIniLoad s(fs::path("/nonexistent-quern-dir/quern.ini"));
  for (int i : {0, 21, -1}) {
    SCOPED_TRACE(i);
    EXPECT_THROW(s.ButtonName(i), std::out_of_range);
    EXPECT_THROW(s.ButtonOrder(i), std::out_of_range);
    EXPECT_THROW(s.ButtonSmallOrder(i), std::out_of_range);
    EXPECT_THROW(s.ButtonSmallCount(i), std::out_of_range);
  }
  s.ButtonSmallCount(20) = "9";
  EXPECT_EQ(s.ButtonSmallCount(20), "9");
}

// Nothing a setting holds may stop the program: a folder where a file is expected and a
// value longer than any real one are reported, and the default is used.
TEST_F(IniLoad, FoldersForFilesAndOverlongValuesGiveTheDefault) {
  fs::create_directories(home_ / "fw");
  fs::create_directories(home_ / "calib");
  const std::string huge(100000, 'x');
  struct Case {
    const char* section;
    const char* key;
    std::string text;
    std::function<std::string(const TIniLoad&)> get;
    std::string expected;
    const char* said;
  };
  const Case cases[] = {
      {"FILES", "TAU1", "fw\\", [](const TIniLoad& s) { return s.Tau1; }, "fw\\quern.tau", "FILES/TAU1"},
      {"FILES", "TAU1", "FW", [](const TIniLoad& s) { return s.Tau1; }, "fw\\quern.tau", "FILES/TAU1"},
      {"FILES", "KvrFirmware", "fw/", [](const TIniLoad& s) { return s.KvrFirmware; }, "fw/KVR.txt", "is a folder"},
      {"FILES", "Kvr3Firmware", "fw", [](const TIniLoad& s) { return s.Kvr3Firmware; }, "fw/KVR3.txt", "is a folder"},
      {"FILES", "KVR97", "fw", [](const TIniLoad& s) { return s.Kvr97; }, "fw/KVR97.txt", "is a folder"},
      {"FILES", "ASCII1", "fw", [](const TIniLoad& s) { return s.Ascii1; }, "fw/KVR3.txt", "is a folder"},
      {"CALIBRATION", "DATABASE", "calib", [](const TIniLoad& s) { return s.CalibDb; }, "calib.db", "is a folder"},
      {"ADAPTER", "UpdateCaFile", "/", [](const TIniLoad& s) { return s.UpdateCaFile; }, "", "is a folder"},
      {"HISTORY", "A1", "fw", [](const TIniLoad& s) { return Text(s.Atx); }, "", "HISTORY/A"},
      {"OPTIONS", "SAVEFOLDER", huge, [](const TIniLoad& s) { return s.SaveFolder; }, "", "100000 characters"},
      {"OPTIONS", "FileMask", huge, [](const TIniLoad& s) { return s.FileMask; }, "%TYP%_%SERIAL%_%DATE%_%ID%",
       "OPTIONS/FileMask"},
      {"OPTIONS", "DATETIMEFORMAT", std::string(300, 'y'), [](const TIniLoad& s) { return s.DateTimeFormat; },
       "yyyy.mm.dd hh:nn", "at most 256"},
      {"HISTORY", "A1", huge, [](const TIniLoad& s) { return Text(s.Atx); }, "", "HISTORY/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    Write("[" + std::string(c.section) + "]\r\n" + c.key + "=" + c.text + "\r\n");
    const TIniLoad s = Load();
    EXPECT_EQ(c.get(s), c.expected);
    ASSERT_EQ(s.Warnings().size(), 1u);
    EXPECT_NE(s.Warnings()[0].find(c.said), std::string::npos) << s.Warnings()[0];
  }
  // Real values of the same keys pass.
  Write("[FILES]\r\nTAU1=fw\\quern.tau\r\n[OPTIONS]\r\nDATETIMEFORMAT=dd.mm.yyyy hh:nn:ss\r\nSAVEFOLDER=" +
        (home_ / "data").string() + "\r\n");
  const TIniLoad s = Load();
  EXPECT_TRUE(s.Warnings().empty());
  EXPECT_EQ(s.DateTimeFormat, "dd.mm.yyyy hh:nn:ss");
}
