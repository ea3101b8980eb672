#include <QImage>
#include <gtest/gtest.h>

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

TEST(PlotCommandTest, AFileItCannotReadExitsOneWithTheReason) {
  test::ViewerHome home;
  const test::Finished r =
      test::RunToEnd(Plot(home, {(home.dir / "missing.csv").string(), "--out", (home.dir / "g.png").string()}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("missing.csv"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home.dir / "g.png"));
  const test::Finished bad = test::RunToEnd(Plot(home, {"x.csv", "--out", "g.png", "--size", "big"}));
  EXPECT_EQ(bad.code, 2);
}

}  // namespace
}  // namespace quern::viewer
