// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/process.h"
#include "tests/viewer/viewer_support.h"
#include "viewer/log_graph.h"

namespace quern::viewer {
namespace {

std::vector<std::string> Plot(const test::ViewerHome& home, std::vector<std::string> args) {
  std::vector<std::string> argv = {std::string(QUERN_BIN_DIR) + "/quern", "--home", home.dir.string(), "--plot"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(PlotCommandTest, DrawsTheGraphIntoTheFileTheExtensionNames) {
  test::ViewerHome home;
  const auto file = test::WriteDataFile(home.dir / "data_94000001_x.csv", {dQuern4, 96 * 4});
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string magic;  // the file's first bytes
  };
  const std::vector<Case> cases = {
      {"g.png", {"--size", "800x400"}, "\x89PNG"},
      {"g.bmp", {}, "BM"},
      {"g.pdf", {"--from", "2024-03-02", "--to", "2024-03-02"}, "%PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = home.dir / c.name;
    std::vector<std::string> args = {file.string(), "--out", out.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const test::Finished r = test::RunToEnd(Plot(home, args));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved " + out.string() + "\n");
    std::ifstream in(out, std::ios::binary);
    std::string head(c.magic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, c.magic);
  }
  const QImage png(QString::fromStdString((home.dir / "g.png").string()));
  EXPECT_EQ(png.size(), QSize(800, 400));
  bool red = false;
  for (int y = 0; y < png.height() && !red; ++y)
    for (int x = 0; x < png.width() && !red; ++x) red = (png.pixel(x, y) & 0xFFFFFF) == (LogGraph::SeriesColour(sT1).rgb() & 0xFFFFFF);
  EXPECT_TRUE(red);
}

// What --plot refuses writes no file and says why: an extension that names no format
// (it used to write BMP under any name), a range without data (it drew an empty 1970 axis).
TEST(PlotCommandTest, RefusedRequestsSayWhyAndWriteNothing) {
  test::ViewerHome home;
  const auto file = test::WriteDataFile(home.dir / "data_94000001_x.csv", {dQuern4, 96});
  struct Case {
    std::string out;
    std::vector<std::string> extra;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"noext", {}, 2, "PNG, PDF, BMP"},
      {"g.txt", {}, 2, "JPEG"},
      {"g.png", {"--from", "2030-01-01"}, 1, "no data between 2030-01-01 and the end"},
      {"g.png", {"--from", "2020-01-01", "--to", "2020-02-01"}, 1, "no data between 2020-01-01 and 2020-02-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + " " + (c.extra.empty() ? "" : c.extra[1]));
    const auto out = home.dir / c.out;
    std::vector<std::string> args = {file.string(), "--out", out.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const test::Finished r = test::RunToEnd(Plot(home, args));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(PlotCommandTest, AFileItCannotReadExitsOneWithTheReason) {
  test::ViewerHome home;
  const test::Finished r =
      test::RunToEnd(Plot(home, {(home.dir / "missing.csv").string(), "--out", (home.dir / "g.png").string()}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("missing.csv"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home.dir / "g.png"));
  // Only regular files: a FIFO would wait for ever, /dev/zero fill the memory.
  ASSERT_EQ(::mkfifo((home.dir / "fifo.csv").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", home.dir / "zero.csv");
  for (const char* name : {"fifo.csv", "zero.csv"}) {
    const test::Finished r2 = test::RunToEnd(
        Plot(home, {(home.dir / name).string(), "--out", (home.dir / "g.png").string()}), std::chrono::seconds(20));
    EXPECT_EQ(r2.code, 1) << name;
    EXPECT_NE(r2.err.find("not a regular file"), std::string::npos) << r2.err;
  }
  EXPECT_FALSE(std::filesystem::exists(home.dir / "g.png"));
  const test::Finished bad = test::RunToEnd(Plot(home, {"x.csv", "--out", "g.png", "--size", "big"}));
  EXPECT_EQ(bad.code, 2);
}

}  // namespace
}  // namespace quern::viewer
