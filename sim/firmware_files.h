// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Firmware files the simulator writes, so demos and tests need no file from elsewhere:
// logger firmware (a version line, Intel HEX lines, the restart line) and the
// enciphered adapter firmware file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/adapter_firmware.h"
#include "sim/virtual_logger.h"

namespace quern::sim {

// The lines of a logger firmware file: "%TUP*52.01.40;<remark>", `dataLines` Intel HEX
// lines of 16 bytes drawn from the version, and "%!TUP*52.01.40".
std::vector<std::string> LoggerFirmwareLines(FirmwareVersion version, std::string_view remark,
                                             int dataLines = 48);
// Writes those lines with CR LF ends (through a temporary file). Throws EFileError.
void WriteLoggerFirmwareFile(const std::filesystem::path& file, FirmwareVersion version,
                             std::string_view remark = "Quern simulated logger firmware");

// An adapter image of `words` program words for the hardware $D1 and `version`, the
// first word at address 0 (which is never sent).
TAdapterFwImage SimAdapterImage(std::uint8_t version, int words = static_cast<int>(kJxaImageWords));
// The enciphered adapter firmware file with one image per version. False when it
// cannot be written.
bool WriteSimAdapterFirmware(const std::filesystem::path& file, std::span<const std::uint8_t> versions,
                             std::string_view passphrase = kDefaultFirmwarePassphrase);

// The firmware folder of a demo: KVR.txt, KVR3.txt, KVR97.txt (the current logger
// firmware) and quern.tau (adapter firmware $25). Returns the files written.
std::vector<std::filesystem::path> WriteDemoFirmware(const std::filesystem::path& folder);

}  // namespace quern::sim
