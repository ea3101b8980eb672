// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "model/datetime.h"
#include "model/device_type.h"
#include "model/mereni.h"

namespace quern {

// A measurement's averaging window cannot be summarised (unknown device kind, bad
// median selector, window count below 1).
class EAverageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The window a measurement falls into.
struct RTimeMark {
  std::int32_t index = 0;  // window number within the day, 0 .. AN - 1
  std::int32_t datei = 0;  // day number
  TDateTime date = 0;      // the measurement's date-time; 0: no mark yet
  std::uint8_t hour = 0;
  std::uint8_t min = 0;
};

// One averaging window with its statistics.
struct RAvg {
  std::int32_t ix = 0;
  TDateTime dateTime = 0;  // middle of the window plus 0.01 s
  std::int32_t gtm = 0;
  std::int32_t mvs = 0;    // of the measurement that closed the window
  std::int32_t errFlag = 0;
  double AT1 = 0, AT2 = 0, AT3 = 0, AHUM = 0;  // sums while accumulating, then means
  double pAT1 = 0, pAT2 = 0, pAT3 = 0, pHum = 0;  // sums of squares
  double T1Max = 0, T1Min = 0, T2Max = 0, T2Min = 0, T3Max = 0, T3Min = 0;
  double SigT1 = 0, SigT2 = 0, SigT3 = 0;  // sample standard deviations
  long double SigHum = 0;
  double mT1 = 0, mT2 = 0, mT3 = 0, mHum = 0;  // medians
  std::int32_t Cnt = 0;
  // Values of t1, t2, t3, hum left out (placeholders, values no sensor gives): each mean
  // is over Cnt less these.
  std::array<std::int32_t, 4> skipped{};
  TDeviceType DevType = dUnknown;
};

// The mean or median of a window in which a quantity has no measurement.
inline constexpr double kNoAverage = -1000.0;

// Window number and day number of a date-time, taken on its value rounded to the
// millisecond, so 01:00 lies in window 1 of 24 although 1/24 is not exact in binary.
std::int32_t WindowIndex(std::int32_t AN, TDateTime t);
std::int32_t DayNumber(TDateTime t);
RTimeMark MakeTimeMark(TDateTime t);

// The values of one measurement that the medians need.
struct RMedianSample {
  double t1 = 0, t2 = 0, t3 = 0;
  std::int32_t hum = 0;
  std::uint8_t measured = 0xF;  // bit `which`: that value is a measurement
};

// Median of t1 (which 0), t2 (1), t3 (2) or hum (3) over the samples whose value is a
// measurement, which are sorted by that value; kNoAverage for none.
// EAverageError "Median: wrong par type" for another selector.
double calcMedian(std::vector<RMedianSample>& samples, int which);

// Means and sample standard deviations of a filled window (logs and leaves a window
// without measurements unchanged).
void calc_avg(RAvg& a);

// Cuts a series into AN windows per day and keeps per window the mean, sample standard
// deviation, extremes and median of each temperature and of the moisture count. Feed
// the measurements in time order between InitAVG and FinishAvgAndSave.
class TAverager {
 public:
  // Called with every finished window (the viewer adds its table row here).
  std::function<void(const RAvg&)> OnStoreAvg;

  void InitAVG();
  // Adds one measurement. When it opens a new window, the previous one is finished and
  // returned as a measurement with ResAvg set (its means, at the window's middle);
  // otherwise the result has ResAvg false. An EAverageError for the finished window
  // (unknown device kind) drops that window; the series goes on with this measurement.
  TMereni AddMereniToAvg(const TMereni& m, std::int32_t AN);
  // Finishes the open window; a second call, or one without measurements, does nothing.
  void FinishAvgAndSave(std::int32_t AN);
  // MerAvg from the window being accumulated (means once it is finished).
  void AvgToMereni(std::int32_t AN);

  const std::vector<RAvg>& ListAvg() const { return fListAvg; }
  const TMereni& MerAvg() const { return fMerAvg; }
  const RAvg& Current() const { return aStat; }

 private:
  TDateTime WindowCentre(std::int32_t AN) const;
  void ResetAvg();
  void AccumulateAvg(const TMereni& m);
  void calc_med();
  void StoreAvg();
  void CloseWindow(std::int32_t AN);

  RAvg aStat;
  RTimeMark timBef;
  RTimeMark currTime;
  std::vector<RMedianSample> fMedian;  // the values of the open window's measurements
  std::vector<RAvg> fListAvg;
  TMereni fMerAvg;
  bool finished_ = false;
};

// Averages of a whole series (InitAVG, every measurement, FinishAvgAndSave). progress
// gets (position, maximum) and may return false to stop; the windows finished so far
// are returned then.
std::vector<RAvg> ComputeAverages(const std::vector<TMereni>& list, std::int32_t AN,
                                  const std::function<bool(std::size_t, std::size_t)>& progress = {});

}  // namespace quern
