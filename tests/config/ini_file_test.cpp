// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "config/ini_file.h"

namespace fs = std::filesystem;
using quern::config::FormatIniFloat;
using quern::config::ParseIniFloat;
using quern::config::ParseIniInteger;
using quern::config::TIniFile;

namespace {

const char* const kSample =
    "; settings of the field laptop\r\n"
    "[Options]\r\n"
    "Mode = 3\r\n"
    "SaveFolder=/data/kvr\r\n"
    "; keep this\r\n"
    "\r\n"
    "[other]\r\n"
    "Unknown=x\r\n"
    "Mode=99\r\n";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(IniFile, LookupsIgnoreLetterCaseAndStayInTheirSection) {
  TIniFile ini = TIniFile::FromBytes(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"OPTIONS", "MODE", "3"},         {"options", "mode", "3"},
      {"Options", "savefolder", "/data/kvr"},
      {"OTHER", "mode", "99"},          {"Other", "UNKNOWN", "x"},
      {"OPTIONS", "Unknown", "<def>"},  {"MISSING", "Mode", "<def>"},
      {"Options", "; keep this", "<def>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected);
  }
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("OTHERS"));
  EXPECT_TRUE(ini.ValueExists("options", "SAVEFOLDER"));
  EXPECT_FALSE(ini.ValueExists("options", "Unknown"));
}

// An editor may save the file with LF line ends or put a UTF-8 byte-order mark before
// the first section: it reads as the plain file does, and is saved without the mark.
TEST(IniFile, LfCrLfAndByteOrderMarkFilesReadAlike) {
  TIniFile lf = TIniFile::FromBytes("[A]\nk=v\nx= spaced value \n");
  TIniFile crlf = TIniFile::FromBytes("[A]\r\nk=v\r\nx= spaced value \r\n");
  TIniFile bom = TIniFile::FromBytes("\xEF\xBB\xBF[A]\r\nk=v\r\nx= spaced value \r\n");
  for (const TIniFile* ini : {&lf, &crlf, &bom}) {
    EXPECT_TRUE(ini->SectionExists("a"));
    EXPECT_EQ(ini->ReadString("a", "k", ""), "v");
    EXPECT_EQ(ini->ReadString("a", "x", ""), "spaced value");
    EXPECT_EQ(ini->ToBytes(), crlf.ToBytes());
  }
}

TEST(IniFile, FirstOfDuplicateKeysAndSectionsWins) {
  TIniFile ini = TIniFile::FromBytes("[A]\nk=1\nK=2\n[B]\nk=3\n[a]\nk=4\nz=5\n");
  EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);
  EXPECT_EQ(ini.ReadInteger("A", "z", 0), 0);
  ini.WriteInteger("a", "K", 7);
  EXPECT_EQ(ini.ToBytes(), "[A]\r\nk=7\r\nK=2\r\n[B]\r\nk=3\r\n[a]\r\nk=4\r\nz=5\r\n");
}

TEST(IniFile, QuotedValuesLoseTheirQuotes) {
  TIniFile ini = TIniFile::FromBytes("[A]\na=\"x y\"\nb='q'\nc=\"open\nd=it's\n");
  EXPECT_EQ(ini.ReadString("A", "a", ""), "x y");
  EXPECT_EQ(ini.ReadString("A", "b", ""), "q");
  EXPECT_EQ(ini.ReadString("A", "c", ""), "\"open");
  EXPECT_EQ(ini.ReadString("A", "d", ""), "it's");
}

TEST(IniFile, WritesReplaceInPlaceAndKeepEveryOtherLine) {
  TIniFile ini = TIniFile::FromBytes(kSample);
  ini.WriteInteger("OPTIONS", "MODE", 5);         // in place, key spelling of the file kept
  ini.WriteString("options", "NewKey", "n");      // end of the section, before the blank line
  ini.WriteBool("Fresh", "Flag", true);           // new section at the end
  EXPECT_EQ(ini.ToBytes(),
            "; settings of the field laptop\r\n"
            "[Options]\r\n"
            "Mode=5\r\n"
            "SaveFolder=/data/kvr\r\n"
            "; keep this\r\n"
            "NewKey=n\r\n"
            "\r\n"
            "[other]\r\n"
            "Unknown=x\r\n"
            "Mode=99\r\n"
            "[Fresh]\r\n"
            "Flag=1\r\n");
}

TEST(IniFile, ValueWithLineBreakCannotAddLines) {
  TIniFile ini;
  ini.WriteString("A", "folder", "x\r\n[B]\nk=evil");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.ReadString("A", "folder", ""), "x  [B] k=evil");
}

TEST(IniFile, EraseSectionAndDeleteKey) {
  TIniFile ini = TIniFile::FromBytes(kSample);
  ini.DeleteKey("OPTIONS", "mode");
  ini.DeleteKey("OPTIONS", "absent");
  ini.DeleteKey("absent", "mode");
  ini.EraseSection("OTHER");
  EXPECT_EQ(ini.ToBytes(),
            "; settings of the field laptop\r\n"
            "[Options]\r\n"
            "SaveFolder=/data/kvr\r\n"
            "; keep this\r\n"
            "\r\n");
  EXPECT_EQ(ini.ReadSection("options"), std::vector<std::string>{"SaveFolder"});
}

TEST(IniFile, IntegerReadRule) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"  12", 12},
      {"$1F", 31},
      {"$ffff", 0xFFFF},
      {"0x10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"12 ", std::nullopt},
      {"1.5", std::nullopt},
      {"true", std::nullopt},
      {"$G1", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIniInteger(c.text), c.value);
  }
}

TEST(IniFile, TypedReadsFallBackToTheDefault) {
  TIniFile ini = TIniFile::FromBytes(
      "[T]\nzero=0\none=1\ntwo=2\nneg=-1\nword=true\nempty=\nhex=$10\n"
      "comma=-3,0E-9\npoint=-3.0E-9\nbad=1.2.3\nnan=nan\n");
  struct BoolCase {
    const char* key;
    bool def;
    bool expected;
  } bools[] = {
      {"zero", true, false}, {"one", false, true},  {"two", false, true},
      {"neg", false, true},  {"hex", false, true},  {"word", false, false},
      {"word", true, true},  {"empty", true, true}, {"missing", true, true},
  };
  for (const auto& c : bools) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadBool("T", c.key, c.def), c.expected);
  }
  EXPECT_EQ(ini.ReadInteger("T", "hex", 5), 16);
  EXPECT_EQ(ini.ReadInteger("T", "word", 5), 5);
  EXPECT_EQ(ini.ReadInteger("T", "empty", 5), 5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "comma", 0), -3e-9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "point", 0), -3e-9);
  EXPECT_EQ(ini.ReadFloat("T", "bad", 1.5), 1.5);
  EXPECT_EQ(ini.ReadFloat("T", "nan", 1.5), 1.5);
  EXPECT_EQ(ini.ReadFloat("T", "empty", 1.5), 1.5);
}

TEST(IniFile, FloatReadRule) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0.2716909629901287", 0.2716909629901287},
      {"0,2716909629901287", 0.2716909629901287},
      {"-3e-9", -3e-9},
      {"-3,0E-9", -3e-9},
      {"+5", 5.0},
      {"5", 5.0},
      {" 5.2 ", 5.2},
      {".5", 0.5},
      {"1.234,5", std::nullopt},  // a comma makes the point a stray character
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"abc", std::nullopt},
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"5x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ParseIniFloat(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value);
    }
  }
}

TEST(IniFile, WrittenFloatsReadBackExactly) {
  for (double v : {-3e-9, 0.000161192, -0.109956505, 0.2716909629901287, 5.2, 0.0, -1e300, 1.0 / 3}) {
    SCOPED_TRACE(v);
    TIniFile ini;
    ini.WriteFloat("F", "v", v);
    EXPECT_EQ(ini.ReadFloat("F", "v", 42), v);
    EXPECT_EQ(ini.ReadString("F", "v", "").find(','), std::string::npos);
  }
  EXPECT_EQ(FormatIniFloat(0.000161192), "0.000161192");
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quern-ini-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(IniFileOnDisk, MissingFileIsEmptyAndSaveCreatesFolderAndFile) {
  fs::path p = dir_ / "sub" / "quern.ini";
  TIniFile ini = TIniFile::FromFile(p);
  EXPECT_FALSE(ini.SectionExists("A"));
  ini.WriteString("A", "k", "v");
  ini.SaveToFile(p);
  EXPECT_EQ(ReadAll(p), "[A]\r\nk=v\r\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Only the file itself is left: the temporary one was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1);
}

TEST_F(IniFileOnDisk, ReplacingKeepsBytesAndPermissions) {
  fs::create_directories(dir_);
  fs::path p = dir_ / "quern.ini";
  const std::string original = "[A]\nk=1\n\xE9t\xE9=\x8A\n";
  std::ofstream(p, std::ios::binary) << original;
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TIniFile ini = TIniFile::FromFile(p);
  EXPECT_EQ(ini.ReadString("A", "\xE9t\xE9", ""), "\x8A");
  ini.WriteInteger("A", "k", 2);
  ini.SaveToFile(p);
  EXPECT_EQ(ReadAll(p), "[A]\r\nk=2\r\n\xE9t\xE9=\x8A\r\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileOnDisk, FailedSaveThrowsAndLeavesNoTemporaryFile) {
  // A directory in the file's place makes the final rename fail, even for root.
  fs::create_directories(dir_ / "quern.ini" / "x");
  TIniFile ini;
  ini.WriteInteger("A", "k", 2);
  EXPECT_THROW(ini.SaveToFile(dir_ / "quern.ini"), std::system_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // A regular file where the folder should be.
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_THROW(ini.SaveToFile(dir_ / "plain" / "quern.ini"), std::system_error);
}
