// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/datetime.h"
#include "model/format_settings.h"

namespace quern {

class ECalendarException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The date range the viewer shows: a start, an end and, when the range lies within one
// calendar month, that month (0 otherwise). Steps month by month and keeps the three
// consistent when one is edited; after each change it tells its owner through the
// callbacks (unset ones are skipped), which update pickers and month selector.
class TCal {
 public:
  using TSenderNotifyEvent = std::function<void(TCal& sender)>;

  // The whole month of present (local "now" by default); no callback is bound yet.
  explicit TCal(TDateTime present = Now());

  TDateTime dFrom() const { return fFrom; }
  TDateTime dTo() const { return fTo; }
  std::uint16_t Month() const { return fMonth; }
  // dFrom / dTo as date-time text.
  std::string foFrom(const TFormatSettings& fs = DefaultFormatSettings()) const;
  std::string foTo(const TFormatSettings& fs = DefaultFormatSettings()) const;

  // The range becomes the whole month of present.
  void SetPresent(TDateTime present);
  // Sets both ends as given.
  void SetFromTo(TDateTime from, TDateTime to);
  // The whole next / previous month of the month of dFrom.
  void NextMonth();
  void PrevMonth();
  // The whole month v (1..12) of the year of dFrom; ECalendarException otherwise, and
  // nothing changes.
  void SetMonth(int v);
  // Set one end; the other end moves when the range would be inverted, and the month
  // follows the range.
  void SetdFrom(TDateTime v);
  void SetdTo(TDateTime v);

  TSenderNotifyEvent OnFrom;    // the start was changed by the calendar
  TSenderNotifyEvent OnTo;      // the end was changed by the calendar
  TSenderNotifyEvent OnMonth;   // the month was changed by the calendar
  TSenderNotifyEvent OnChange;  // after every change
  TSenderNotifyEvent OnCube;    // after SetFromTo
  TSenderNotifyEvent OnMonthCallBack;  // kept for the owner; never called

 private:
  void Fire(const TSenderNotifyEvent& ev);
  void SetWholeMonth(int year, int month);
  void UpdateMonthFromRange();

  TDateTime fFrom = 0;
  TDateTime fTo = 0;
  std::uint16_t fMonth = 0;
};

}  // namespace quern
