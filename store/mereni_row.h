// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "model/datetime.h"
#include "model/mereni.h"
#include "store/mem_table.h"

namespace quern {

// One row of the measurement table kmMereni.
struct TMereniRow {
  std::int64_t pkey = 0;
  std::int32_t idx = 0;
  std::int16_t hh = 0, mm = 0, ss = 0;
  std::int16_t year = 0, month = 0, day = 0;
  std::int16_t gtm = 0;
  TDateTime datetime = 0;
  std::int32_t datei = 0;  // datetime rounded to a whole day number
  std::string adapter;     // at most 10 characters
  std::int16_t fw = 0, sub = 0, hw = 0;
  std::int16_t Mode = 0;
  std::int16_t ErrFlag = 0;
  std::int32_t hum = 0;
  double t1 = 0, t2 = 0, t3 = 0;
  std::int16_t mvs = 0;
  std::string Serial;  // at most 8 characters
  bool blocked = false;
  std::uint8_t Battery = 0;
  std::int32_t CapUsed = 0, CapBook = 0;
  std::int32_t hum40 = 0;
  double vol = 0;      // fraction from the moisture polynomial, never negative
  double volPlus = 0;  // percent
};

using TMereniTable = TMemTable<TMereniRow>;

// Coefficients of the moisture polynomial behind the vol column.
struct TMoisturePoly {
  double a = 0, b = 0, c = 0;
};

// Fills the fields of row from a measurement; the key and, for a blank serial, the
// serial of row stay as they are.
void FillMereniRow(const TMereni& m, const TMoisturePoly& poly, TMereniRow& row);

}  // namespace quern
