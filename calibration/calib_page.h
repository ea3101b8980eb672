// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/calib.h"
#include "calibration/row_node.h"
#include "calibration/row_store.h"
#include "model/device_type.h"
#include "store/dmd.h"

namespace quern {

// One entry of the soil-type selector.
struct TProfileEntry {
  std::string name;
  std::int32_t id = 0;
};

// What applying a profile makes the page show.
struct TProfileView {
  double A = 0, B = 0, C = 0;
  std::string textA, textB, textC;  // shortest decimal form
  double clay = 0, silt = 0, sand = 0;  // percent; also the three pie segments
  std::string PName;
};

enum class TApplyTrigger { None, Selector, Button };

struct TApplyResult {
  TProfileView view;
  // The device kind cannot be calibrated: show "This device cannot be calibrated"
  // (caption "!!!") and recalculate nothing.
  bool cannotCalibrate = false;
  // The caller recalculates its rows with Recalibrate.
  bool recalibrate = false;
};

struct TRecalibrateResult {
  std::int32_t minTick = 65536;  // smallest count seen
  std::int32_t maxTick = 0;      // largest count seen
  bool cancelled = false;
};

// The id of a soil profile given by name (without the quotes the soil file keeps around
// it, in any case) or by id; an id not in the table is left to ApplyProfile to refuse.
std::optional<std::int32_t> ProfileIdByName(const Tdmd& dmd, std::string_view profile);

inline constexpr std::string_view kCannotCalibrate = "This device cannot be calibrated";

// The logic of the viewer's calibration page without its controls.
class TCalibPage {
 public:
  // progress(position, maximum) between rows; false stops the recalculation.
  using TProgress = std::function<bool(std::size_t position, std::size_t maximum)>;

  TCalibPage(TCalib& calib, Tdmd& dmd) : calib_(calib), dmd_(dmd) {}

  // Loads the profile table: "calib.txt" in programFolder while calibDB is empty,
  // else (and when that file is missing) the built-in profiles.
  void LoadProfiles(const std::filesystem::path& programFolder, std::string_view calibDB);
  // Selector entries in table order: text "name", value "id".
  std::vector<TProfileEntry> FillProfiles() const;

  // Applies the profile with the given id to the calibration object. minRaw / maxRaw
  // are the texts of "Min/raw" / "Max/raw". Raises EConvertError "idx: %d not found"
  // for an unknown id and EConvertError for a raw field that is not an integer; in both
  // cases nothing changes.
  TApplyResult ApplyProfile(std::int32_t id, TApplyTrigger trigger, std::string_view minRaw,
                            std::string_view maxRaw, TDeviceType deviceType, std::size_t rowCount);

  // Recalculates vol and volPlus of every row with the calibration object.
  TRecalibrateResult Recalibrate(TRowStore& rows, std::string_view serial, const TProgress& progress = {}) const;

 private:
  TCalib& calib_;
  Tdmd& dmd_;
};

}  // namespace quern
