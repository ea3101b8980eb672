#include "ui/led_grid.h"

#include <QHeaderView>

namespace quern::ui {

LedGrid::LedGrid(QWidget* parent) : QTableWidget(2, kLedColumns, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setDefaultSectionSize(120);
  verticalHeader()->setDefaultSectionSize(24);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFixedSize(120 * kLedColumns + 2 * frameWidth(), 48 + 2 * frameWidth());
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSize(10);
  for (int c = 0; c < kLedColumns; ++c) {
    auto* top = new QTableWidgetItem;
    top->setFont(bold);
    top->setForeground(Qt::black);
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
