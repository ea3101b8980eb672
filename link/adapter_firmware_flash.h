// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Flashing an adapter firmware image into the JXA adapter's loader over the protocol
// core: reset pulse, loader command 0xFA, one 8-byte loader packet per program word,
// restart of the link, and the version stamp.
//
// Progress goes to TVirt::OnBar (-N records, then -100 and per cent), life to OnHeart,
// messages to OnMsg (Loguj). The pass phrase is never logged.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "link/adapter_firmware.h"
#include "link/virt.h"

namespace quern {

// Attempts per loader packet: one that gets no reply byte is sent again this often in
// all before the flash ends as failed.
inline constexpr int kLoaderPacketAttempts = 3;

// Sends every record of the image (hw, fw) in `recordStream`; `count` is its number of
// records (from the analysis). True only when the image was sent completely: every
// record with an address got its reply byte, no stop was requested, and at least one
// word was sent. `tupoFirmware`, when given, receives the hexadecimal text of every
// packet sent.
bool FlashFirmware(TVirt& virt, std::string_view recordStream, std::uint8_t hw,
                   std::int32_t count, std::uint8_t fw,
                   std::vector<std::string>* tupoFirmware = nullptr);

// Reads the firmware file and, with `flash` set, flashes the image (hw, fw) into the
// adapter. True when the adapter confirms the new version. A file that cannot be read,
// has a bad record, holds no such image or one that is not whole (AdapterImageGap) is
// refused before the adapter is touched;
// the version stamp is sent only after the complete image.
bool FirmwareExists(TVirt& virt, const std::filesystem::path& file, std::uint8_t hw, bool flash,
                    std::uint8_t fw, std::string_view passphrase,
                    std::vector<std::string>* tupoFirmware = nullptr);

}  // namespace quern
