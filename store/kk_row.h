// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "model/datetime.h"
#include "model/mereni.h"
#include "store/mem_table.h"

namespace quern {

// One diagnostic record of an NB-IoT logger (a row of kkTable).
struct TKKRow {
  std::int64_t pkey = 0;
  TDateTime datetime = 0;
  std::string code;  // the four code characters
  std::int32_t Address = 0;
  std::string chunk;  // the twelve data characters
  TDateTime dat1 = 0, dat2 = 0;
  std::int16_t merTyp = 0;
  std::int32_t packet = 0, attempt = 0;
  std::int16_t reason = 0, rnb = 0, broadCast = 0;
  std::string statusMsg;
  std::int16_t timezone = 0;
  std::string slot;
  std::string mdata;
};

using TKKTable = TMemTable<TKKRow>;

// The connection step texts of the rnb field.
std::string_view RnbText(int rnb);

// Decodes the diagnostic record a measurement carries (kkMerdo code, kkMerdoData data,
// Address; the date and time fields give the record time). False when that date and
// time cannot be encoded: there is no row then.
bool DecodeDiagnosticRecord(const TMereni& m, TKKRow& row);

// "yyyy.mm.dd hh:nn:ss;0x<address, 4+ hex digits>;<code>;<data>"
std::string DiagnosticLine(const TKKRow& row);

}  // namespace quern
