// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "model/datetime.h"
#include "model/mereni.h"
#include "model/poly.h"
#include "store/mem_table.h"

namespace quern {

// One calibration line: input and output of the volume formulas.
struct RLine {
  std::int32_t Ser = 0;
  TDateTime Date = 0;
  std::uint8_t Typ = 0;
  double T1 = 0, T2 = 0, T3 = 0;
  std::uint16_t Per = 0;     // raw moisture count (low 16 bits of hum)
  double V_T24 = 0;          // not computed
  double V_NTC_I = 0;        // polynomial value at Per
  double V_CTC_H = 0;        // not computed
  double V_FULL_J = 0;       // volumetric water content, fraction
  double V_FULL_J_PLUS = 0;  // the same with the shifted zero, fraction
};

// A row of the calibration-file table filled by loadCsv.
struct TCalibFileRow {
  std::int64_t pkey = 0;
  RLine line;
};

using TCalibFileTable = TMemTable<TCalibFileRow>;

// Whether a logger kind's moisture column is the soil sensor's count that a soil profile
// turns into water content: KVR3, KVR4 and the NB-IoT KVR97. Other kinds (dendrometer
// micrometres, Thermochron) are never recalculated.
bool CanCalibrate(TDeviceType kind);

// The program's soil-moisture calibration: a quadratic polynomial of the raw count per
// soil type, with a lower count limit (dry soil) and a zero shift. One object serves the
// viewer, the live graph and directory calibration; it keeps the last applied profile.
class TCalib {
 public:
  using TOnPolyTest = std::function<void(const TPoly&)>;

  static constexpr double kDefaultA = -3e-09;
  static constexpr double kDefaultB = 0.000161192;
  static constexpr double kDefaultC = -0.109956505;

  TCalib();

  // Calibrates one measurement: v_full (never negative), v_full_plus, v_ntc_i, v_ctc_h.
  void conv_mereni(TMereni& m);
  // Volume formulas on the working line.
  void ComputeVolume();
  // V_NTC_I := A x p² + B x p + C + 10 x B; returns it.
  double vol_ptc(double p);
  // A TPoly per count from..into (inclusive) to OnPolyTest.
  void draw_poly(std::int32_t from, std::int32_t into) const;
  // Reads a calibration file ("ser;dd.mm.yyyy hh:nn[:ss];typ;T1;T2;T3;per", lines without
  // ";" skipped) into ktb, computing the volumes of each line. A field that does not
  // convert raises EConvertError naming the line; ktb then keeps the lines before it.
  void loadCsv(const std::filesystem::path& file);

  double A = kDefaultA, B = kDefaultB, C = kDefaultC;
  std::string PName;        // name of the applied soil profile
  double x1 = 0;            // raw count at which the polynomial is zero
  double zero = 0;          // zero offset of the profile, fraction
  double AIR_CNT = 50.0;    // raw count of dry soil: lower limit of the calibration
  double WAT_CNT = 3635.0;  // raw count of water
  TOnPolyTest OnPolyTest;

  RLine fRec;               // working line
  TCalibFileTable ktb;      // lines read by loadCsv

  // Constants of the calibration design that no computation here uses.
  double fA65 = kDefaultA, fB65 = kDefaultB, fC65 = kDefaultC;
  double ftCor24 = 24.0;
  double fpuAir = 1.91132689118083, fpuWater = 0.64108;
  double fpuB4 = fpuWater - fpuAir;
  double fB14_AIR_MORVATH_24 = 115.0, fB15_WAT_MORVATH_24 = 3635.0;
  double f_delta_air = 0, f_delta_wat = 0;
};

}  // namespace quern
