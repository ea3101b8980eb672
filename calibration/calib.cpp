// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/calib.h"

#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "store/file_error.h"
#include "store/text_lines.h"

namespace quern {

bool CanCalibrate(TDeviceType kind) { return kind == dQuern3 || kind == dQuern4 || kind == d97; }


namespace {

double Poly(double a, double b, double c, double x) { return a * x * x + b * x + c; }

int ToInt(std::string_view s) { return StrToInt(s); }

// "dd.mm.yyyy hh:nn[:ss]" as the calibration files write it.
TDateTime ParseCalibDate(std::string_view s) {
  const std::size_t blank = s.find(' ');
  const auto date = SplitFields(s.substr(0, blank), '.');
  if (date.size() < 3) throw EConvertError(fmt::format("'{}' is not a valid date", s));
  int hh = 0, nn = 0, ss = 0;
  if (blank != std::string_view::npos) {
    const auto time = SplitFields(s.substr(blank + 1), ':');
    if (time.size() < 2) throw EConvertError(fmt::format("'{}' is not a valid time", s));
    hh = ToInt(time[0]);
    nn = ToInt(time[1]);
    if (time.size() > 2) ss = ToInt(time[2]);
  }
  return EncodeDateTime(ToInt(date[2]), ToInt(date[1]), ToInt(date[0]), hh, nn, ss, 0);
}

}  // namespace

TCalib::TCalib()
    : f_delta_air(fB14_AIR_MORVATH_24 - AIR_CNT), f_delta_wat(fB15_WAT_MORVATH_24 - WAT_CNT) {}

void TCalib::ComputeVolume() {
  // Counts are whole numbers; the margin keeps a count equal to AIR_CNT inside.
  if (AIR_CNT - 0.000001 < fRec.Per) {
    const double per = fRec.Per;
    fRec.V_NTC_I = Poly(A, B, C, per);
    fRec.V_FULL_J = fRec.V_NTC_I;
    const double d = x1 - AIR_CNT;
    fRec.V_FULL_J_PLUS = fRec.V_NTC_I + B * d + A * d * d;
  } else {
    fRec.V_FULL_J = 0;
    fRec.V_FULL_J_PLUS = 0;
  }
}

void TCalib::conv_mereni(TMereni& m) {
  std::int32_t ser = 0;
  fRec.Ser = TryStrToInt(m.serial.view(), ser) ? ser : 0;
  fRec.Date = m.dateTime;
  fRec.T1 = m.t1;
  fRec.T2 = m.t2;
  fRec.T3 = m.t3;
  fRec.Per = static_cast<std::uint16_t>(m.hum & 0xFFFF);
  ComputeVolume();
  m.v_full = fRec.V_FULL_J < 0 ? 0.0 : fRec.V_FULL_J;
  m.v_full_plus = fRec.V_FULL_J_PLUS;
  m.v_ntc_i = fRec.V_NTC_I;
  m.v_ctc_h = fRec.V_CTC_H;
}

double TCalib::vol_ptc(double p) {
  fRec.V_NTC_I = Poly(A, B, C, p) + 10.0 * B;
  return fRec.V_NTC_I;
}

void TCalib::draw_poly(std::int32_t from, std::int32_t into) const {
  if (!OnPolyTest) return;
  for (std::int64_t tick = from; tick <= into; ++tick) {
    const auto t = static_cast<std::int32_t>(tick);
    OnPolyTest(TPoly{t, Poly(A, B, C, t), 1.0});
  }
}

void TCalib::loadCsv(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) throw EFileError("Cannot read the calibration file " + file.string(), file);
  const std::vector<std::string_view> lines = SplitLines(*bytes);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view text = lines[n];
    if (text.find(';') == std::string_view::npos) continue;
    const auto f = SplitFields(text, ';');
    try {
      if (f.size() < 7) throw EConvertError("too few fields");
      fRec.Ser = StrToInt(f[0]);
      fRec.Date = ParseCalibDate(f[1]);
      fRec.Typ = static_cast<std::uint8_t>(StrToInt(f[2]));
      fRec.T1 = StrToFloat(f[3]);
      fRec.T2 = StrToFloat(f[4]);
      fRec.T3 = StrToFloat(f[5]);
      fRec.Per = static_cast<std::uint16_t>(StrToInt(f[6]));
    } catch (const EConvertError& e) {
      throw EConvertError(fmt::format("{} line {}: {}", file.string(), n + 1, e.what()));
    }
    ComputeVolume();
    ktb.Append(TCalibFileRow{0, fRec});
  }
}

}  // namespace quern
