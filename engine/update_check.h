// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update check: the logger firmware files and the adapter firmware file on the
// update host against the local ones, newer files checked and put in place (the old one
// kept as a backup), and the program's own version announced when a newer one exists.
// Nothing downloaded is ever run. Blocking: callers run it off the user-interface thread.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/http_fetch.h"

namespace quern {

// Path of the update description and firmware files below the update host.
inline constexpr std::string_view kUpdatePath = "/quern/update/";
inline constexpr std::string_view kUpdatePathChina = "/Quern/update/";
// The program's update description: lines "Version=x.y.z" and "Url=https://...".
inline constexpr std::string_view kUpdateDescription = "proj2.INF";

struct TUpdateRequest {
  std::string host;  // scheme and host of the update server, from the settings
  bool china = false;  // the host is UpdateHostChina's
  std::string privateHost;  // PrivateUpdateHost: the one host that may be asked over http://
  std::filesystem::path home;
  std::vector<std::string> loggerFiles;  // settings such as "fw/KVR3.txt", in check order
  std::string jxaFile = "fw\\quern.tau";  // setting of the adapter firmware file
  std::string passphrase;                  // of the adapter firmware file
  std::string programVersion;              // the running program's
  THttpOptions http;
};

struct TUpdateReport {
  bool ok = false;          // every fetch succeeded
  bool jxaFetched = false;  // the adapter firmware file came (the firmware gates ask)
  std::vector<std::string> lines;  // progress texts, in order
  std::string kvrLocal, kvrWeb;    // "%d.%d" of the first logger file
  std::string jxaLocal, jxaWeb;    // "$%02X"
  std::string newerProgram;        // version on the host when newer than ours
  std::string programUrl;          // where to get it (https only)
};

TUpdateReport CheckUpdates(const TUpdateRequest& request);

// The program's update description: the announced version and where to get it. Only an
// https:// address without quotes, angle brackets, blanks or control bytes is kept.
struct TUpdateDescription {
  std::string version;
  std::string url;
};
TUpdateDescription ParseUpdateDescription(std::string_view text);

// Compares dotted version numbers ("0.10.2" > "0.9"), however many digits; <0, 0, >0.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace quern
