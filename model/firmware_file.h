// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "model/firmware.h"

namespace quern {

// Decodes the first line of a logger firmware file ("...TUP...*hh.ff.ss...;remark"):
// Result false when the line has no "TUP" (nothing else changes) or a number is
// missing (it counts as 0). A number above 255 raises ERangeError.
void DecodeFirmwareLine(std::string_view line, RFirmware& F);

// Reads the first line of a firmware file into F. A relative name is taken from
// programFolder (never the current directory; "\" counts as a folder separator, and
// the folder and file names are matched without regard to case). A missing file raises
// std::runtime_error "File path: <path> doesnt exists"; an empty file leaves F untouched.
void ReadFirmwareFile(std::string_view name, RFirmware& F, const std::string& programFolder);

// Clears the version fields of F; then, only when the file exists (found as by
// ReadFirmwareFile), replaces F by a fresh record filled by ReadFirmwareFile.
void ReadFirmwareFileIfAny(std::string_view name, RFirmware& F, const std::string& programFolder);

}  // namespace quern
