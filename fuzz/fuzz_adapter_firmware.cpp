// SPDX-License-Identifier: GPL-3.0-or-later
// Adapter firmware files from outside: the deciphering and the record analysis must take
// any bytes. The bytes are tried both as a file (deciphered first) and as a plain record
// stream, since deciphered noise almost never reaches the record checks; the stream also
// meets the check that an image is whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "link/adapter_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quern;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto plain = DecipherAdapterFirmware(bytes, kDefaultFirmwarePassphrase)) {
    const TAdapterFwAnalysis a = AnalyzeAdapterFwStream(*plain, 0, 0);
    (void)NewestAdapterFirmware(a);
  }
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const std::uint8_t hw = size > 0 ? data[0] : 0;
  const std::uint8_t fw = size > 1 ? data[1] : 0;
  const TAdapterFwAnalysis a = AnalyzeAdapterFwStream(stream, hw, fw, [](const std::string&) {});
  if (a.fTauInfo.size() != a.runRecords.size() || a.fTauCount != static_cast<std::int32_t>(a.fTauInfo.size()))
    __builtin_trap();
  (void)NewestAdapterFirmware(a);
  (void)AdapterImageGap(stream, hw, fw);
  return 0;
}
