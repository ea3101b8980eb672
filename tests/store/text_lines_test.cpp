#include "store/text_lines.h"

#include <gtest/gtest.h>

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
    }
  }
  EXPECT_FALSE(ForEachLine(dir / "missing.csv", [](std::string_view) {}));
}

}  // namespace
}  // namespace quern
