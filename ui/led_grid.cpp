// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/led_grid.h"

#include <QHeaderView>
#include <algorithm>

namespace quern::ui {

LedGrid::LedGrid(QWidget* parent) : QTableWidget(2, kLedColumns, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Columns as wide as the longest light text on one line; a narrower window wraps the
  // texts onto a second line, and never makes a column narrower than its longest word.
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  const QString longest[] = {tr("Firmware unsupported"), tr("Firmware not checked"), tr("Mode kept: Experiment"),
                             tr("Special firmware")};
  const int margin = fm.height();
  int column = 0, word = 0;
  for (const QString& text : longest) {
    column = std::max(column, fm.horizontalAdvance(text) + margin);
    for (const QString& w : text.split(' ')) word = std::max(word, fm.horizontalAdvance(w) + margin);
  }
  const int row = fm.height() + fm.height() / 2;
  const int top = 2 * fm.height() + fm.height() / 2;
  horizontalHeader()->setDefaultSectionSize(column);
  verticalHeader()->setDefaultSectionSize(row);
  setWordWrap(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The columns share the width.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  horizontalHeader()->setMinimumSectionSize(word);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMinimumWidth(word * kLedColumns + 2 * frameWidth());
  setMaximumWidth(column * kLedColumns + 2 * frameWidth());
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setRowHeight(0, top);
  setFixedHeight(top + row + 2 * frameWidth());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  for (int c = 0; c < kLedColumns; ++c) {
    auto* top = new QTableWidgetItem;
    top->setFont(bold);
    top->setTextAlignment(Qt::AlignCenter);
    setItem(0, c, top);
    setItem(1, c, new QTableWidgetItem);
  }
  ClearLeds();
}

QColor LedGrid::CodeColour(int code, const QPalette& palette) {
  switch (code) {
    case kLedNone: return palette.color(QPalette::Base);
    case kLedGreen: return QColor(0, 170, 0);
    case kLedPaleGreen: return QColor(190, 240, 190);
    case kLedYellow: return QColor(255, 220, 0);
    case kLedRed: return QColor(220, 0, 0);
    default: return QColor(255, 0, 255);
  }
}

void LedGrid::SetLed(int column, const QString& text, int code) {
  if (column < 0) column = cursor_;
  if (column >= kLedColumns) return;
  item(0, column)->setText(text);
  item(0, column)->setToolTip(text);  // the whole text where the column shortens it
  item(0, column)->setBackground(palette().color(QPalette::Base));
  item(1, column)->setBackground(CodeColour(code, palette()));
  codes_[column] = code;
  cursor_ = column + 1;
}

void LedGrid::ClearLeds() {
  for (int c = 0; c < kLedColumns; ++c) {
    item(0, c)->setText({});
    item(0, c)->setBackground(palette().color(QPalette::Base));
    item(1, c)->setBackground(palette().color(QPalette::Base));
    codes_[c] = kLedNone;
  }
  cursor_ = 1;
}

QString LedGrid::LedText(int column) const { return item(0, column)->text(); }

int LedGrid::LedCode(int column) const { return codes_[column]; }

}  // namespace quern::ui
