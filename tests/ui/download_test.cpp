// A simulated download driven through the main window, from the logger on the adapter to
// the data file, and the orderly close after it.
#include <QLabel>
#include <QProgressBar>

#include "tests/ui/ui_support.h"
#include "ui/info_tab.h"
#include "ui/led_grid.h"

namespace quern::test {
namespace {

std::size_t CountLines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++n;
  return n;
}

TEST_F(UiTest, SimulatedDownloadShowsEveryStepAndWritesTheDataFile) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=1\r\nReadData=1\r\nSaveFolder=data\r\n");
  ui::MainWindow& w = Open("kvr4");
  int maxSeen = 0;
  ASSERT_TRUE(WaitFor([&] {
    maxSeen = std::max(maxSeen, w.ProgressBar()->maximum());
    return w.Downloads() >= 1;
  })) << w.MessageLabel()->text().toStdString();

  ui::LedGrid* leds = w.Leds();
  EXPECT_TRUE(leds->LedText(0).startsWith("Tm:"));
  EXPECT_TRUE(leds->LedCode(0) == ui::kLedGreen || leds->LedCode(0) == ui::kLedPaleGreen);
  EXPECT_TRUE(leds->LedText(2) == "Time set OK" || leds->LedText(2) == "Time is OK") << leds->LedText(2).toStdString();
  EXPECT_EQ(leds->LedCode(2), ui::kLedGreen);
  EXPECT_FALSE(leds->LedText(3).isEmpty());
  EXPECT_EQ(leds->LedCode(3), ui::kLedGreen);
  EXPECT_EQ(leds->LedText(5), "FIN");
  EXPECT_EQ(leds->LedCode(5), ui::kLedGreen);
  EXPECT_EQ(ui::LedGrid::CodeColour(ui::kLedGreen, leds->palette()), leds->item(1, 5)->background().color());

  EXPECT_TRUE(w.Info()->Value("labSerial")->text().contains("94")) << w.Info()->Value("labSerial")->text().toStdString();
  EXPECT_EQ(w.MessageLabel()->text(), "Dettach the device !!!");
  EXPECT_GT(maxSeen, 100);  // the bar was given the end address
  EXPECT_EQ(w.ProgressBar()->value(), 0);

  const std::filesystem::path file = w.LastDataFile();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), home / "data");
  EXPECT_EQ(file.filename().string().substr(0, 5), "data_");
  const std::string text = ReadText(file);
  EXPECT_GE(CountLines(text), 5760u);
  ASSERT_EQ(shown.size(), 1u);  // the viewer opened on the new file
  EXPECT_EQ(shown[0], file);

  CloseWindow();
  const std::string ini = ReadText(home / "quern.ini");
  EXPECT_NE(ini.find("ShowGraphAfterRead=1"), std::string::npos);
}

TEST_F(UiTest, ClosingDuringADownloadKeepsWhatWasCommitted) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\nReadData=1\r\nBOOKMARK=0\r\nReadAll=1\r\n");
  ui::MainWindow& w = Open("full");
  ASSERT_TRUE(WaitFor([&] { return w.Reading() && w.ProgressBar()->value() > 20000; }));
  CloseWindow();
  const std::filesystem::path file = w.LastDataFile();
  ASSERT_FALSE(file.empty()) << "the committed blocks were saved";
  const std::size_t lines = CountLines(ReadText(file));
  EXPECT_GT(lines, 100u);
  EXPECT_LT(lines, 524287u);
  EXPECT_TRUE(std::filesystem::exists(home / "quern.ini"));
}

}  // namespace
}  // namespace quern::test
