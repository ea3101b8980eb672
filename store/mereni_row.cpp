// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/mereni_row.h"

#include <algorithm>
#include <cmath>

namespace quern {

namespace {
std::string_view TrimBlank(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The table's 16-bit columns keep the low 16 bits, as the record's narrower fields would.
std::int16_t Small(std::int64_t v) { return static_cast<std::int16_t>(v); }
}  // namespace

void FillMereniRow(const TMereni& m, const TMoisturePoly& poly, TMereniRow& row) {
  row.idx = m.idx;
  row.hh = m.hh;
  row.mm = m.mm;
  row.ss = m.ss;
  row.year = Small(m.year);
  row.month = m.month;
  row.day = m.day;
  row.gtm = Small(m.gtm);
  row.datetime = m.dateTime;
  const double day = std::nearbyint(m.dateTime);
  row.datei = std::isfinite(day) && std::fabs(day) < 2e9 ? static_cast<std::int32_t>(day) : 0;
  row.adapter = std::string(m.ctx->Adapter.view().substr(0, 10));
  row.fw = m.fw;
  row.sub = m.sub;
  row.hw = m.hw;
  row.Mode = m.fMode;
  row.ErrFlag = m.ErFlag;
  row.hum = m.hum;
  row.t1 = m.t1;
  row.t2 = m.t2;
  row.t3 = m.t3;
  row.mvs = Small(m.mvs);
  if (!TrimBlank(m.serial.view()).empty()) row.Serial = std::string(m.serial.view().substr(0, 8));
  row.blocked = m.blocked;
  row.Battery = m.Battery;
  row.CapUsed = m.CapUsed;
  row.CapBook = m.CapBook;
  row.hum40 = m.hum / 40;
  const double hum = m.hum;
  row.vol = std::max(0.0, poly.a * hum * hum + poly.b * hum + poly.c);
  row.volPlus = m.v_full_plus * 100;
}

}  // namespace quern
