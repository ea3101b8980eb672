// SPDX-License-Identifier: GPL-3.0-or-later
// Soil-profile files: rows are read, short lines skipped, and a field that is not a
// number raises EConvertError; nothing else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/errors.h"
#include "store/soil_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quern_fuzz_soil_" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  quern::TSandaTable table;
  try {
    quern::LoadSoilTable(file, table);
  } catch (const quern::EConvertError&) {
  }
  return 0;
}
