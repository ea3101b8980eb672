// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds one child widget and stands for it in a layout. A QLabel re-lays out its parents
// on every setText, and up the chain a QTabWidget repaints all of itself; the shield
// passes the child's size hints up only when they changed, so a message label that
// changes with every block repaints only itself.
#include <QSize>
#include <QWidget>

namespace quern::ui {

class LayoutShield : public QWidget {
 public:
  LayoutShield(QWidget* child, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Hints {
    QSize size, minimum;
    int height = -1;  // for the present width
    bool operator==(const Hints&) const = default;
  };
  Hints Current() const;

  QWidget* child_;
  Hints last_;
};

}  // namespace quern::ui
