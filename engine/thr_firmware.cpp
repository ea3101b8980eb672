// SPDX-License-Identifier: GPL-3.0-or-later
// The reading loop's calls into the firmware checks, and the firmware jobs of the
// command line.
#include <filesystem>

#include <fmt/format.h>

#include "engine/firmware_update.h"
#include "engine/thr.h"
#include "link/adapter_firmware.h"
#include "model/header_codec.h"

namespace quern {

TFirmwareState Thr::DoCheckJxaFirmware(bool force) { return CheckJXAFirmware(*this, force); }

TFirmwareState Thr::DoCheckKvrFirmware(const std::filesystem::path& file, std::string_view header) {
  return CheckAndFlashKvr(*this, header, true, file.string());
}

void Thr::FlashLogger(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  kvrState_.store(fwNone);
  kvrLeftInLoader_.store(false);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    kvrState_.store(fwFileNotExists);
    LogMessage(fmt::format("Firmware file {} doesnt exist", file.string()));
    return;
  }
  // Checked before a logger is asked for, and again for the logger's hardware.
  const TFirmwareFileCheck check = CheckFirmwareFile(file);
  if (!check.ok) {
    kvrState_.store(fwFlashError);
    LogMessage(fmt::format("Firmware file {} refused: {}", file.string(), check.error));
    return;
  }
  std::string reply;
  if (!AwaitLogger(wait, reply)) return;
  RFirmware& h = state_.fKvrHeader;
  if (const TFirmwareFileCheck forLogger = CheckFirmwareFile(file, h.Hw); !forLogger.ok) {
    // Nothing was sent: the logger runs its firmware as before.
    kvrState_.store(fwFlashError);
    LogMessage(fmt::format("Firmware file {} refused: {}", file.string(), forLogger.error));
    return;
  }
  LogMessage(fmt::format("Flash ({}) from {}.{} -> {}.{} ", file.string(), h.Fw, h.Sub, check.version.Fw,
                         check.version.Sub));
  if (!FlashKVRFirmware(*this, std::filesystem::absolute(file).string(), h.Hw)) {
    kvrState_.store(fNip->TuxState() == rTux::xJXABug ? fwJxaBug : fwFlashError);
    kvrLeftInLoader_.store(fNip->LeftInLoader());
    LogMessage("Flash KVR error");
    return;
  }
  ReadBackVersion();
  kvrState_.store(fwFlashedOK);
  Report(tFlashKvrOK);
}

void Thr::CheckFlashLogger(std::chrono::milliseconds wait) {
  kvrState_.store(fwNone);
  kvrLeftInLoader_.store(false);
  std::string reply;
  if (!AwaitLogger(wait, reply)) return;
  settings_.ForceKVRFw = true;
  const TFirmwareState fw = CheckLoggerFirmware(reply);
  settings_.ForceKVRFw = false;
  if (fw == fwFlashedOK) {
    ReadBackVersion();
    Report(tFlashKvrOK);
  }
}

bool Thr::AwaitLogger(std::chrono::milliseconds wait, std::string& reply) {
  if (StartAdapter() < 1) {
    Report(tAdapterError);
    return false;
  }
  LogMessage(fmt::format("Adapter number: {}, {}", state_.fCisloAdapteru, state_.fAdapterVersion));
  Report(tStart, "Contact KVR sensor with JXA adapter, please !");
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!CommandQuick(" ", reply)) {
    if (terminated_.load() || std::chrono::steady_clock::now() >= until) return false;
    Pause(std::chrono::milliseconds(100));
  }
  RFirmware& h = state_.fKvrHeader;
  DecodeHeader(reply, h);
  auto& info = state_.fInfo;
  info.serial = h.Serial;
  info.ctx.edit().DeviceName = h.DeviceName;
  info.DeviceType = h.DeviceType;
  info.hw = h.Hw;
  info.fw_bef = info.fw = h.Fw;
  info.sub_bef = info.sub = h.Sub;
  Report(tHead);
  return true;
}

void Thr::ReadBackVersion() {
  // The version the logger reports after its restart.
  std::string reply;
  RFirmware& h = state_.fKvrHeader;
  if (CommandUntilDone(" ", reply)) {
    DecodeHeader(reply, h);
    state_.fInfo.fw = h.Fw;
    state_.fInfo.sub = h.Sub;
  }
}

void Thr::FlashAdapter(bool force) {
  jxaState_.store(fwNone);
  if (StartAdapter() < 1) {
    Report(tAdapterError);
    return;
  }
  LogMessage(fmt::format("Adapter number: {}, {}", state_.fCisloAdapteru, state_.fAdapterVersion));
  TFirmwareState result = CheckJXAFirmware(*this, force);
  // Asked to flash, an adapter that kept its firmware because the file was refused is
  // not current.
  if (result == fwActual && FindLastJXAFirmware(*this, JxaFirmwareFile(*this), kJxaHardware, false) < 0)
    result = fwFlashError;
  state_.fAdapterVersion = fmt::format("HW=${:02X}, FW=${:02X}", state_.fAdapterHw, state_.fAdapterFW);
  PublishInfo();
  jxaState_.store(result);
}

}  // namespace quern
