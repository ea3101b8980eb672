// SPDX-License-Identifier: GPL-3.0-or-later
// Memory-read replies through the packet parser: the first byte picks the logger kind
// and ShowMicro; a reply either decodes or raises one of the documented errors, and
// every event it raises is a measurement record of the logger's serial.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/errors.h"
#include "parser/schrott.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kSerials[] = {"91000001", "92000001", "93000001", "94000001", "-1", ""};
  quern::TSchrott sch;
  sch.SetShowMicro((data[0] & 0x80) != 0);
  sch.SetMicrometreLine(0.27, 1279);
  const std::string_view serial = kSerials[(data[0] & 0x7F) % std::size(kSerials)];
  sch.SetSerial(serial);
  sch.SetOnMereni([serial](const quern::TMereni& m) {
    if (m.serial != serial || m.BlockOper != 0) __builtin_trap();
  });
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Feed the text as one reply and, split at newlines, as several.
  std::int32_t check = 0, addr = 0, idx = 0, count = 0;
  try {
    sch.DPacket(text, check, addr, idx, count);
  } catch (const quern::EIncompatibleReply&) {
  } catch (const quern::ERangeError&) {
  } catch (const quern::EConvertError&) {
  }
  if (addr < 0) addr = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    try {
      sch.DPacket(text.substr(start, end - start), check, addr, idx, count);
    } catch (const quern::EIncompatibleReply&) {
    } catch (const quern::ERangeError&) {
    } catch (const quern::EConvertError&) {
    }
    if (addr < 0) addr = 0;
    start = end + 1;
  }
  sch.HandleRawReply(text);
  return 0;
}
