// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/soil_profile.h"

#include <algorithm>
#include <charconv>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "model/errors.h"
#include "model/field_split.h"
#include "store/text_lines.h"

namespace quern {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

[[noreturn]] void NotANumber(std::string_view field, std::size_t lineNo, const std::filesystem::path& file) {
  throw EConvertError(fmt::format("'{}' is not a valid number (line {} of {})", field, lineNo, file.string()));
}

double ToDouble(std::string_view field, std::size_t lineNo, const std::filesystem::path& file) {
  std::string text(Trim(field));
  std::replace(text.begin(), text.end(), ',', '.');
  double value = 0;
  auto [end, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) NotANumber(field, lineNo, file);
  return value;
}

int ToInt(std::string_view field, std::size_t lineNo, const std::filesystem::path& file) {
  std::string_view text = Trim(field);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) NotANumber(field, lineNo, file);
  return value;
}

}  // namespace

const std::vector<TSandaRow>& BuiltInSoilProfiles() {
  static const std::vector<TSandaRow> rows{
      {1, "'Default'", -1.34e-08, 0.000249622, -0.157889, 1.0, 1.0, 2.0, 3.0, 0},
      {2, "'Loamy Sand A'", -1.9e-08, 0.00026561, -0.154089291, 0.518664463, 3.2, 24.9, 71.9, 0},
      {3, "'Loamy Sand B'", -2.3e-08, 0.000282473, -0.167211156, 0.971747212, 5.3, 28.2, 66.5, 0},
      {4, "'Sandy loam A'", -3.8e-08, 0.000339449, -0.214921782, 1.320691976, 5.1, 33.7, 61.2, 0},
      {5, "'Sandy loam B'", -9.0e-10, 0.000261847, -0.158618303, 1.069284738, 7.6, 35.65, 56.75, 0},
      {6, "'Loam'", -5.1e-08, 0.000397984, -0.291046437, 1.55085324, 24.1, 28.5, 47.4, 0},
      {7, "'Silt loam'", 1.7e-08, 0.000118119, -0.101168511, 1.294285714, 13.0, 66.0, 21.0, 0},
      {8, "'User_1'", -2.05537e-08, 0.000272379, -0.173811545, 1.0, 10.0, 10.0, 80.0, 0},
      {9, "'Sand'", -3.0e-09, 0.000161192, -0.109956505, 1.520949867, 0.0, 0.0, 100.0, 0},
  };
  return rows;
}

void LoadSoilTable(const std::filesystem::path& file, TSandaTable& table) {
  std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) throw EConvertError(fmt::format("Cannot read the soil file {}", file.string()));
  std::vector<std::string_view> lines = SplitLines(*bytes);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> f = SplitFields(lines[i], ';');
    if (f.size() < 10) continue;
    const std::size_t no = i + 1;
    TSandaRow row;
    row.id = ToInt(f[0], no, file);
    row.name = std::string(f[1].substr(0, 30));
    row.par_a = ToDouble(f[2], no, file);
    row.par_b = ToDouble(f[3], no, file);
    row.par_c = ToDouble(f[4], no, file);
    row.dens_q = ToDouble(f[5], no, file);
    row.perc_clay = ToDouble(f[6], no, file);
    row.perc_silt = ToDouble(f[7], no, file);
    row.perc_salt = ToDouble(f[8], no, file);
    row.zero = ToDouble(f[9], no, file);
    table.Append(std::move(row));
  }
}

}  // namespace quern
