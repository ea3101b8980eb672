// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/update_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/firmware_update.h"
#include "engine/update_host.h"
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
  // Each part as its digits without leading zeros: a longer run is the larger number.
  auto next = [](std::string_view& s) {
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    std::string_view part = s.substr(0, digits);
    s.remove_prefix(digits < s.size() ? digits + 1 : digits);
    while (!part.empty() && part.front() == '0') part.remove_prefix(1);
    return part;
  };
  while (!a.empty() || !b.empty()) {
    const std::string_view x = next(a), y = next(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

TUpdateDescription ParseUpdateDescription(std::string_view text) {
  TUpdateDescription out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("Version=")) out.version = line.substr(8);
    if (line.starts_with("Url=")) out.url = line.substr(4);
    start = end + 1;
  }
  const bool plain = std::none_of(out.url.begin(), out.url.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' || c == 0x7F;
  });
  if (!out.url.starts_with("https://") || !plain) out.url.clear();
  return out;
}

TUpdateReport CheckUpdates(const TUpdateRequest& rq) {
  TUpdateReport out;
  auto say = [&out](std::string line) { out.lines.push_back(std::move(line)); };
  const TUpdateHostUse use = CheckUpdateHost(rq.host, rq.privateHost, rq.china ? "UpdateHostChina" : "UpdateHost");
  if (!use.message.empty()) say(use.message);
  if (!use.ok) return out;
  THttpOptions http = rq.http;
  http.allowPlainHttp = use.plainHttp;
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
    // A local file that fails the check (another hardware, a special build) is no version
    // to compare with: the web's replaces it, the old kept as the backup.
    const std::filesystem::path localFile = PathInFolder(NativePath(setting), home);
    const TFirmwareFileCheck localCheck = CheckFirmwareFile(localFile, 0, TFirmwareUse::download);
    const RFirmware local = localCheck.ok ? localCheck.version : RFirmware{};
    say(fmt::format("Downloading {} from HTTP", name));
    THttpOptions limited = http;
    limited.maxBytes = std::min(limited.maxBytes, kMaxFirmwareFileBytes);
    const THttpResult got = HttpFetch(base + name, limited);
    if (!got.ok) {
      say(fmt::format("Cannot download {} from web: {}", name, got.error));
      say(fmt::format("Cannot find {} fw on web", name));
      return out;
    }
    const TFirmwareFileCheck check = CheckFirmwareFileText(got.body, local.Hw, TFirmwareUse::download);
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
  THttpResult tau = HttpFetch(base + tauName, http);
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
    web = NewestAdapterFirmware(temp, rq.passphrase.empty() ? kDefaultFirmwarePassphrase : rq.passphrase, kJxaHardware,
                                [&say, &tauName](const std::string& why) { say(fmt::format("{}: {}", tauName, why)); });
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
  THttpOptions small = http;
  small.maxBytes = 64 * 1024;
  const THttpResult inf = HttpFetch(base + std::string(kUpdateDescription), small);
  if (inf.ok) {
    const TUpdateDescription d = ParseUpdateDescription(inf.body);
    if (!d.version.empty() && CompareVersions(d.version, rq.programVersion) > 0) {
      out.newerProgram = d.version;
      out.programUrl = d.url;
      say(fmt::format("Quern {} is available", d.version));
    }
  } else {
    say(fmt::format("Cannot read {}: {}", kUpdateDescription, inf.error));
  }
  say("Finished !");
  out.ok = true;
  return out;
}

}  // namespace quern
