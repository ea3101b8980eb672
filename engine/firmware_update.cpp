// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/firmware_update.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "engine/http_fetch.h"
#include "engine/update_host.h"
#include "link/adapter_firmware.h"
#include "link/adapter_firmware_flash.h"
#include "model/field_split.h"
#include "model/firmware_file.h"
#include "model/header_codec.h"
#include "model/hex_record.h"
#include "model/program_file.h"
#include "model/text_search.h"
#include "model/trimmed.h"

namespace quern {

namespace {

constexpr std::uint8_t kReleasedFirmware = 1;  // the firmware number of every release
constexpr std::uint8_t kSpecialBuild = 9;      // firmware 9.xx is never installed automatically

std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string Home(ThrContext& thr) { return thr.Home().string(); }

std::string_view Passphrase(ThrContext& thr) {
  const std::string& p = thr.Settings().FirmwarePassphrase;
  return p.empty() ? kDefaultFirmwarePassphrase : std::string_view(p);
}

std::filesystem::path ResolveInProgramFolder(ThrContext& thr, const std::string& file) {
  const std::filesystem::path path = FirmwarePath(thr.Home(), file);
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error(fmt::format("File from folder {} doesn't exist", path.string()));
  }
  return path;
}

// Writes text to file through a temporary file in the same folder.
bool WriteAtomically(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

bool FirmwareIsNewer(const RFirmware& file, const RFirmware& logger) {
  if (file.Fw < logger.Fw) return false;
  if (file.Sub <= logger.Sub) return false;
  if (file.Sub - logger.Sub > 9) return true;
  return file.Sub % 10 == 0;
}

bool LoggerTakesFile(const RFirmware& file, const RFirmware& logger, bool force, bool flashFirmware) {
  if (!flashFirmware) return false;
  if (logger.Fw == 1 && logger.Sub == 89) return true;
  if (file.Fw == kSpecialBuild) return false;
  return FirmwareIsNewer(file, logger) || (force && file.Fw == logger.Fw && logger.Sub < file.Sub);
}

std::string FirmwareFileForSerial(const TThrSettings& settings, std::string_view serial) {
  if (serial.starts_with("93")) return settings.Kvr3Firmware;
  if (settings.F97 && serial.starts_with("97")) return settings.T97Firmware;
  return settings.KvrFirmware;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

TFirmwareFileCheck CheckFirmwareFileText(std::string_view text, std::uint8_t hardware, TFirmwareUse use) {
  TFirmwareFileCheck out;
  const std::vector<std::string> lines = TextLines(text);
  if (lines.empty()) {
    out.error = "empty firmware file";
    return out;
  }
  try {
    DecodeFirmwareLine(lines.front(), out.version);
  } catch (const std::exception&) {
    out.version.Result = false;
  }
  if (!out.version.Result) {
    out.error = "no version line";
    return out;
  }
  const RFirmware& v = out.version;
  if (v.Fw != kReleasedFirmware && v.Fw != kSpecialBuild) {
    out.error = fmt::format("version {}.{:02} is none a logger can have", v.Fw, v.Sub);
    return out;
  }
  if (use == TFirmwareUse::download && v.Fw == kSpecialBuild) {
    out.error = fmt::format("version {}.{:02} is a special build, never installed automatically", v.Fw, v.Sub);
    return out;
  }
  if (!std::string_view(lines.back()).starts_with(kRestartLinePrefix)) {
    out.error = "no restart line at the end";
    return out;
  }
  // The loader takes the lines as they are, blanks around them trimmed, empty ones skipped.
  int program = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string line = Trimmed(lines[i]);
    if (line.empty()) continue;
    if (!IsIntelHexRecord(line)) {
      out.error = fmt::format("line {} is not a hexadecimal record with a valid check sum", i + 1);
      return out;
    }
    ++program;
  }
  // Only the version and restart lines: "flashing" it would change nothing in the logger
  // yet be reported as done.
  if (program == 0) {
    out.error = "no program lines";
    return out;
  }
  if (hardware != 0 && v.Hw != hardware) {
    out.error = fmt::format("firmware for hardware {} instead of {}", v.Hw, hardware);
    return out;
  }
  out.ok = true;
  return out;
}

TFirmwareFileCheck CheckFirmwareFile(const std::filesystem::path& file, std::uint8_t hardware, TFirmwareUse use) {
  TFirmwareFileCheck out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    out.error = std::filesystem::exists(file, ec) ? "not a regular file" : "no such file";
    return out;
  }
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxFirmwareFileBytes) {
    out.error = ec ? ec.message() : std::string("larger than any firmware file");
    return out;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    out.error = "cannot be read";
    return out;
  }
  return CheckFirmwareFileText(text, hardware, use);
}

std::mutex& AdapterFlashLock() {
  // The one synchronisation object shared by every adapter flash of the process.
  static std::mutex lock;
  return lock;
}

TTransferEvents::TTransferEvents(ThrContext& thr)
    : nip_(thr.Nip()), bar_(nip_.OnBar), msg_(nip_.OnMsg), msgZal_(nip_.OnMsgZal), heart_(nip_.OnHeart) {
  nip_.OnBar = [&thr](std::int32_t pos) { thr.Progress(pos); };
  nip_.SetOnMsg([&thr](const std::string& text) { thr.LogMessage(text); });
  nip_.OnHeart = [&thr] {
    thr.Beat();
    // A transfer clears the link's stop flag as it begins; the thread's own stop request
    // (a signal, the window closing) must still end it at its next step.
    if (thr.ThreadTerminated()) thr.Nip().Terminated.store(true);
  };
}

TTransferEvents::~TTransferEvents() {
  nip_.OnBar = bar_;
  nip_.OnMsg = msg_;
  nip_.OnMsgZal = msgZal_;
  nip_.OnHeart = heart_;
}

TFirmwareState CheckAndFlashKvr(ThrContext& thr, std::string_view headerReply, bool allow,
                                const std::string& file) {
  TThrState& s = thr.State();
  TThrSettings& set = thr.Settings();
  s.fFwState = fwNone;
  if (thr.Nip().Terminated.load()) return fwNone;
  RFirmware fileVersion;
  ReadFirmwareFile(FirmwarePath(thr.Home(), file).string(), fileVersion, Home(thr));
  TTransferEvents events(thr);
  DecodeHeader(headerReply, s.fKvrHeader);
  const RFirmware& logger = s.fKvrHeader;
  if (!(LoggerTakesFile(fileVersion, logger, set.ForceKVRFw, set.FlashFirmware) && allow)) {
    s.fFwState = fwActual;
    return fwActual;
  }
  const std::filesystem::path path = ResolveInProgramFolder(thr, file);
  // A file that is not for this logger, or would leave it in its loader, is never sent: the
  // logger keeps the firmware it runs and is read as usual.
  if (const TFirmwareFileCheck check = CheckFirmwareFile(path, logger.Hw); !check.ok) {
    thr.LogMessage(fmt::format("Firmware file {} refused: {}", path.string(), check.error));
    s.fFwState = fwActual;
    return fwActual;
  }
  s.fInfo.fw_bef = s.fInfo.fw;
  s.fInfo.sub_bef = s.fInfo.sub;
  s.fInfo.ctx.edit().TupoVersion.Fw = fileVersion.Fw;
  s.fInfo.ctx.edit().TupoVersion.Sub = fileVersion.Sub;
  s.fInfo.ctx.edit().TupoVersion.Poznamka = fileVersion.Poznamka;
  thr.LogMessage(fmt::format("Flash ({}) from {}.{} -> {}.{} ", file, logger.Fw, logger.Sub, fileVersion.Fw,
                             fileVersion.Sub));
  thr.Report(tStart);
  rTux state = rTux::xFinal;
  TFirmwareState result = fwFlashError;
  if (thr.Nip().FlashTux(path, state)) {
    s.fInfo.fw = fileVersion.Fw;
    s.fInfo.sub = fileVersion.Sub;
    result = fwFlashedOK;
  } else if (state == rTux::xJXABug || thr.Nip().TuxState() == rTux::xJXABug) {
    result = fwJxaBug;
  }
  set.ForceKVRFw = false;
  s.fFwState = result;
  return result;
}

bool DoCheckKVRFirmware(ThrContext& thr) {
  std::string reply;
  thr.CommandUntilDone(" ", reply);
  thr.CommandUntilDone(" ", reply);
  const TFirmwareState r = CheckAndFlashKvr(thr, reply, true, thr.Settings().KvrFirmware);
  thr.LogMessage("");
  return r == fwActual || r == fwFlashedOK;
}

bool FlashKVRFirmware(ThrContext& thr, const std::string& file, std::uint8_t hardware) {
  std::filesystem::path path;
  if (file.find(':') == std::string::npos) {
    path = FirmwarePath(thr.Home(), file);
    if (!std::filesystem::exists(path)) {
      throw std::runtime_error(fmt::format("File from folder {} doesnt exist", path.string()));
    }
  } else {
    path = NativePath(file);
  }
  if (const TFirmwareFileCheck check = CheckFirmwareFile(path, hardware); !check.ok) {
    thr.LogMessage(fmt::format("Firmware file {} refused: {}", path.string(), check.error));
    return false;
  }
  TTransferEvents events(thr);
  return thr.Nip().FlashTux(path);
}

std::filesystem::path JxaFirmwareFile(ThrContext& thr) {
  const std::string& setting = thr.Settings().JxaFirmware;
  return FirmwarePath(thr.Home(), setting.empty() ? std::string_view("FW\\quern.tau") : setting);
}

std::int32_t FindLastJXAFirmware(ThrContext& thr, const std::filesystem::path& file, std::uint8_t hardware,
                                 bool report) {
  TOnMsg loguj;
  if (report) loguj = [&thr](const std::string& m) { thr.LogMessage(m); };
  const std::int32_t newest = NewestAdapterFirmware(file, Passphrase(thr), hardware, loguj);
  std::error_code ec;
  if (newest < 0 && report && std::filesystem::exists(file, ec))
    thr.LogMessage(fmt::format("Adapter firmware file {} refused", file.string()));
  return newest;
}

std::int32_t NewestAdapterFirmware(const std::filesystem::path& file, std::string_view passphrase,
                                   std::uint8_t hardware, const TOnMsg& loguj) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return -1;
  const std::optional<std::string> plain = ReadAdapterFirmwareFile(file, passphrase);
  if (!plain) return -1;
  const TAdapterFwAnalysis analysis = AnalyzeAdapterFwStream(*plain, 0, 0, loguj);
  if (!analysis.ok()) return -1;
  const int newest = NewestAdapterFirmware(analysis, hardware);
  if (newest < 0) return 0;
  // The newest image is the one that would be flashed: one that is not whole refuses the file.
  if (const std::string gap = AdapterImageGap(*plain, hardware, static_cast<std::uint8_t>(newest)); !gap.empty()) {
    if (loguj) loguj(fmt::format("Adapter firmware ${:02X}.${:02X} is not whole: {}", hardware, newest, gap));
    return -1;
  }
  return newest;
}

TFirmwareState CheckJXAFirmware(ThrContext& thr, bool force) {
  TThrState& s = thr.State();
  TVirt& nip = thr.Nip();
  if (nip.Terminated.load()) return fwNone;
  const std::filesystem::path file = JxaFirmwareFile(thr);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    thr.LogMessage("");
    thr.Report(tJxa24Error);
    return fwFileNotExists;
  }
  const std::lock_guard<std::mutex> hold(AdapterFlashLock());
  thr.Settings().ForceJXAFw = false;
  const std::int32_t newest = FindLastJXAFirmware(thr, file, kJxaHardware);
  std::uint8_t hw = 0;
  std::uint8_t fw = 0;
  if (!nip.ReadHwFw(hw, fw)) {
    thr.Report(tJxaNoHwFwError, "No Hw/Fw in adapter");
    return fwNone;
  }
  s.fAdapterHw = hw;
  s.fAdapterFW = fw;
  // A file that cannot be trusted flashes nothing; a flash the user asked for has failed.
  if (newest < 0) return force ? fwFlashError : fwActual;
  if (static_cast<std::uint8_t>(newest) <= fw && !force) return fwActual;
  const std::string text = fmt::format("Flashing new firmware [${:02X}][${:02X}] into adapter", kJxaHardware,
                                       static_cast<std::uint8_t>(newest));
  thr.Report(tBigMessage, "Flashing new firmware to JXA !");
  TTransferEvents events(thr);
  if (FirmwareExists(nip, file, kJxaHardware, true, static_cast<std::uint8_t>(newest), Passphrase(thr))) {
    if (nip.ReadHwFw(hw, fw)) {
      s.fAdapterHw = hw;
      s.fAdapterFW = fw;
    }
    thr.LogMessage("Flashing went OK");
    thr.Report(tBigMessage, text);
    thr.Report(tFlashJXAOK);
    return fwFlashedOK;
  }
  thr.LogMessage("Flash JXA error");
  thr.Report(tBigMessage, text);
  return fwFlashError;
}

void LocalFirmwareVersion(ThrContext& thr, RFirmware& out) {
  ReadFirmwareFile(FirmwarePath(thr.Home(), thr.Settings().KvrFirmware).string(), out, Home(thr));
  out.FirmwareFile = thr.Settings().KvrFirmware;
}

bool DownloadFirmware(ThrContext& thr, const std::string& file, RFirmware* localVersion) {
  const std::string native = NativePath(file);
  const std::string name(TextAfterSlash(std::filesystem::path(native).filename().string()));
  const TThrSettings& set = thr.Settings();
  const std::string& host = set.UpdateHost;
  std::string base = host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += kKvr97FirmwarePath;
  const TUpdateHostUse use = CheckUpdateHost(host, set.PrivateUpdateHost, "UpdateHost");
  if (use.plainHttp) thr.LogMessage(use.message);
  if (!use.ok) {
    thr.Report(tCheckKVRWebNF, use.message);
    return false;
  }
  std::string body;
  THttpOptions http;
  http.maxBytes = kMaxFirmwareFileBytes;
  http.caFile = set.UpdateCaFile;
  http.allowPlainHttp = use.plainHttp;
  const bool got = IsPlainFileName(name) && HttpGet(base + name, body, http);
  if (!got) {
    thr.Report(tCheckKVRWebNF, fmt::format("{}{} not found", base, name));
    return false;
  }
  const TFirmwareFileCheck check = CheckFirmwareFileText(body, thr.State().fInfo.hw, TFirmwareUse::download);
  if (!check.ok) {
    thr.Report(tCheckKVRWebNF, fmt::format("{}{} refused: {}", base, name, check.error));
    return false;
  }
  std::string remark = check.version.Poznamka.str();
  if (remark.size() > 50) remark.resize(50);
  thr.Report(tCheckKVRWeb, fmt::format("Download: {}.{} {}", check.version.Fw, check.version.Sub, remark));
  thr.Pause(std::chrono::milliseconds(1000));
  RFirmware local;
  ReadFirmwareFileIfAny(FirmwarePath(thr.Home(), native).string(), local, Home(thr));
  if (localVersion != nullptr) *localVersion = local;
  // The lines as they came, with the CR LF ends of the program's text files.
  std::string text;
  for (const std::string& line : TextLines(body)) {
    text += line;
    text += "\r\n";
  }
  // Into the firmware folder as it is spelled on disk ("fw" or "FW").
  const std::filesystem::path target = FirmwarePath(thr.Home(), "fw/" + name);
  if (!WriteAtomically(target, text)) {
    thr.Report(tCheckKVRWebNF, fmt::format("Cannot write {}", target.string()));
    return false;
  }
  thr.Report(TCheckKVRWebReplaced, fmt::format("Upgraded to {}.{}", check.version.Fw, check.version.Sub));
  return true;
}

bool ReflashCommand(ThrContext& thr) {
  const std::filesystem::path path = FirmwarePath(thr.Home(), thr.Settings().KvrFirmware);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<std::string> lines = TextLines(text.str());
  if (lines.empty()) return false;
  std::string reply;
  return thr.LoggerCommand(lines.back(), reply) && reply.find("TUP") != std::string::npos;
}

}  // namespace quern
