// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive's comparison: several loggers' series of one quantity over each other,
// over a chosen time range, read from the archive off the UI thread.
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/compare.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QTimer;

namespace quern::viewer {

class BackgroundTask;
class CompareGraph;

class CompareWindow : public QWidget {
  Q_OBJECT
 public:
  // url as ResolveArchiveUrl gives it; loggers as the archive lists them (the range
  // starts as the span of their series).
  CompareWindow(std::string url, std::vector<archive::TLogger> loggers, QWidget* parent = nullptr);
  ~CompareWindow() override;

  // Chooses the quantity (one the loggers carry) and reads the series again.
  bool SetQuantity(archive::TCompareQuantity quantity);
  archive::TCompareQuantity Quantity() const;
  CompareGraph* Graph() const { return graph_; }
  QComboBox* QuantityBox() const { return quantity_; }
  QString Message() const;

  // The combo box's name of a quantity and the value axis's title.
  static QString QuantityName(archive::TCompareQuantity quantity);
  static QString AxisTitle(archive::TCompareQuantity quantity);

 signals:
  // The series of a reading are on the graph (or the reading failed: Message() says).
  void seriesShown();

 private:
  void Load();

  std::string url_;
  std::vector<archive::TLogger> loggers_;
  QComboBox* quantity_ = nullptr;
  QDateEdit* from_ = nullptr;
  QDateEdit* to_ = nullptr;
  QLabel* message_ = nullptr;
  CompareGraph* graph_ = nullptr;
  QTimer* rangeEdited_ = nullptr;
  BackgroundTask* task_ = nullptr;
  bool pending_ = false;  // asked again while a reading runs
  std::pair<std::int64_t, std::int64_t> shownRange_{1, 0};  // of the series on the graph
};

}  // namespace quern::viewer
