// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dataset checks on a data file as it was saved: the file is read back, the checks
// run on its series and a duplicate-free copy is written beside it when needed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/data_file_reader.h"
#include "analysis/dataset_checks.h"
#include "config/ini_load.h"

namespace quern {

struct TFileCheck {
  TLoadResult load;
  std::vector<TMereni> list;  // the series checked
  std::vector<TEvent> events;
  std::vector<TMereni> susp;
  std::filesystem::path savedCopy;
  std::vector<std::string> log;
};

// The last line of a saved data file (Tdmd::loadLastLine), its date read in the file's
// own format, as its summary finds it.
TMereni LastSavedEvent(const std::filesystem::path& file);

// The checks of a series saved as dataFile, set up as the settings say; `format` is the
// file's date format (detected from the file when not given).
TDatasetCheck DatasetCheckFor(const std::filesystem::path& dataFile, const config::TIniSettings& ini,
                              TDeviceType kind, std::optional<TFormatSettings> format = std::nullopt);

// A data file does not record the logger's mode, which the interval check needs:
// measurements without one get `mode`. EFileError and the reader's errors when the file
// cannot be read; EDatasetCheckError when the checks cannot run.
TFileCheck CheckDataFile(const std::filesystem::path& file, const config::TIniSettings& ini, std::uint8_t mode,
                         TDateTime nowUtc, const std::function<bool(std::size_t, std::size_t)>& progress = {});

}  // namespace quern
