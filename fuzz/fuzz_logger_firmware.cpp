// SPDX-License-Identifier: GPL-3.0-or-later
// Logger firmware files come from the update host and from disk: the one check of them
// must take any bytes, and a file it passes must hold what it promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/firmware_update.h"
#include "model/hex_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quern;
  if (size == 0) return 0;
  const std::uint8_t hardware = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const TFirmwareUse use : {TFirmwareUse::flash, TFirmwareUse::download}) {
    const TFirmwareFileCheck c = CheckFirmwareFileText(text, hardware, use);
    if (c.ok && (c.version.Fw != 1 && c.version.Fw != 9)) __builtin_trap();
    if (c.ok && hardware != 0 && c.version.Hw != hardware) __builtin_trap();
    if (c.ok && use == TFirmwareUse::download && c.version.Fw == 9) __builtin_trap();
  }
  (void)IsIntelHexRecord(text);
  return 0;
}
