// PNG pictures of the main window as a user sees it, written into build/screenshots/.
#include <QProgressBar>
#include <QTabWidget>

#include "tests/ui/ui_support.h"
#include "ui/firmware_tab.h"
#include "ui/options_tab.h"

namespace quern::test {
namespace {

void Shoot(QWidget& w, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(QUERN_BIN_DIR).parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  QApplication::processEvents();
  ASSERT_TRUE(w.grab().save(QString::fromStdString((folder / name).string()), "PNG")) << name;
}

TEST_F(UiTest, Screenshots) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\nTabFirmware=1\r\nBOOKMARK=0\r\nReadAll=1\r\n");
  ui::MainWindow& w = Open("full");
  ASSERT_TRUE(WaitFor([&] { return w.Reading() && w.ProgressBar()->value() > 150000; }));
  Shoot(w, "info-during-download.png");
  ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }, std::chrono::minutes(3)));
  QApplication::processEvents();
  Shoot(w, "info-after-download.png");
  w.Tabs()->setCurrentWidget(w.Options());
  Shoot(w, "options.png");
  w.Firmware()->Choose((home / "fw" / "KVR.txt").string());
  w.Tabs()->setCurrentWidget(w.Firmware());
  Shoot(w, "flash-firmware.png");
}

}  // namespace
}  // namespace quern::test
