// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The LED grid of the Info tab: six columns, a short text over a coloured cell.
#include <QTableWidget>

namespace quern::ui {

// Colour codes of the lower row.
inline constexpr int kLedNone = 0, kLedGreen = 1, kLedPaleGreen = 2, kLedYellow = 3, kLedRed = -1;
inline constexpr int kLedColumns = 6;

class LedGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit LedGrid(QWidget* parent = nullptr);
  // A negative column means the one after the column written last.
  void SetLed(int column, const QString& text, int code);
  void ClearLeds();
  QString LedText(int column) const;
  int LedCode(int column) const;
  static QColor CodeColour(int code, const QPalette& palette);

 private:
  int cursor_ = 1;
  int codes_[kLedColumns] = {};
};

}  // namespace quern::ui
