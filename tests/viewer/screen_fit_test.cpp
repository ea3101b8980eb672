// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "tests/viewer/viewer_support.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"

namespace quern::viewer {
namespace {

using test::WaitUntil;

// What a user could not reach or read: a widget outside the window, a label or button
// whose text does not fit. Widgets inside a scroll area scroll into view, so only the
// scroll area itself must fit.
std::vector<std::string> Misfits(QWidget& window) {
  std::vector<std::string> out;
  const QRect inside = window.rect();
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window) || w->isWindow()) continue;
    bool scrolled = false;
    for (QWidget* p = w->parentWidget(); p && p != &window && !scrolled; p = p->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) scrolled = area->viewport()->isAncestorOf(w);
    if (scrolled) continue;
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
    if (!inside.contains(r)) out.push_back(name.toStdString() + " outside the window");
    QString text;
    int room = 0, need = 0;
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && !l->text().isEmpty() && l->pixmap().isNull()) {
      text = l->text();
      room = l->contentsRect().width();
      need = l->fontMetrics().horizontalAdvance(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
      text = b->text();
      room = b->width();
      need = b->minimumSizeHint().width();
    }
    if (need > room) out.push_back(name.toStdString() + " '" + text.toStdString() + "' does not fit");
  }
  return out;
}

// The viewer on a simulated KVR4 download at 1366 x 768, at the same screen scaled by 1.5
// (910 x 512 logical pixels) and with a dark palette: every page reachable and readable.
TEST(ScreenFitTest, TheViewerFitsSmallScaledAndDarkScreens) {
  test::ViewerHome home;
  const auto dir = home.dir / "downloads";
  const test::Finished cli = test::RunToEnd({std::string(QUERN_BIN_DIR) + "/quern-cli", "download", "--home",
                                             home.dir.string(), "--simulate=kvr4", "--count", "1", "--out",
                                             dir.string()},
                                            std::chrono::seconds(180));
  ASSERT_EQ(cli.code, 0) << cli.err;
  struct Case {
    const char* name;
    QSize size;
    bool dark;
  };
  const QPalette light = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 45));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(55, 55, 55));
  dark.setColor(QPalette::ButtonText, Qt::white);
  for (const Case& c : {Case{"1366x768", {1366, 768}, false}, Case{"1366x768_scale1.5", {910, 512}, false},
                        Case{"1366x768_dark", {1366, 768}, true}}) {
    SCOPED_TRACE(c.name);
    QApplication::setPalette(c.dark ? dark : light);
    LogWindow window(home.Context());
    window.resize(c.size);
    window.show();
    bool shown = false;
    QObject::connect(&window, &LogWindow::dataShown, [&] { shown = true; });
    window.ShowPath(dir);
    ASSERT_TRUE(WaitUntil([&] { return shown && !window.Busy(); }, 120000));
    for (int page = 0; page < window.Pages()->count(); ++page) {
      window.Pages()->setCurrentIndex(page);
      QCoreApplication::processEvents();
      EXPECT_EQ(window.size(), c.size) << "the window grew past the screen";
      for (const std::string& m : Misfits(window)) ADD_FAILURE() << "page " << page << ": " << m;
      const std::filesystem::path shot =
          std::filesystem::path(QUERN_SCREENSHOT_DIR) / (std::string("viewer_") + c.name + "_page" + std::to_string(page) + ".png");
      std::filesystem::create_directories(shot.parent_path());
      EXPECT_TRUE(window.grab().save(QString::fromStdString(shot.string()), "PNG"));
    }
    // The status bar's progress and Cancel are on the screen.
    EXPECT_TRUE(window.rect().contains(QRect(window.CancelButton()->mapTo(&window, QPoint()), window.CancelButton()->size())));
    if (c.dark) {
      // The graph takes the dark palette: its background is dark, not a white block.
      window.Pages()->setCurrentIndex(0);
      LogGraph* g = window.Graph();
      g->replot(QCustomPlot::rpImmediateRefresh);
      const QImage image = g->grab().toImage();
      EXPECT_LT(qGray(image.pixel(2, image.height() / 2)), 100);
    }
  }
  QApplication::setPalette(light);
}

}  // namespace
}  // namespace quern::viewer
