// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/text_file.h"

#include <gtest/gtest.h>

#include "store/file_error.h"
#include "temp_dir.h"

namespace quern {
namespace {

class TextFileTest : public test::TempDir {
 protected:
  // Nothing but the target is left behind in the folder (no temporary files).
  std::size_t FilesInDir() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }
};

TEST_F(TextFileTest, NewFileIsWrittenButNeverReplaced) {
  WriteFileNew(dir / "d.csv", "a;\r\n");
  EXPECT_EQ(Read(dir / "d.csv"), "a;\r\n");
  EXPECT_THROW(WriteFileNew(dir / "d.csv", "b;\r\n"), EFileError);
  EXPECT_EQ(Read(dir / "d.csv"), "a;\r\n");
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(TextFileTest, ReplaceAndAppend) {
  WriteFileReplace(dir / "h.csv", "old\r\n");
  WriteFileReplace(dir / "h.csv", "new\r\n");
  AppendToFile(dir / "h.csv", "more\r\n");
  AppendToFile(dir / "l.csv", "first\r\n");
  EXPECT_EQ(Read(dir / "h.csv"), "new\r\nmore\r\n");
  EXPECT_EQ(Read(dir / "l.csv"), "first\r\n");
  EXPECT_EQ(FilesInDir(), 2u);
}

// What a killed write left behind is removed once it is stale; Quern's finished files, a
// write that may still run, and other people's files stay.
TEST_F(TextFileTest, StaleTemporariesAreRemoved) {
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  const struct {
    const char* name;
    bool stale;  // last written two hours ago
    bool removed;
  } cases[] = {
      {".data_94012345_2026_12_21_0.csv.Ab3dE9", true, true},
      {".logsave.csv.000000", true, true},
      {".data_94012345_2026_12_21_0.csv.Xy12zz", false, false},  // a write may still run
      {"data_94012345_2026_12_21_0.csv", true, false},
      {".data_1.csv.tmp", true, false},
      {".notes.txt.Ab3dE9", true, false},
      {".csv.Ab3dE9", true, false},
      {".data_1.csv.Ab-dE9", true, false},
  };
  for (const auto& c : cases) {
    Write(dir / c.name, "x");
    if (c.stale) std::filesystem::last_write_time(dir / c.name, old);
  }
  std::filesystem::create_directories(dir / ".sub.csv.Ab3dE9");
  const std::vector<std::filesystem::path> removed = RemoveStaleTemporaries(dir, std::chrono::hours(1));
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".sub.csv.Ab3dE9"));
  EXPECT_TRUE(RemoveStaleTemporaries(dir / "missing", std::chrono::hours(1)).empty());
}

TEST_F(TextFileTest, ErrorsNameThePath) {
  const auto file = dir / "no" / "such" / "x.csv";
  for (auto write : {+[](const std::filesystem::path& p) { WriteFileNew(p, "x"); },
                     +[](const std::filesystem::path& p) { WriteFileReplace(p, "x"); },
                     +[](const std::filesystem::path& p) { AppendToFile(p, "x"); }}) {
    try {
      write(file);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_NE(std::string(e.what()).find((dir / "no" / "such").string()), std::string::npos) << e.what();
    }
  }
  EnsureFolder(file.parent_path());
  WriteFileNew(file, "x");
  EXPECT_EQ(Read(file), "x");
}

}  // namespace
}  // namespace quern
