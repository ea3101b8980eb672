// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/cal.h"

#include <fmt/format.h>

#include "model/format_datetime.h"

namespace quern {

namespace {

// End-of-day offsets, fractions of a day after midnight.
constexpr double kPresentEnd = 0.9999;     // 23:59:51.36
constexpr double kMonthEnd = 0.99999;      // 23:59:59.136
constexpr double kFromPushEnd = 0.998;     // 23:57:07.2
constexpr double kPresentStart = 0.000001;
constexpr double kDayProbe = 0.000001;

struct YearMonth {
  int year = 0, month = 0;
};

YearMonth YearMonthOf(TDateTime t) {
  int y = 0, m = 0, d = 0;
  DecodeDate(t, y, m, d);
  return {y, m};
}

int MonthOf(TDateTime t) { return YearMonthOf(t).month; }

int DaysInMonthOf(TDateTime t) {
  const YearMonth ym = YearMonthOf(t);
  return DaysInMonth(ym.year, ym.month);
}

TDateTime FirstDay(int year, int month) { return EncodeDate(year, month, 1); }
TDateTime LastDay(int year, int month) { return EncodeDate(year, month, DaysInMonth(year, month)); }

}  // namespace

TCal::TCal(TDateTime present) { SetPresent(present); }

std::string TCal::foFrom(const TFormatSettings& fs) const { return DateTimeToStr(fFrom, fs); }
std::string TCal::foTo(const TFormatSettings& fs) const { return DateTimeToStr(fTo, fs); }

void TCal::Fire(const TSenderNotifyEvent& ev) {
  if (ev) ev(*this);
}

void TCal::SetPresent(TDateTime present) {
  const YearMonth ym = YearMonthOf(present);
  const TDateTime from = FirstDay(ym.year, ym.month) + kPresentStart;
  const TDateTime to = LastDay(ym.year, ym.month) + kPresentEnd;
  if (from > to) throw ECalendarException("Cannot select from<to");
  fMonth = static_cast<std::uint16_t>(ym.month);
  SetFromTo(from, to);
}

void TCal::SetFromTo(TDateTime from, TDateTime to) {
  fFrom = from;
  fTo = to;
  Fire(OnFrom);
  Fire(OnTo);
  const int m = MonthOf(fFrom);
  if (m == MonthOf(fTo)) {
    fMonth = static_cast<std::uint16_t>(m);
    Fire(OnMonth);
  }
  Fire(OnChange);
  Fire(OnCube);
}

void TCal::SetWholeMonth(int year, int month) {
  fFrom = FirstDay(year, month);
  fTo = LastDay(year, month) + kMonthEnd;
  fMonth = static_cast<std::uint16_t>(month);
}

void TCal::NextMonth() {
  YearMonth ym = YearMonthOf(fFrom);
  ym = ym.month == 12 ? YearMonth{ym.year + 1, 1} : YearMonth{ym.year, ym.month + 1};
  SetWholeMonth(ym.year, ym.month);
  Fire(OnMonth);
  Fire(OnFrom);
  Fire(OnTo);
  Fire(OnChange);
}

void TCal::PrevMonth() {
  YearMonth ym = YearMonthOf(fFrom);
  ym = ym.month == 1 ? YearMonth{ym.year - 1, 12} : YearMonth{ym.year, ym.month - 1};
  SetWholeMonth(ym.year, ym.month);
  Fire(OnMonth);
  Fire(OnFrom);
  Fire(OnTo);
  Fire(OnChange);
}

void TCal::SetMonth(int v) {
  if (v < 1 || v > 12) throw ECalendarException(fmt::format("Month {} not in the range", v));
  SetWholeMonth(YearMonthOf(fFrom).year, v);
  Fire(OnFrom);
  Fire(OnTo);
  Fire(OnChange);
}

void TCal::UpdateMonthFromRange() {
  const double days = DateOf(fTo + kDayProbe) - DateOf(fFrom + kDayProbe);
  fMonth = days > DaysInMonthOf(fFrom) ? 0 : static_cast<std::uint16_t>(MonthOf(fFrom));
}

void TCal::SetdFrom(TDateTime v) {
  fFrom = v;
  if (v > fTo) fTo = DateOf(v) + kFromPushEnd;
  UpdateMonthFromRange();
  Fire(OnTo);
  Fire(OnMonth);
  Fire(OnChange);
}

void TCal::SetdTo(TDateTime v) {
  fTo = v;
  if (v < fFrom) fFrom = DateOf(v);
  UpdateMonthFromRange();
  Fire(OnFrom);
  Fire(OnMonth);
  Fire(OnChange);
}

}  // namespace quern
