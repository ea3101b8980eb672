// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;

namespace quern::viewer {

class LogGraph;

// The controls of the "Graph" page: the range (From, To, month and its arrows, Show),
// the picture, the time conversion and the graph. The viewer window gives them their
// actions; sizes come from the font, so the page fits a small or scaled screen.
class GraphPage : public QWidget {
  Q_OBJECT
 public:
  explicit GraphPage(QWidget* parent = nullptr);

  // The twelve month names of the locale, the current month selected.
  void FillMonths();

  QDateTimeEdit *from, *to;
  QComboBox* month;
  QPushButton *prev, *next, *show, *savePicture, *fixTime;
  QCheckBox *wholeFolder, *fileBrowser;
  LogGraph* graph;
};

}  // namespace quern::viewer
