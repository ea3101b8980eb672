// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/averages.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "model/format_datetime.h"
#include "model/measured_value.h"

namespace quern {

namespace {

// Milliseconds of 1899-12-30 00:00 on the linear millisecond time line.
const std::int64_t kEpochMs = DateTimeToMilliseconds(0.0);

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void CheckWindowCount(std::int32_t AN) {
  if (AN < 1) throw EAverageError(fmt::format("Window count {} must be at least 1", AN));
}

long double SampleSigma(long double sumSquares, long double mean, std::int32_t n) {
  const long double under = (1.0L / (n - 1)) * (sumSquares - n * mean * mean);
  return under > 0 ? std::sqrt(under) : 0.0L;  // rounding may make it slightly negative
}

}  // namespace

std::int32_t DayNumber(TDateTime t) {
  return static_cast<std::int32_t>(FloorDiv(DateTimeToMilliseconds(t) - kEpochMs, MSecsPerDay));
}

std::int32_t WindowIndex(std::int32_t AN, TDateTime t) {
  const std::int64_t ms = DateTimeToMilliseconds(t) - kEpochMs;
  const std::int64_t msOfDay = ms - FloorDiv(ms, MSecsPerDay) * MSecsPerDay;
  return static_cast<std::int32_t>(msOfDay * AN / MSecsPerDay);
}

RTimeMark MakeTimeMark(TDateTime t) {
  RTimeMark mark;
  mark.datei = DayNumber(t);
  mark.date = t;
  int hh = 0, nn = 0, ss = 0, ms = 0;
  DecodeTime(t, hh, nn, ss, ms);
  mark.hour = static_cast<std::uint8_t>(hh);
  mark.min = static_cast<std::uint8_t>(nn);
  return mark;
}

double calcMedian(std::vector<RMedianSample>& samples, int which) {
  if (which < 0 || which > 3) throw EAverageError("Median: wrong par type");
  // The samples serve every quantity's median: the measured ones are moved to the front,
  // none is dropped.
  const auto measured = [which](const RMedianSample& s) { return (s.measured & (1u << which)) != 0; };
  const auto end = std::partition(samples.begin(), samples.end(), measured);
  const auto n = static_cast<std::size_t>(end - samples.begin());
  if (n == 0) return kNoAverage;
  auto value = [which](const RMedianSample& s) -> double {
    switch (which) {
      case 0: return s.t1;
      case 1: return s.t2;
      case 2: return s.t3;
      default: return s.hum;
    }
  };
  std::sort(samples.begin(), end, [&](const RMedianSample& a, const RMedianSample& b) { return value(a) < value(b); });
  if (n % 2 == 1) return value(samples[n / 2]);
  return (value(samples[n / 2 - 1]) + value(samples[n / 2])) / 2.0;
}

void calc_avg(RAvg& a) {
  if (a.Cnt == 0) {
    spdlog::error("calc_avg.AValue.N==0, DateTime : {}", DateTimeToStr(a.dateTime));
    return;
  }
  const auto mean = [&a](double& sum, auto& sigma, double sumSquares, std::size_t i) {
    const std::int32_t n = a.Cnt - a.skipped[i];
    sigma = 0;
    if (n <= 0) {
      sum = kNoAverage;
      return;
    }
    sum /= n;
    if (n > 1) sigma = static_cast<std::remove_reference_t<decltype(sigma)>>(SampleSigma(sumSquares, sum, n));
  };
  mean(a.AT1, a.SigT1, a.pAT1, 0);
  mean(a.AT2, a.SigT2, a.pAT2, 1);
  mean(a.AT3, a.SigT3, a.pAT3, 2);
  mean(a.AHUM, a.SigHum, a.pHum, 3);
}

TDateTime TAverager::WindowCentre(std::int32_t AN) const {
  return timBef.datei + static_cast<double>(timBef.index) / AN + 1.0 / (2.0 * AN) + 1.0 / 8640000.0;
}

void TAverager::ResetAvg() {
  aStat.AT1 = aStat.AT2 = aStat.AT3 = aStat.AHUM = 0;
  aStat.pAT1 = aStat.pAT2 = aStat.pAT3 = aStat.pHum = 0;
  aStat.T1Max = aStat.T2Max = aStat.T3Max = 0;
  aStat.T1Min = aStat.T2Min = aStat.T3Min = 1000.0;
  aStat.SigT1 = aStat.SigT2 = aStat.SigT3 = 0;
  aStat.Cnt = 0;
  aStat.skipped = {};
  timBef = RTimeMark{};
}

void TAverager::AccumulateAvg(const TMereni& m) {
  RMedianSample sample{m.t1, m.t2, m.t3, m.hum, 0};
  const auto temperature = [&](double t, double& sum, double& squares, double& max, double& min, std::size_t i) {
    if (!IsMeasurement(m.DeviceType, static_cast<TValueColumn>(i), t)) {
      ++aStat.skipped[i];
      return;
    }
    sample.measured |= static_cast<std::uint8_t>(1u << i);
    sum += t;
    squares += t * t;
    max = std::max(max, t);
    min = std::min(min, t);
  };
  temperature(m.t1, aStat.AT1, aStat.pAT1, aStat.T1Max, aStat.T1Min, 0);
  temperature(m.t2, aStat.AT2, aStat.pAT2, aStat.T2Max, aStat.T2Min, 1);
  temperature(m.t3, aStat.AT3, aStat.pAT3, aStat.T3Max, aStat.T3Min, 2);
  if (IsMeasurement(m.DeviceType, TValueColumn::hum, m.hum)) {
    sample.measured |= 1u << 3;
    aStat.AHUM += m.hum;
    aStat.pHum += static_cast<double>(m.hum) * m.hum;
  } else {
    ++aStat.skipped[3];
  }
  ++aStat.Cnt;
  fMedian.push_back(sample);
}

void TAverager::calc_med() {
  switch (aStat.DevType) {
    case dUnknown:
      throw EAverageError("TfLog.calc_med: Unknown device");
    case dTermoChron:
    case dAD:
    case dAdMicro:
      aStat.mT1 = calcMedian(fMedian, 0);
      aStat.mHum = calcMedian(fMedian, 3);
      return;
    case dQuern3:
    case dQuern4:
    case dVarnek:
    case d97:
      aStat.mT1 = calcMedian(fMedian, 0);
      aStat.mT2 = calcMedian(fMedian, 1);
      aStat.mT3 = calcMedian(fMedian, 2);
      aStat.mHum = calcMedian(fMedian, 3);
      return;
  }
  throw EAverageError("fLog.calc_med unknown device type");
}

void TAverager::StoreAvg() {
  if (OnStoreAvg) OnStoreAvg(aStat);
  fListAvg.push_back(aStat);
}

void TAverager::InitAVG() {
  timBef = RTimeMark{};
  currTime = RTimeMark{};
  ResetAvg();
  fMedian.clear();
  fListAvg.clear();
  finished_ = false;
}

void TAverager::AvgToMereni(std::int32_t AN) {
  CheckWindowCount(AN);
  fMerAvg.dateTime = WindowCentre(AN);
  fMerAvg.t1 = aStat.AT1;
  fMerAvg.t2 = aStat.AT2;
  fMerAvg.t3 = aStat.AT3;
  fMerAvg.hum = static_cast<std::int32_t>(aStat.AHUM);
  fMerAvg.mvs = aStat.mvs;
  fMerAvg.DeviceType = aStat.DevType;
  fMerAvg.ResAvg = true;
}

void TAverager::CloseWindow(std::int32_t AN) {
  calc_avg(aStat);
  calc_med();
  StoreAvg();
  AvgToMereni(AN);
}

TMereni TAverager::AddMereniToAvg(const TMereni& m, std::int32_t AN) {
  CheckWindowCount(AN);
  if (finished_) {
    // The last window was already summarised: start afresh rather than average again.
    ResetAvg();
    fMedian.clear();
    finished_ = false;
  }
  TMereni result;
  result.ResAvg = false;
  result.DeviceType = m.DeviceType;
  aStat.DevType = m.DeviceType;

  currTime = MakeTimeMark(m.dateTime);
  currTime.index = WindowIndex(AN, currTime.date);
  if (timBef.date < 1) timBef = currTime;

  if (timBef.index == currTime.index && timBef.datei == currTime.datei) {
    AccumulateAvg(m);
    return result;
  }

  aStat.ix = timBef.index;
  aStat.dateTime = WindowCentre(AN);
  aStat.DevType = m.DeviceType;
  aStat.mvs = m.mvs;
  struct OpenNext {  // the new window opens even when the old one cannot be summarised
    TAverager& self;
    const TMereni& m;
    ~OpenNext() {
      self.fMedian.clear();
      self.ResetAvg();
      self.timBef = self.currTime;
      self.AccumulateAvg(m);
    }
  } openNext{*this, m};
  if (aStat.Cnt > 0) {
    CloseWindow(AN);
    result = fMerAvg;
  }
  return result;
}

void TAverager::FinishAvgAndSave(std::int32_t AN) {
  CheckWindowCount(AN);
  if (aStat.Cnt <= 0 || finished_) return;
  finished_ = true;
  timBef.index = currTime.index;
  timBef.datei = currTime.datei;
  aStat.ix = currTime.index;
  aStat.dateTime = WindowCentre(AN);
  CloseWindow(AN);
}

std::vector<RAvg> ComputeAverages(const std::vector<TMereni>& list, std::int32_t AN,
                                  const std::function<bool(std::size_t, std::size_t)>& progress) {
  TAverager avg;
  avg.InitAVG();
  for (std::size_t i = 0; i < list.size(); ++i) {
    avg.AddMereniToAvg(list[i], AN);
    if (progress && !progress(i, list.size())) return avg.ListAvg();
  }
  avg.FinishAvgAndSave(AN);
  return avg.ListAvg();
}

}  // namespace quern
