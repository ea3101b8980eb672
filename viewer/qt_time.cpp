// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/qt_time.h"

#include <QTimeZone>

namespace quern::viewer {

QDateTime ToQDateTime(TDateTime t) {
  if (t < MinDateTime || t > MaxDateTime) t = 0;
  const TDateTimeFields f = DecodeDateTime(t);
  return QDateTime(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second, f.msec), Qt::UTC);
}

TDateTime FromQDateTime(const QDateTime& t) {
  TDateTime out = 0;
  const QDate d = t.date();
  const QTime tm = t.time();
  TryEncodeDateTime(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec(), out);
  return out;
}

}  // namespace quern::viewer
