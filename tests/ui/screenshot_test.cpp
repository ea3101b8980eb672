// SPDX-License-Identifier: GPL-3.0-or-later
// PNG pictures of the main window as a user sees it, written into build/screenshots/,
// and what a user would see wrong in them: a widget outside its window, a label or a
// button whose text does not fit, a window larger than its screen. CMake runs this for a
// 1366x768 screen, a 1920x1080 screen at scale 1.5 and a dark palette (QUERN_SHOT names
// the run; QUERN_SHOT_DARK asks for the dark palette).
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <cstdlib>

#include "tests/ui/ui_support.h"
#include "ui/elided_label.h"
#include "ui/firmware_tab.h"
#include "ui/info_tab.h"
#include "ui/led_grid.h"
#include "ui/options_tab.h"

namespace quern::test {
namespace {

std::string RunName() {
  const char* name = std::getenv("QUERN_SHOT");
  return name ? name : "default";
}

QPalette DarkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(45, 45, 48));
  p.setColor(QPalette::WindowText, QColor(230, 230, 230));
  p.setColor(QPalette::Base, QColor(30, 30, 32));
  p.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
  p.setColor(QPalette::Text, QColor(230, 230, 230));
  p.setColor(QPalette::Button, QColor(55, 55, 60));
  p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  p.setColor(QPalette::Highlight, QColor(60, 110, 190));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
  p.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
  return p;
}

// A widget drawn inside a scrolling area may lie outside the window: it is scrolled to.
bool Scrolled(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p); area && area->viewport()->isAncestorOf(w)) return true;
  return false;
}

// What does not fit in the window as it is shown now.
std::vector<std::string> Misfits(QWidget* window) {
  std::vector<std::string> out;
  const auto name = [](const QWidget* w) {
    return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
  };
  const QRect room = window->rect().adjusted(-1, -1, 1, 1);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow() || Scrolled(w, window)) continue;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!room.contains(r)) out.push_back(name(w) + " lies outside the window");
    if (const auto* label = qobject_cast<const QLabel*>(w);
        label && !label->wordWrap() && label->pixmap().isNull() && !dynamic_cast<const ui::ElidedLabel*>(label) &&
        label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text())) {
      int needed = 0;
      for (const QString& line : label->text().split('\n')) needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
      if (needed > label->contentsRect().width() - 2 * label->margin() + 1)
        out.push_back(name(w) + " \"" + label->text().toStdString() + "\" does not fit");
    }
    // A light's text may wrap onto its second line, never be cut.
    if (const auto* leds = qobject_cast<const ui::LedGrid*>(w)) {
      for (int c = 0; c < ui::kLedColumns; ++c) {
        const QTableWidgetItem* item = leds->item(0, c);
        if (item->text().isEmpty()) continue;
        const QRect cell = leds->visualItemRect(item).adjusted(3, 1, -3, -1);
        const QRect needed = QFontMetrics(item->font()).boundingRect(cell, Qt::AlignCenter | Qt::TextWordWrap, item->text());
        if (needed.width() > cell.width() || needed.height() > cell.height())
          out.push_back(name(w) + " light \"" + item->text().toStdString() + "\" does not fit");
      }
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w);
        button && !button->text().isEmpty() && button->sizeHint().width() > button->width() + 1)
      out.push_back(name(w) + " \"" + button->text().toStdString() + "\" does not fit");
  }
  return out;
}

void Check(QWidget& w, const std::string& shot) {
  const std::filesystem::path folder = std::filesystem::path(QUERN_BIN_DIR).parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  QApplication::processEvents();
  const std::string file = shot + "-" + RunName() + ".png";
  EXPECT_TRUE(w.grab().save(QString::fromStdString((folder / file).string()), "PNG")) << file;
  for (const std::string& m : Misfits(&w)) ADD_FAILURE() << file << ": " << m;
}

TEST_F(UiTest, Screenshots) {
  if (std::getenv("QUERN_SHOT_DARK")) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(DarkPalette());
  }
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\nTabFirmware=1\r\nBOOKMARK=0\r\nReadAll=1\r\n");
  ui::MainWindow& w = Open("full", false);
  const QRect screen = w.screen()->availableGeometry();
  EXPECT_LE(w.frameGeometry().width(), screen.width());
  EXPECT_LE(w.frameGeometry().height(), screen.height());
  ASSERT_TRUE(WaitFor([&] { return w.Reading() && w.ProgressBar()->value() > 150000; }));
  Check(w, "info-during-download");
  ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }, std::chrono::minutes(3)));
  Check(w, "info-after-download");
  w.Tabs()->setCurrentWidget(w.Options());
  Check(w, "options");
  w.Firmware()->Choose((home / "fw" / "KVR.txt").string());
  w.Tabs()->setCurrentWidget(w.Firmware());
  Check(w, "flash-firmware");
  w.Tabs()->setCurrentIndex(w.Tabs()->count() - 1);
  Check(w, "about");
  // The smallest the window may be made still shows everything.
  w.resize(w.minimumSizeHint());
  w.Tabs()->setCurrentWidget(w.Info());
  Check(w, "info-smallest");
  CloseWindow();
}

}  // namespace
}  // namespace quern::test
