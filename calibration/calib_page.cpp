// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/calib_page.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "calibration/zero_crossing.h"
#include "model/decimal.h"
#include "model/errors.h"

namespace quern {

void TCalibPage::LoadProfiles(const std::filesystem::path& programFolder, std::string_view calibDB) {
  // A set CalibDB means the built-in profiles (an empty path makes load_inter use them).
  dmd_.load_inter(calibDB.empty() ? (programFolder / "calib.txt").string() : std::string());
}

std::vector<TProfileEntry> TCalibPage::FillProfiles() const {
  std::vector<TProfileEntry> entries;
  for (const TSandaRow& row : dmd_.kbSanda.Rows()) {
    spdlog::debug("kbSanda: {};{};{};{};{}", row.id, row.name, row.par_a, row.par_b, row.par_c);
    entries.push_back({row.name, row.id});
  }
  return entries;
}

TApplyResult TCalibPage::ApplyProfile(std::int32_t id, TApplyTrigger trigger, std::string_view minRaw,
                                      std::string_view maxRaw, TDeviceType deviceType,
                                      std::size_t rowCount) {
  const auto pos = dmd_.kbSanda.Locate([id](const TSandaRow& r) { return r.id == id; });
  if (!pos) throw EConvertError(fmt::format("idx: {} not found", id));
  // Both raw fields are read before anything changes, so a bad entry leaves the last
  // applied profile whole.
  const std::int32_t air = StrToInt(minRaw);
  const std::int32_t water = StrToInt(maxRaw);

  const TSandaRow& row = dmd_.kbSanda[*pos];
  calib_.A = row.par_a;
  calib_.B = row.par_b;
  calib_.C = row.par_c;
  calib_.PName = row.name;
  calib_.zero = std::nearbyint(row.zero) / 1000.0;
  calib_.AIR_CNT = air;
  calib_.WAT_CNT = water;
  // Without a real zero the shift is left out: x1 = AIR_CNT makes vol+ equal vol.
  calib_.x1 = ZeroCrossing(calib_.A, calib_.B, calib_.C).value_or(calib_.AIR_CNT);

  TApplyResult result;
  TProfileView& v = result.view;
  v.A = calib_.A;
  v.B = calib_.B;
  v.C = calib_.C;
  v.textA = FloatToStr(v.A);
  v.textB = FloatToStr(v.B);
  v.textC = FloatToStr(v.C);
  v.clay = row.perc_clay;
  v.silt = row.perc_silt;
  v.sand = row.perc_salt;
  v.PName = row.name;

  if (!CanCalibrate(deviceType) && rowCount > 0) {
    result.cannotCalibrate = true;
    return result;
  }
  result.recalibrate = trigger != TApplyTrigger::None;
  return result;
}

TRecalibrateResult TCalibPage::Recalibrate(TRowStore& rows, std::string_view serial, const TProgress& progress) const {
  TRecalibrateResult result;
  const std::size_t maximum = rows.empty() ? 0 : rows.size() - 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RRowNode row = rows[i];
    TMereni m;
    m.serial = serial;
    m.dateTime = row.datetime;
    m.t1 = row.t1;
    m.t2 = row.t2;
    m.t3 = row.t3;
    m.hum = row.hum;
    calib_.conv_mereni(m);
    rows.SetVolumes(i, std::max(0.0, m.v_full * 100.0), m.v_full_plus * 100.0);
    result.maxTick = std::max(result.maxTick, row.hum);
    result.minTick = std::min(result.minTick, row.hum);
    if (progress && !progress(i, maximum)) {
      result.cancelled = true;
      break;
    }
  }
  return result;
}

namespace {

std::string PlainProfileName(std::string_view name) {
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::int32_t> ProfileIdByName(const Tdmd& dmd, std::string_view profile) {
  for (const TSandaRow& row : dmd.kbSanda.Rows())
    if (PlainProfileName(row.name) == PlainProfileName(profile)) return row.id;
  std::int32_t id = 0;
  if (TryStrToInt(std::string(profile), id)) return id;
  return std::nullopt;
}

}  // namespace quern
