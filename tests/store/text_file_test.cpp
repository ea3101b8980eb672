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
