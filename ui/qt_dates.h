// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TDateTime day numbers and Qt dates.
#include <QDate>
#include <QDateTime>

#include "model/datetime.h"

namespace quern::ui {

inline QDate QDateFromDateTime(TDateTime dt) {
  int y = 0, m = 0, d = 0;
  DecodeDate(dt, y, m, d);
  return QDate(y, m, d);
}

inline TDateTime DateTimeFromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

}  // namespace quern::ui
