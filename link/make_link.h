// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Creates the adapter link of a port setting: a negative port number gives the D2XX
// link (TD2X), zero or more the serial link (TVCP) on that port number.
#include <filesystem>
#include <memory>
#include <string>

#include "link/virt.h"

namespace spdlog {
class logger;
}

namespace quern {

struct TLinkSettings {
  std::string d2xxLibrary = "libquern-ftd2xx.so";  // D2xxLibrary setting
  std::string serialDevice = "/dev/ttyUSB%d";      // SerialDevice setting
  int latencyTimer = 2;                            // LatencyTimer setting, ms
  std::filesystem::path executableFolder;          // a bare library name is looked up here first
  std::filesystem::path programFolder;             // home: "err.txt"
  std::shared_ptr<spdlog::logger> trafficLog;      // adapter traffic as hex, when set
};

std::unique_ptr<TVirt> MakeLink(int comPort, const TLinkSettings& settings);
// The serial link on a device path given directly.
std::unique_ptr<TVirt> MakeSerialLink(const std::string& devicePath, const TLinkSettings& settings);

}  // namespace quern
