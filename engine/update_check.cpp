#include "engine/update_check.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/firmware_update.h"
#include "link/adapter_firmware.h"
#include "model/firmware_file.h"
#include "model/program_file.h"
#include "store/text_file.h"

namespace quern {

namespace {

std::string Version(const RFirmware& f) { return fmt::format("{}.{}", f.Fw, f.Sub); }

bool Newer(const RFirmware& web, const RFirmware& local) {
  return web.Fw > local.Fw || (web.Fw == local.Fw && web.Sub > local.Sub);
}

// The new file goes through a temporary file beside the old, which stays as "<name>.bak".
void Replace(const std::filesystem::path& file, std::string_view content) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (std::filesystem::exists(file, ec)) {
    std::filesystem::path backup = file;
    backup += ".bak";
    std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error(fmt::format("cannot keep a backup of {}: {}", file.string(), ec.message()));
  }
  WriteFileReplace(file, content);
}

std::string FileName(const std::string& setting) {
  return std::filesystem::path(NativePath(setting)).filename().string();
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) {
    long v = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
      v = v * 10 + (s.front() - '0');
      s.remove_prefix(1);
    }
    if (!s.empty()) s.remove_prefix(1);
    return v;
  };
  while (!a.empty() || !b.empty()) {
    const long x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

TUpdateReport CheckUpdates(const TUpdateRequest& rq) {
  TUpdateReport out;
  auto say = [&out](std::string line) { out.lines.push_back(std::move(line)); };
  if (rq.host.empty()) {
    say("No update host is set (UpdateHost in quern.ini)");
    return out;
  }
  std::string base = rq.host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += rq.china ? kUpdatePathChina : kUpdatePath;
  const std::string home = rq.home.string();
  say("Checking local versions");

  for (const std::string& setting : rq.loggerFiles) {
    const std::string name = FileName(setting);
    if (!IsPlainFileName(name)) {
      say(fmt::format("Cannot download {} from web: not a plain file name", setting));
      return out;
    }
    RFirmware local;
    try {
      ReadFirmwareFileIfAny(setting, local, home);
    } catch (const std::exception&) {
      local = RFirmware{};
    }
    say(fmt::format("Downloading {} from HTTP", name));
    THttpOptions http = rq.http;
    http.maxBytes = std::min(http.maxBytes, kMaxFirmwareFileBytes);
    const THttpResult got = HttpFetch(base + name, http);
    if (!got.ok) {
      say(fmt::format("Cannot download {} from web: {}", name, got.error));
      say(fmt::format("Cannot find {} fw on web", name));
      return out;
    }
    const TFirmwareFileCheck check = CheckFirmwareFileText(got.body);
    if (!check.ok) {
      say(fmt::format("Refused {} from web: {}", name, check.error));
      say(fmt::format("Cannot find {} fw on web", name));
      return out;
    }
    if (out.kvrWeb.empty()) {
      out.kvrLocal = Version(local);
      out.kvrWeb = Version(check.version);
    }
    if (Newer(check.version, local)) {
      try {
        Replace(FirmwarePath(rq.home, "fw/" + name), got.body);
      } catch (const std::exception& e) {
        say(fmt::format("Cannot save {}: {}", name, e.what()));
        return out;
      }
      say(fmt::format("Upgraded {} to {}", name, Version(check.version)));
    } else {
      say(fmt::format("local fw {} ({}) is actual (web {}) ", name, Version(local), Version(check.version)));
    }
  }

  // The adapter firmware file.
  const std::string tauName = FileName(rq.jxaFile);
  say(fmt::format("Downloading {} from FTP", tauName));
  THttpResult tau = HttpFetch(base + tauName, rq.http);
  if (!tau.ok) {
    say(fmt::format("Cannot download {} from web: {}", tauName, tau.error));
    return out;
  }
  out.jxaFetched = true;
  const std::filesystem::path localTau = FirmwarePath(rq.home, rq.jxaFile);
  const std::filesystem::path temp = localTau.parent_path() / ("." + tauName + ".web");
  std::int32_t web = -1;
  try {
    std::filesystem::create_directories(localTau.parent_path());
    WriteFileReplace(temp, tau.body);
    web = NewestAdapterFirmware(temp, rq.passphrase.empty() ? kDefaultFirmwarePassphrase : rq.passphrase, kJxaHardware);
  } catch (const std::exception& e) {
    say(fmt::format("Cannot check {}: {}", tauName, e.what()));
  }
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  const std::int32_t local =
      NewestAdapterFirmware(localTau, rq.passphrase.empty() ? kDefaultFirmwarePassphrase : rq.passphrase, kJxaHardware);
  if (web < 0) {
    say(fmt::format("Refused {} from web: not an adapter firmware file", tauName));
    return out;
  }
  out.jxaWeb = fmt::format("${:02X}", web);
  out.jxaLocal = local < 0 ? std::string("-") : fmt::format("${:02X}", local);
  if (web > local) {
    try {
      Replace(localTau, tau.body);
    } catch (const std::exception& e) {
      say(fmt::format("Cannot save {}: {}", tauName, e.what()));
      return out;
    }
    say(fmt::format("Upgraded to ${:02X}.${:02X}", kJxaHardware, web));
  } else {
    say(fmt::format("Already have ${:02X}.${:02X} or better", kJxaHardware, local));
  }

  // The program itself: announced, never downloaded.
  THttpOptions small = rq.http;
  small.maxBytes = 64 * 1024;
  const THttpResult inf = HttpFetch(base + std::string(kUpdateDescription), small);
  if (inf.ok) {
    std::istringstream in(inf.body);
    std::string line, version, url;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("Version=")) version = line.substr(8);
      if (line.starts_with("Url=")) url = line.substr(4);
    }
    if (!version.empty() && CompareVersions(version, rq.programVersion) > 0) {
      out.newerProgram = version;
      if (url.starts_with("https://") && url.find_first_of("\"<> ") == std::string::npos) out.programUrl = url;
      say(fmt::format("Quern {} is available", version));
    }
  } else {
    say(fmt::format("Cannot read {}: {}", kUpdateDescription, inf.error));
  }
  say("Finished !");
  out.ok = true;
  return out;
}

}  // namespace quern
