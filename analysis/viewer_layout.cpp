// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/viewer_layout.h"

#include <fmt/format.h>

#include "model/format_datetime.h"
#include "model/measured_value.h"

namespace quern {

TSeriesLayout SeriesForDevice(TDeviceType kind) {
  TSeriesLayout l;
  const auto on = [&l](std::initializer_list<int> series) {
    for (int s : series) l.active[static_cast<std::size_t>(s)] = true;
  };
  switch (kind) {
    case dQuern3:
      on({sT1, sT2, sT3, sShake, sErrFlag, sHum});
      l.shakeInLegend = true;
      l.humTitle = "Humidity";
      break;
    case dQuern4:
    case d97:
      on({sT1, sT2, sT3, sHum});
      l.humTitle = "Humidity";
      break;
    case dTermoChron: on({sT1}); break;
    case dAD:
      on({sT1, sHum});
      l.humTitle = "AD cnt.";
      break;
    case dAdMicro:
      on({sT1, sHum});
      l.humTitle = "uM";
      break;
    case dUnknown:
    case dVarnek: break;
  }
  return l;
}

bool HasShakePoint(const TMereni& m) { return m.mvs == 1; }
bool HasGapPoint(const TMereni& m) { return m.timeDelta > 1.0 / 90.0; }

std::array<bool, kRowColumnCount> VisibleColumns(TDeviceType kind, bool calibPlus, bool statistics) {
  std::array<bool, kRowColumnCount> v{};
  v.fill(true);
  const auto set = [&v](TRowColumn c, bool on) { v[static_cast<std::size_t>(c)] = on; };
  const bool kvr = kind == dQuern3 || kind == dQuern4;
  // The calibration columns.
  set(TRowColumn::vol, !calibPlus);
  set(TRowColumn::volPlus, calibPlus);
  set(TRowColumn::t2, kvr);
  set(TRowColumn::t3, kvr);
  if (!kvr && kind != dAD) {
    set(TRowColumn::vol, false);
    set(TRowColumn::volPlus, false);
  }
  // The statistics columns.
  for (TRowColumn c : {TRowColumn::mT1, TRowColumn::mT2, TRowColumn::mT3, TRowColumn::mHum}) set(c, false);
  if (statistics) {
    set(TRowColumn::mT1, true);
    if (kvr || kind == dAD) set(TRowColumn::mHum, true);
    if (kvr) {
      set(TRowColumn::mT2, true);
      set(TRowColumn::mT3, true);
    }
  }
  return v;
}

namespace {

std::string Volume(double v) { return v < 0.001 ? std::string() : fmt::format("{:.1f}", v); }

}  // namespace

std::string RowCellText(const RRowNode& r, TRowColumn column, std::string_view dateTimeFormat, bool localTime) {
  // A placeholder or a value no sensor gives is shown as no value.
  const auto temperature = [&r](TValueColumn c, double t) {
    return IsMeasurement(r.kind, c, t) ? fmt::format("{:.3f}", t) : std::string();
  };
  switch (column) {
    case TRowColumn::pkey: return std::to_string(r.pkey);
    case TRowColumn::datetime:
      return FormatDateTime(dateTimeFormat, localTime ? UtcToLocal(r.datetime) : r.datetime);
    case TRowColumn::gtm: return fmt::format("{}", r.gtm);
    case TRowColumn::hum: return IsMeasurement(r.kind, TValueColumn::hum, r.hum) ? std::to_string(r.hum) : std::string();
    case TRowColumn::t1: return temperature(TValueColumn::t1, r.t1);
    case TRowColumn::t2: return temperature(TValueColumn::t2, r.t2);
    case TRowColumn::t3: return temperature(TValueColumn::t3, r.t3);
    case TRowColumn::vol: return Volume(r.vol);
    case TRowColumn::volPlus: return Volume(r.volPlus);
    case TRowColumn::mT1: return temperature(TValueColumn::t1, r.mT1);
    case TRowColumn::mT2: return temperature(TValueColumn::t2, r.mT2);
    case TRowColumn::mT3: return temperature(TValueColumn::t3, r.mT3);
    case TRowColumn::mHum: return Volume(r.mHum);
  }
  return {};
}

TCellFrame DateTimeFrame(TDateTime t) {
  if (t < 1) return TCellFrame::red;
  if (t < 37622) return TCellFrame::fuchsia;
  return TCellFrame::none;
}

}  // namespace quern
