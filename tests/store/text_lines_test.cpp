// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/file_error.h"

#include "temp_dir.h"

namespace quern {
namespace {

class ForEachLineTest : public test::TempDir {};

// Read piece by piece, the lines are those of the whole text, also when a piece ends
// between CR and LF or inside a line.
TEST_F(ForEachLineTest, GivesTheLinesOfSplitLinesWhateverThePieceSize) {
  const std::vector<std::string> texts = {
      "", "a", "a\r\n", "a\r\nbc\r\n\r\nd", "a\rb\nc\r\n", "\r\n\r\n", "\n\r", "long line here\r\nx\ry\n\nz\r",
  };
  for (const std::string& text : texts) {
    const auto file = dir / "t.csv";
    Write(file, text);
    std::vector<std::string> expected;
    for (std::string_view l : SplitLines(text)) expected.emplace_back(l);
    for (std::size_t piece : {1u, 2u, 3u, 5u, 64u}) {
      std::vector<std::string> got;
      ASSERT_TRUE(ForEachLine(file, [&](std::string_view l) { got.emplace_back(l); }, piece));
      EXPECT_EQ(got, expected) << "piece " << piece << " text '" << text << "'";
      // In batches, every view of a batch holds until the batch is done with.
      got.clear();
      ASSERT_TRUE(ReadLineBatches(
          file,
          [&](std::span<const std::string_view> lines) {
            got.insert(got.end(), lines.begin(), lines.end());
            return true;
          },
          piece));
      EXPECT_EQ(got, expected) << "batches of piece " << piece << " text '" << text << "'";
    }
  }
  EXPECT_FALSE(ForEachLine(dir / "missing.csv", [](std::string_view) {}));
}

// Only regular files of a sane size are read: a FIFO would wait for a writer for ever,
// a link to /dev/zero would fill the memory. Each is refused at once with its reason.
TEST_F(ForEachLineTest, OnlyRegularFilesOfASaneSizeAreRead) {
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
  std::filesystem::create_directories(dir / "folder.csv");
  Write(dir / "big.csv", "");
  std::filesystem::resize_file(dir / "big.csv", kMaxInputFileBytes + 1);  // sparse: costs no disk
  Write(dir / "ok.csv", "a\r\nb\r\n");
  struct Case {
    const char* name;
    const char* reason;  // empty: read
  };
  const Case cases[] = {
      {"fifo.csv", "not a regular file"}, {"zero.csv", "not a regular file"}, {"folder.csv", "it is a folder"},
      {"big.csv", "larger than 1024 MB"}, {"missing.csv", "No such file"},    {"ok.csv", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    std::string error;
    std::size_t lines = 0;
    EXPECT_EQ(ForEachLine(file, [&](std::string_view) { ++lines; }, 1 << 16, &error), *c.reason == 0);
    EXPECT_EQ(ReadFileBytes(file).has_value(), *c.reason == 0);
    if (*c.reason == 0) {
      EXPECT_EQ(lines, 2u);
      continue;
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_THROW(ReadInputFile(file), EFileError);
  }
  // Cancel between pieces gives nothing.
  EXPECT_FALSE(ReadInputFile(dir / "ok.csv", [] { return false; }).has_value());
}

}  // namespace
}  // namespace quern
