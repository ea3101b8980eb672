// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "store/mem_table.h"

namespace quern {

// One soil kind of the moisture calibration (a row of kbSanda).
struct TSandaRow {
  int id = 0;
  std::string name;  // at most 30 characters
  double par_a = 0, par_b = 0, par_c = 0;  // polynomial of the moisture count
  double dens_q = 0;
  double perc_clay = 0, perc_silt = 0, perc_salt = 0;  // clay, silt, sand in percent
  double zero = 0;
};

using TSandaTable = TMemTable<TSandaRow>;

// The nine profiles used when no soil file is given or found.
const std::vector<TSandaRow>& BuiltInSoilProfiles();

// Fills table (not emptied here) from a soil file: the first line is a header, every
// further line with at least ten ";"-separated fields is a row, shorter lines are
// skipped. Numbers use "." as decimal point ("," is taken as one too).
// A field that is not a number raises EConvertError naming the line.
void LoadSoilTable(const std::filesystem::path& file, TSandaTable& table);

}  // namespace quern
