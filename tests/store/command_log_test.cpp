// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/command_log.h"

#include <gtest/gtest.h>

#include "store/file_error.h"
#include "temp_dir.h"

namespace quern {
namespace {

class CommandLogTest : public test::TempDir {
 protected:
  TCommandLog log;
};

TEST_F(CommandLogTest, LineForms) {
  log.EditLine("orphan");  // no line yet: a line of its own
  log.Add("C", sCommand);
  log.Add("@C=2024/05/17 12:00:00+02", sReply);
  log.Add("#@#=92170001", sCommand);
  log.EditLine("#@#=92170001");
  log.EditLine("Q@Q=1");
  EXPECT_EQ(log.Content(),
            ",orphan\r\n>> C\r\n<<@C=2024/05/17 12:00:00+02\r\n>> #@#=92170001,#@#=92170001,Q@Q=1\r\n");
  ASSERT_EQ(log.Count(), 4u);
  EXPECT_EQ(log.Line(3), ">> #@#=92170001,#@#=92170001,Q@Q=1");
}

// The file must always equal the whole list, however writes, edits and new names
// interleave; each step is followed by a flush.
TEST_F(CommandLogTest, FileMirrorsListThroughEditsAndNewNames) {
  log.SetFile(dir / "a.csv");
  log.Add("#@#=1", sCommand);
  log.Flush();
  EXPECT_EQ(Read(dir / "a.csv"), log.Content());
  log.EditLine("#@#=1");  // grows the written last line
  log.EditLine("#@#=1");
  log.Flush();
  EXPECT_EQ(Read(dir / "a.csv"), ">> #@#=1,#@#=1,#@#=1\r\n");
  log.Add("D", sCommand);
  log.Add("@D=0102", sReply);
  log.Flush();
  EXPECT_EQ(Read(dir / "a.csv"), log.Content());
  log.Add("#@#=2", sCommand);
  log.EditLine("#@#=2");
  log.SetFile(dir / "b.csv");  // a new logger: the new file gets every line
  log.Flush();
  EXPECT_EQ(Read(dir / "b.csv"), log.Content());
  EXPECT_EQ(Read(dir / "a.csv"), ">> #@#=1,#@#=1,#@#=1\r\n>> D\r\n<<@D=0102\r\n");
}

TEST_F(CommandLogTest, ExistingFileOfTheNameIsReplacedWhole) {
  Write(dir / "c.csv", std::string(500, 'x'));
  log.SetFile(dir / "c.csv");
  log.Add("H", sCommand);
  log.Flush();
  EXPECT_EQ(Read(dir / "c.csv"), ">> H\r\n");
}

TEST_F(CommandLogTest, UnwritableFileNamesThePath) {
  log.SetFile(dir / "missing" / "c.csv");
  log.Add("H", sCommand);
  try {
    log.Flush();
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "missing" / "c.csv").string()), std::string::npos) << e.what();
  }
  // After the folder appears the next flush catches up.
  std::filesystem::create_directories(dir / "missing");
  log.Flush();
  EXPECT_EQ(Read(dir / "missing" / "c.csv"), ">> H\r\n");
}

}  // namespace
}  // namespace quern
