// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli archive against simulated downloads, on both back ends.
#include <fstream>

#include <gtest/gtest.h>

#include "tests/archive/fixture.h"

namespace quern::archive {
namespace {

class ArchiveCliTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QUERN_NEED_BACKEND(GetParam());
    url_ = test::ArchiveUrlFor(GetParam(), dir_.path());
    ASSERT_FALSE(url_.empty());
  }
  test::Finished Cli(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QUERN_BIN_DIR) + "/quern-cli");
    args.insert(args.end(), {"--home", dir_.path().string(), "--archive", url_});
    return test::RunToEnd(args, std::chrono::seconds(120));
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  test::TempDir dir_;
  std::string url_;
};

TEST_P(ArchiveCliTest, DownloadsAreImportedOnceAndACutFileIsCompletedByItsCommandLog) {
  const std::string d = (dir_.path() / "d").string();
  auto r = Cli({"download", "--simulate=kvr4", "--count", "1", "--out", d});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "94012345 5760 records: 5760 new, 0 already there, 0 conflicts")) << r.out;

  r = Cli({"archive", "import", d});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "already imported ")) << r.out;
  EXPECT_TRUE(Has(r.out, "5760 records: 0 new, 5760 already there, 0 conflicts")) << r.out;  // the command log

  // A download cut short, imported, and later rebuilt from its command log.
  const std::string e = (dir_.path() / "e").string();
  r = Cli({"download", "--simulate=kvr4", "--count", "1", "--out", e, "--no-archive"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Has(r.out, "imported")) << r.out;
  std::filesystem::path data, log;
  for (const auto& f : std::filesystem::directory_iterator(e)) {
    const std::string name = f.path().filename().string();
    if (name.starts_with("data_")) data = f.path();
    if (name.starts_with("command_")) log = f.path();
  }
  ASSERT_FALSE(data.empty() || log.empty());
  std::string text;
  {
    std::ifstream in(data, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t cut = 0;
  for (int i = 0; i < 2000; ++i) cut = text.find('\n', cut) + 1;
  std::ofstream(data, std::ios::binary | std::ios::trunc) << text.substr(0, cut + 10);  // a line cut half way
  test::TempDir other;
  const std::string otherUrl = test::ArchiveUrlFor(GetParam(), other.path());
  auto cli2 = [&](std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QUERN_BIN_DIR) + "/quern-cli");
    args.insert(args.end(), {"--home", other.path().string(), "--archive", otherUrl});
    return test::RunToEnd(args);
  };
  r = cli2({"archive", "import", data.string()});
  EXPECT_TRUE(Has(r.out, "2000 records: 2000 new")) << r.out << r.err;
  r = cli2({"archive", "import", log.string()});
  EXPECT_TRUE(Has(r.out, "5760 records: 3760 new, 2000 already there, 0 conflicts")) << r.out << r.err;
  r = cli2({"archive", "status"});
  EXPECT_TRUE(Has(r.out, "\n94012345;KVR4;;2024-03-01 00:00:00;2024-04-29 23:45:00;")) << r.out;
  EXPECT_TRUE(Has(r.out, ";5760;0;0.00;0;0;")) << r.out;
}

TEST_P(ArchiveCliTest, StatusOverdueSetLoggersExport) {
  const auto file = test::WriteDataFile(dir_.path(), "94000001", "a", 0, 99);
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 10));
  ASSERT_EQ(Cli({"archive", "import", file.string()}).code, 0);

  auto r = Cli({"archive", "status", "--overdue", "5"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(Has(r.out, "94000001;KVR4;;2024-03-01 00:00:00;2024-03-02 00:45:00;")) << r.out;
  EXPECT_TRUE(Has(r.out, ";10;100;0;0.00;0;0;;\n")) << r.out;
  EXPECT_EQ(Cli({"archive", "status", "--overdue", "30"}).code, 0);

  r = Cli({"archive", "set", "94000001", "--site", "North plot", "--soil", "sand", "--lat", "49.5", "--note", "by the oak"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Cli({"archive", "set", "94000001", "--site", "a;b"}).code, 2);
  EXPECT_EQ(Cli({"archive", "set", "94000001", "--soil", "peat"}).code, 1);
  r = Cli({"archive", "loggers"});
  EXPECT_EQ(r.out, "serial;kind;site;soil;lat;lon;note;files;records\n94000001;KVR4;North plot;'Sand';49.5;;by the oak;1;100\n");

  const std::string out = (dir_.path() / "wide.csv").string();
  r = Cli({"archive", "export", "--site", "North plot", "--calibrated", "--format", "wide", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "saved " + out + " 101 lines\n");
  EXPECT_EQ(Cli({"archive", "export", "--format", "tall", out}).code, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveCliTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace quern::archive
