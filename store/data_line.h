// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "model/mereni.h"
#include "store/mereni_row.h"

namespace quern {

// How data lines are written: the date-time format and the decimal separator. The
// format is compiled once; formats of fixed-width numbers and separators (the usual
// "yyyy.mm.dd hh:nn" kind) are written directly, any other through FormatDateTime.
class TLineFormat {
 public:
  TLineFormat(std::string_view dateTimeFormat = "yyyy.mm.dd hh:nn", char decimalSeparator = '.');

  const std::string& dateTimeFormat() const { return format_; }
  char decimalSeparator() const { return separator_; }
  void AppendDateTime(std::string& out, TDateTime dt) const;

 private:
  enum Token : char { kYear4, kYear2, kMonth, kDay, kHour, kMinute, kSecond, kMilli, kLiteral };
  struct Item {
    Token token;
    char literal;
  };
  std::string format_;
  char separator_;
  std::vector<Item> items_;
  bool direct_ = false;
};

// The data-file line of a measurement without line end:
//   idx;date time;gtm;t1;t2;t3;hum;mvs;ErFlag;
// Calibrated, field 8 is the volumetric water content in percent with one decimal
// (v_full x 100) and status is last:  idx;date time;gtm;t1;t2;t3;hum;vol %;mvs;
// A measurement without a date (HasDate) gives an empty line. Appends without
// allocating once out has room.
void AppendDataLine(std::string& out, const TMereni& m, bool calibrated, const TLineFormat& format);

// A measurement has a date once a date came before it: year 0 marks one decoded before
// any date record, or read from a line whose date could not be read.
inline bool HasDate(const TMereni& m) { return m.year != 0; }
// The years data files are meant for. A line dated outside them is still written (a
// logger whose clock was reset keeps its measurements), and the commands count it.
inline bool YearInRange(int year) { return year >= 2001 && year <= 2099; }

// The table line of a kmMereni row: pkey;date time;gtm;t1;t2;t3;hum;mvs;ErrFlag;
void AppendTableLine(std::string& out, const TMereniRow& row, const TLineFormat& format);

// The checks before a measurement is formatted: out-of-range time and date parts are
// masked (ErFlag 1), and a missing dateTime is encoded from the parts (ErFlag 33 when
// only the date can be, 34 and dateTime 0 when neither can). False for a measurement
// without a date, which is left as it was.
bool CheckMereni(TMereni& m);

}  // namespace quern
