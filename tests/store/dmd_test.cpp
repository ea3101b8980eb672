// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/dmd.h"

#include <gtest/gtest.h>

#include "model/decimal.h"
#include "store/file_error.h"
#include "temp_dir.h"

namespace quern {
namespace {

TMereni Kvr4(int idx, int hh, int mm, double t1, int hum) {
  TMereni m;
  m.idx = idx;
  m.year = 2024;
  m.month = 5;
  m.day = 17;
  m.hh = static_cast<std::uint8_t>(hh);
  m.mm = static_cast<std::uint8_t>(mm);
  m.gtm = 4;
  m.t1 = t1;
  m.t2 = 24.75;
  m.t3 = 24.5;
  m.hum = hum;
  m.mvs = 202;
  m.serial = "92170001";
  m.dateTime = EncodeDateTime(2024, 5, 17, hh, mm, 0, 0);
  return m;
}

class DmdTest : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    dmd = std::make_unique<Tdmd>(dir, dir / "appdata");
    dmd->SetClock([] { return TLocalStamp{2024, 5, 17, 14, 30, 5}; });
  }
  std::unique_ptr<Tdmd> dmd;
};

TEST_F(DmdTest, DataFilesOfOneDayAndTheSaveLog) {
  dmd->SetSaveFolder("data");  // relative: inside the home folder
  dmd->SetSerial(92170001);
  dmd->PridejMereni(Kvr4(0, 12, 15, 25, 1520));
  dmd->PridejMereni(Kvr4(1, 12, 30, 25.0625, 1521));
  const auto first = dmd->SaveToCSV();
  EXPECT_EQ(first, dir / "data" / "data_92170001_2024_05_17_0.csv");
  EXPECT_EQ(dmd->DataFile(), first);
  EXPECT_EQ(Read(first),
            "0;2024.05.17 12:15;4;25;24.75;24.5;1520;202;0;\r\n"
            "1;2024.05.17 12:30;4;25.0625;24.75;24.5;1521;202;0;\r\n");

  dmd->EmptyKBM();  // the next download produced nothing
  const auto second = dmd->SaveToCSV();
  EXPECT_EQ(second, dir / "data" / "data_92170001_2024_05_17_1.csv");
  EXPECT_EQ(Read(second), "File is empty\r\n");

  dmd->SetSerial(0);
  dmd->EmptyKBM();
  EXPECT_EQ(dmd->SaveToCSV(), dir / "data" / "data__2024_05_17_0.csv");

  EXPECT_EQ(Read(dir / "data" / "logsave.csv"),
            "date;filename;fileSize;dataCount\r\n"
            "2024.05.17 14:30:05;" + first.string() + ";" + std::to_string(Read(first).size()) + ";2\r\n"
            "2024.05.17 14:30:05;" + second.string() + ";15;1\r\n"
            "2024.05.17 14:30:05;" + (dir / "data" / "data__2024_05_17_0.csv").string() + ";15;1\r\n");
}

TEST_F(DmdTest, DatesOutsideTheYearRangeAreKeptAndCounted) {
  TMereni late = Kvr4(1, 0, 0, 0, 0);
  late.year = 2165;
  late.dateTime = 0;
  TMereni reset = Kvr4(2, 0, 0, 0, 7);
  reset.year = 2000;
  reset.month = reset.day = 1;
  reset.dateTime = 0;
  TMereni undated = Kvr4(3, 0, 0, 0, 0);
  undated.year = 0;
  undated.dateTime = 0;
  dmd->PridejMereni(Kvr4(0, 1, 0, 1, 1));
  dmd->PridejMereni(late);
  dmd->PridejMereni(reset);
  dmd->PridejMereni(undated);
  EXPECT_EQ(dmd->DataLines(), (std::vector<std::string>{"0;2024.05.17 01:00;4;1;24.75;24.5;1;202;0;",
                                                        "1;2165.05.17 00:00;4;0;24.75;24.5;0;202;0;",
                                                        "2;2000.01.01 00:00;4;0;24.75;24.5;7;202;0;", ""}));
  EXPECT_EQ(dmd->LastKey(), 3);
  EXPECT_EQ(dmd->OutOfRangeLines(), 2u);
  dmd->EmptyKBM();
  EXPECT_EQ(dmd->OutOfRangeLines(), 0u);
}

TEST_F(DmdTest, WriterKeepsItsSeparatorWhateverTheProcessSeparator) {
  dmd->SetFloatSeparator(",");
  SetDecimalSeparator('.');  // as a reader of a "." file might
  dmd->PridejMereni(Kvr4(0, 1, 0, 24.75, 1));
  dmd->SetFloatSeparator("x");  // unusable: "." is written
  dmd->PridejMereni(Kvr4(1, 1, 0, 24.75, 1));
  EXPECT_EQ(dmd->DataLines(), (std::vector<std::string>{"0;2024.05.17 01:00;4;24,75;24,75;24,5;1;202;0;",
                                                        "1;2024.05.17 01:00;4;24.75;24.75;24.5;1;202;0;"}));
  SetDecimalSeparator('.');
}

TEST_F(DmdTest, VarnekModeSwitchesTheFormatBack) {
  dmd->SetVarnekMode(true);
  TMereni m = Kvr4(0, 1, 2, 1, 1);
  m.ss = 3;
  m.dateTime = 0;  // encoded from the parts
  EXPECT_EQ(dmd->InfoToTable(m, false), "0;17.05.2024 01:02:03;4;1;24.75;24.5;1;202;0;");
  dmd->SetVarnekMode(false);
  EXPECT_EQ(dmd->InfoToTable(m, false), "0;2024.05.17 01:02;4;1;24.75;24.5;1;202;0;");
}

TEST_F(DmdTest, MaskWithoutCounterNeverOverwrites) {
  dmd->SetFileMask("%TYP%_%SERIAL%");
  dmd->SetSerial(5);
  Write(dir / "data_5.csv", "earlier download\r\n");
  dmd->PridejMereni(Kvr4(0, 1, 0, 1, 1));
  try {
    dmd->SaveToCSV();
    FAIL() << "no error";
  } catch (const EFileNameTaken& e) {
    EXPECT_NE(std::string(e.what()).find("data_5.csv"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Read(dir / "data_5.csv"), "earlier download\r\n");
  EXPECT_EQ(dmd->TsDataCount(), 1u);  // the lines are still there to save elsewhere
}

TEST_F(DmdTest, UnwritableSaveFolderNamesThePath) {
  Write(dir / "blocker", "a file where the folder should be");
  dmd->SetSaveFolder((dir / "blocker" / "data").string());
  try {
    dmd->SaveToCSV();
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "blocker").string()), std::string::npos) << e.what();
  }
}

TEST_F(DmdTest, MissingSaveFolderIsCreated) {
  dmd->SetSaveFolder("new/sub");
  EXPECT_TRUE(std::filesystem::exists(dmd->SaveToCSV()));
}

TEST_F(DmdTest, CommandLogWaitsForASerialThenFoldsPolls) {
  std::filesystem::create_directories(dir / "logs");
  dmd->SetLogFolder("logs");
  dmd->PridejCommand("H", sCommand);
  dmd->PridejCommand("@H=KVR4", sReply);
  dmd->PridejCommand("#@#=92170001", sCommand);
  EXPECT_TRUE(dmd->CommandFile().empty());  // serial 0: nothing written
  dmd->SetSerial(92170001);
  const auto file = dir / "logs" / "command_92170001_2024_05_17_0.csv";
  EXPECT_EQ(dmd->CommandFile(), file);
  dmd->EditLine("#@#=92170001");
  EXPECT_FALSE(std::filesystem::exists(file));  // an edit alone writes nothing
  dmd->PridejCommand("D", sCommand);
  dmd->EditLine("late");  // grows the written last line
  dmd->PridejCommand("@D=01", sReply);
  EXPECT_EQ(Read(file), ">> H\r\n<<@H=KVR4\r\n>> #@#=92170001,#@#=92170001\r\n>> D,late\r\n<<@D=01\r\n");
}

TEST_F(DmdTest, DiagnosticRecordsAndFile) {
  EXPECT_TRUE(dmd->SaveKKTable().empty());  // no records: no file
  TMereni m = Kvr4(0, 10, 20, 0, 0);
  m.kkMerdo = "20EC";
  m.kkMerdoData = "00120305070A";
  m.Address = 0x1A8;
  dmd->KKToTable(m, dmd->kkTable);
  ASSERT_EQ(dmd->kkTable.RecordCount(), 1u);
  const TKKRow& row = dmd->kkTable[0];
  EXPECT_EQ(row.packet, 18);
  EXPECT_EQ(row.attempt, 3);
  EXPECT_EQ(row.reason, 5);
  EXPECT_EQ(row.rnb, 7);
  EXPECT_EQ(row.statusMsg, "Boot Up (APP RDY)");
  EXPECT_EQ(row.broadCast, 10);
  m.month = 13;  // a date that cannot be encoded: no row
  dmd->KKToTable(m, dmd->kkTable);
  EXPECT_EQ(dmd->kkTable.RecordCount(), 1u);
  dmd->SetSerial(97000001);
  const auto file = dmd->SaveKKTable();
  EXPECT_EQ(file, dir / "diagnostic_97000001_2024_05_17_0.csv");
  EXPECT_EQ(Read(file), "2024.05.17 10:20:00;0x01A8;20EC;00120305070A\r\n");
  dmd->clearKKTable();
  EXPECT_EQ(dmd->kkTable.RecordCount(), 1u);  // rows live for the whole run
  EXPECT_TRUE(dmd->SaveKKTable().empty());
}

struct DiagCase {
  const char* code;
  const char* data;
  const char* time;  // row time
  double dat1, dat2;
  int merTyp, timezone;
  const char* slot;
};

class DiagnosticDecodeTest : public ::testing::TestWithParam<DiagCase> {};

TEST_P(DiagnosticDecodeTest, Fields) {
  const DiagCase& c = GetParam();
  TMereni m = Kvr4(0, 10, 20, 0, 0);
  m.kkMerdo = c.code;
  m.kkMerdoData = c.data;
  TKKRow row;
  ASSERT_TRUE(DecodeDiagnosticRecord(m, row));
  EXPECT_EQ(DiagnosticLine(row).substr(0, 19), c.time);
  EXPECT_DOUBLE_EQ(row.dat1, c.dat1);
  EXPECT_DOUBLE_EQ(row.dat2, c.dat2);
  EXPECT_EQ(row.merTyp, c.merTyp);
  EXPECT_EQ(row.timezone, c.timezone);
  EXPECT_EQ(row.slot, c.slot);
  EXPECT_EQ(row.code, c.code);
  EXPECT_EQ(row.chunk, c.data);
}

// 45429 is 2024-05-17, 45430 the day after.
INSTANTIATE_TEST_SUITE_P(
    Codes, DiagnosticDecodeTest,
    ::testing::Values(DiagCase{"20EA", "240517240518", "2024.05.17 10:20:00", 45429, 45430, 234, 0, ""},
                      DiagCase{"20EA", "24051x241332", "2024.05.17 10:20:00", 0, 0, 234, 0, ""},
                      DiagCase{"20EB", "240517xxx240", "2024.05.17 10:20:00", 45429, 0, 234, 0, ""},
                      DiagCase{"20ED", "2405180A1234", "2024.05.18 00:00:00", 0, 0, 0, 10, "1234"},
                      DiagCase{"20EE", "24051808" "0930", "2024.05.18 09:30:00", 0, 0, 0, 8, ""},
                      // An impossible date keeps the time of the last date record.
                      DiagCase{"20EE", "24xx18080930", "2024.05.17 10:20:00", 0, 0, 0, 8, ""},
                      DiagCase{"ZZZZ", "000000000000", "2024.05.17 10:20:00", 0, 0, 0, 0, ""}));

TEST(RnbText, Table) {
  EXPECT_EQ(RnbText(0), "Wrong data");
  EXPECT_EQ(RnbText(31), "OPEN PORT ");
  EXPECT_EQ(RnbText(255), "Disconnect OK");
  EXPECT_EQ(RnbText(2), "Unknown code");
}

TEST_F(DmdTest, HeaderFileIsReplaced) {
  dmd->SetSerial(97000001);
  dmd->pridejKKHead("kvr_status", "01");
  dmd->SaveKKHeadTable();
  dmd->ClearKKHeadTable();
  dmd->pridejKKHead("kvr_status", "02");
  dmd->pridejKKHead("nb_rsrp", "-90");
  const auto file = dmd->SaveKKHeadTable();
  EXPECT_EQ(file, dir / "head_97000001_2024_05_17_0.csv");
  EXPECT_EQ(Read(file), "kvr_status;02\r\nnb_rsrp;-90\r\n");
}

TEST_F(DmdTest, MeasurementTableRows) {
  dmd->SetPoly(0, 0.0001, -0.1);
  TMereni m = Kvr4(3, 12, 15, 25, 1520);
  m.ctx.edit().Adapter = "12345678901";
  m.v_full_plus = 0.25;
  dmd->AppendToMereni(oAppend, m, dmd->kmMereni);
  m.hum = 500;  // vol would be negative
  m.serial = "92170002";
  dmd->AppendToMereni(oEdit, m, dmd->kmMereni);  // no row of that serial yet: appended
  m.hum = 2000;
  dmd->AppendToMereni(oEdit, m, dmd->kmMereni);  // edits that row
  ASSERT_EQ(dmd->kmMereni.RecordCount(), 2u);
  const TMereniRow& a = dmd->kmMereni[0];
  EXPECT_EQ(a.pkey, 0);
  EXPECT_EQ(a.Serial, "92170001");
  EXPECT_EQ(a.adapter, "1234567890");
  EXPECT_EQ(a.hum40, 38);
  EXPECT_NEAR(a.vol, 0.052, 1e-12);
  EXPECT_DOUBLE_EQ(a.volPlus, 25);
  EXPECT_EQ(a.datei, 45430);  // 12:15 rounds to the next day number
  const TMereniRow& b = dmd->kmMereni[1];
  EXPECT_EQ(b.pkey, 1);
  EXPECT_EQ(b.hum, 2000);
  EXPECT_NEAR(b.vol, 0.1, 1e-12);
  dmd->kmMereni.MoveTo(0);
  EXPECT_EQ(dmd->FormatLineSimple(dmd->kmMereni), "0;2024.05.17 12:15;4;25;24.75;24.5;1520;202;0;");

  dmd->SaveWendelRetention();
  EXPECT_EQ(Read(dmd->GetWendel()),
            "FA=0.00000000, FB=0.00010000, FC=-0.10000000\r\n"
            "0;92170001;2024.05.17 12:15;4;25;24.75;24.5;1520;0.0520\r\n"
            "1;92170002;2024.05.17 12:15;4;25;24.75;24.5;2000;0.1000\r\n");
  EXPECT_EQ(dmd->GetWendel(), dir / "appdata" / "wendel.txt");
  dmd->EmptyWendelFile();
  EXPECT_FALSE(std::filesystem::exists(dmd->GetWendel()));

  dmd->EmptyKBM();
  dmd->AppendToMereni(oAppend, m, dmd->kmMereni);
  EXPECT_EQ(dmd->kmMereni[0].pkey, 0);  // the key restarts with each download
}

TEST_F(DmdTest, SoilProfilesFromFileOrBuiltIn) {
  dmd->load_inter("");
  EXPECT_EQ(dmd->kbSanda.RecordCount(), 9u);
  dmd->load_inter((dir / "none.csv").string());
  EXPECT_EQ(dmd->kbSanda.RecordCount(), 9u);
  dmd->load_inter(std::string(QUERN_TEST_DATA) + "/store/soil.csv");
  EXPECT_EQ(dmd->kbSanda.RecordCount(), 2u);
}

}  // namespace
}  // namespace quern

namespace quern {
namespace {

class LastLineTest : public test::TempDir {};

TEST_F(LastLineTest, NegativeCodesAndTheLastLine) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    int idx;
  };
  for (const Case& c : {Case{"missing", nullptr, -1}, Case{"empty", "", -2}, Case{"blank", "0;x;\r\n  \r\n", -3},
                        Case{"line", "0;2024.05.17 12:00;4;1;2;3;10;202;0;\r\n1;2024.05.17 12:15;4;25;24.75;24.5;1520;202;1;\r\n", 0}}) {
    const auto file = dir / c.name;
    if (c.content) Write(file, c.content);
    const TMereni m = Tdmd::loadLastLine(file);
    EXPECT_EQ(m.idx, c.idx) << c.name;
    if (c.idx == 0) {
      EXPECT_EQ(m.hh, 12);
      EXPECT_EQ(m.mm, 15);
      EXPECT_DOUBLE_EQ(m.t2, 24.75);
      EXPECT_EQ(m.hum, 1520);
      EXPECT_EQ(m.ErFlag, 1);
    }
  }
}

TEST_F(LastLineTest, LastLineInTheFilesOwnDateFormat) {
  const auto file = dir / "varnek.csv";
  Write(file, "0;17.05.2024 12:00:10;4;1;2;3;10;203;0;\r\n1;17.05.2024 12:15:20;4;25;24.75;24.5;1520;203;0;\r\n");
  TFormatSettings fs = DefaultFormatSettings();
  fs.DateSeparator = '.';
  fs.ShortDateFormat = "dd.mm.yyyy";
  const TMereni m = Tdmd::loadLastLine(file, fs);
  EXPECT_EQ(m.idx, 0);
  EXPECT_DOUBLE_EQ(m.dateTime, EncodeDateTime(2024, 5, 17, 12, 15, 20, 0));
  EXPECT_EQ(m.ss, 20);
}

TEST_F(LastLineTest, RetentionFileRoundTrip) {
  Tdmd dmd(dir, dir / "appdata");
  dmd.SetPoly(0, 0.0001, -0.1);
  TMereni m;
  m.year = 2024;
  m.month = 5;
  m.day = 17;
  m.dateTime = EncodeDateTime(2024, 5, 17, 12, 15, 0, 0);
  m.gtm = 4;
  m.t1 = 25;
  m.t2 = 24.75;
  m.t3 = -0.5;
  m.hum = 1520;
  m.serial = "92170001";
  dmd.AppendToMereni(oAppend, m, dmd.kmMereni);
  dmd.SaveWendelRetention();
  dmd.EmptyKBM();
  EXPECT_EQ(dmd.LoadWendel(), 1u);
  ASSERT_EQ(dmd.kmMereni.RecordCount(), 1u);
  const TMereniRow& row = dmd.kmMereni[0];
  EXPECT_EQ(row.Serial, "92170001");
  EXPECT_DOUBLE_EQ(row.datetime, m.dateTime);
  EXPECT_DOUBLE_EQ(row.t3, -0.5);
  EXPECT_EQ(row.hum, 1520);
  EXPECT_NEAR(row.vol, 0.052, 1e-12);
}

}  // namespace
}  // namespace quern
