// SPDX-License-Identifier: GPL-3.0-or-later
// The logger procedures of the settings, NB-IoT and production loops (identification,
// clock, mode, LED, current state, NB-IoT dates and registration, firmware check), and
// the pass helpers those loops share.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "model/trimmed.h"
#include "model/program_file.h"
#include "engine/firmware_update.h"
#include "engine/thr.h"
#include "model/clock_text.h"
#include "model/data_line.h"
#include "model/format_datetime.h"
#include "model/header_codec.h"
#include "model/mode_text.h"
#include "model/number_slice.h"
#include "model/program_file.h"
#include "model/text_search.h"

namespace quern {

namespace {
using std::chrono::milliseconds;

// Attempts of one step before the loop gives it up, and the pause between them.
constexpr int kStepTries = 5;
constexpr auto kRetryPause = milliseconds(200);
constexpr auto kIdleSlice = milliseconds(10);
constexpr std::size_t kSetStateText = 39;

}  // namespace

// --- Pass helpers --------------------------------------------------------------------

bool Thr::BeginPass(TLoopType loop) {
  if (fStop.load()) SetStop(false);
  if (fLoopType.load() != loop) return false;
  AdoptSettings();
  if (clearOldSerial_.exchange(false)) state_.fOldSerial.clear();
  if (fNip->Terminated.load()) fDevState.store(tTerminated);
  if (fDevState.load() != stepState_) StepReset();
  return true;
}

void Thr::StepReset() {
  tries_ = 0;
  stepNotices_.clear();
  stepState_ = fDevState.load();
}

bool Thr::Idle(milliseconds duration) {
  const TDevState state = fDevState.load();
  const TLoopType loop = fLoopType.load();
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!terminated_.load() && !fNip->Terminated.load() && fDevState.load() == state && fLoopType.load() == loop) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kIdleSlice, end - now));
  }
  return false;
}

bool Thr::Retry() {
  if (++tries_ >= kStepTries) return false;
  Idle(kRetryPause);
  return true;
}

// --- Identification ------------------------------------------------------------------

void Thr::TakeHeader(std::string_view reply) {
  RFirmware& h = state_.fKvrHeader;
  DecodeHeader(reply, h);
  auto& info = state_.fInfo;
  const std::string serial = Trimmed(h.Serial);
  if (!serial.empty()) {
    TakeSerial(serial);
    state_.fMereni.serial = serial;
  }
  info.fw = h.Fw;
  info.hw = h.Hw;
  info.sub = h.Sub;
  info.ctx.edit().striska = h.Striska;
  info.blocked = h.Blocked;
  info.ctx.edit().DeviceName = h.DeviceName;
  info.DeviceType = h.DeviceType;
  if (h.Hw < 50) settings_.SafeMode = true;
}

bool Thr::ReadHeader() {
  ClearFirmware(state_.fKvrHeader);
  std::string reply;
  if (CommandQuick(" ", reply)) {
    TakeHeader(reply);
    return true;
  }
  if (!fNip->Terminated.load() && !fNip->AdapterPresent()) {
    Report(tAdapterError);
    fDevState.store(tStart);
  }
  Idle(milliseconds(100));
  return false;
}

bool Thr::ReadSerial() {
  std::string serial;
  if (ReadSerialText(serial) <= 0 || serial.empty()) return false;
  state_.fKvrHeader.Serial = serial;
  auto& info = state_.fInfo;
  TakeSerial(serial);
  info.Is97 = serial.starts_with("97");
  Report(tSerial);
  return true;
}

void Thr::TakeSerial(std::string_view serial) {
  state_.fInfo.serial = serial;
  dmd_.SetSerial(IntFromTextOrHex(serial));
  dmd_.FlushCommandLog();  // the exchange that told the serial is on disk at once
}

// --- Clock, mode, LED ----------------------------------------------------------------

void Thr::AddWhatSet(TDevState state, std::string_view text) {
  fWhatSet.push_back({state, std::string(text.substr(0, std::min(text.size(), kSetStateText)))});
  std::string all;
  for (const TSetState& s : fWhatSet) all += s.Msg + "\r\n";
  std::lock_guard lock(infoMutex_);
  whatSetCopy_ = std::move(all);
}

void Thr::ClearWhatSet() {
  fWhatSet.clear();
  std::lock_guard lock(infoMutex_);
  whatSetCopy_.clear();
}

bool Thr::SetClockAndRead() {
  RDateTime set;
  if (!SetClock(set)) {
    Report(tSetTimeError);
    return false;
  }
  RDateTime now;
  if (!ReadClock(now)) return false;
  const TDateTime dt = ClockToDateTime(now);
  // A clock that does not read back is not set.
  if (dt == 0) {
    Report(tSetTimeError, now.Rep);
    return false;
  }
  StoreDeviceTime(now, dt);
  const std::string local = DateTimeToStr(Now());
  Report(tSetTimeOK, local);
  AddWhatSet(tSetTime, "Time set: " + local);
  return true;
}

bool Thr::SetMode() {
  auto& s = settings_;
  auto& info = state_.fInfo;
  if (s.SetVarnekMode) {
    std::string reply;
    if (!LoggerCommand("M=28", reply)) {
      Report(tSetMeteoError, "28");
      return false;
    }
    info.fMode = 0x28;
    info.ctx.edit().Modes = ModeText(info.fMode);
    Report(tSetMeteoOK);
    s.SetVarnekMode = false;
    s.MeteoIndex = 0;
    AddWhatSet(tSetMeteo, "Mode set to: " + ModeText(0x28));
    return true;
  }
  if (s.MeteoIndex < 1) s.MeteoIndex = 1;
  if (!s.ChangeMode) return true;
  if (s.MeteoIndex == info.fMode) {
    Report(tSetMeteoAlreadySet);
    return true;
  }
  bool ok = false;
  SendModeCommand(s.MeteoIndex, ok);
  if (!ok) {
    Report(tSetMeteoError, fmt::format("{:02X}", s.MeteoIndex));
    return false;
  }
  info.fMode = static_cast<std::uint8_t>(s.MeteoIndex);
  info.ctx.edit().Modes = ModeText(info.fMode);
  Report(tSetMeteoOK);
  AddWhatSet(tSetMeteo, "Mode set to: " + ModeText(info.fMode));
  return true;
}

bool Thr::SetLed() {
  const bool wanted = !settings_.LedDiodeOff;
  auto& info = state_.fInfo;
  if (wanted == (info.DiodeSet == 1)) return true;
  std::string reply;
  if (!LoggerCommand(fmt::format("L=0{}", wanted ? 1 : 0), reply)) {
    Report(tSetLedError);
    return false;
  }
  const bool on = TextAfter(reply, "=") == "01";
  info.DiodeSet = on ? 1 : 0;
  // A logger that answers with the other state did not take the setting.
  if (on != wanted) {
    Report(tSetLedError, reply);
    return false;
  }
  Report(tSetLedOK);
  const char* text = on ? "Led is ON" : "Led is OFF";
  Report(on ? tLedOn : tLedOff, text);
  AddWhatSet(on ? tLedOn : tLedOff, text);
  return true;
}

// --- Current state -------------------------------------------------------------------

TDevState Thr::FlashCheck() {
  std::string s, e;
  if (!(LoggerCommand("S=$3FFFF8", s) && s == "@S=$3FFFF8" && LoggerCommand("E", e))) return tInit;
  if (e.find("E=$3FFFF8;E;00:00;000;000;000;000") != std::string::npos) return tFlashZeroError;
  if (e != "@E=$3FFFF8;?;FFFFFFFFFFFFFFFF") return tOverFlowError;
  return tInit;
}

bool Thr::ReadInfo(bool withCapacity) {
  auto& info = state_.fInfo;
  std::string reply;
  if (CommandUntilDone("W", reply) && reply != "@W.") return false;  // still measuring
  if (!CommandUntilDone("Q", reply)) return false;
  DecodeDataLine(TextAfter(reply, "="), info);
  if ((info.DeviceType == dQuern3 || info.DeviceType == dQuern4) && !ReadLed()) return false;
  Report(tInfo);
  if (info.DeviceType == dQuern3) {
    const TDevState error = FlashCheck();
    if (error != tInit) {
      Report(error);
      return false;
    }
  }
  if (info.Is97 || !withCapacity) return true;
  DoCapacity();
  Report(tInfo);
  return true;
}

// --- NB-IoT --------------------------------------------------------------------------

bool NbIotDateFits(std::int32_t day) {
  int y = 0, m = 0, d = 0;
  DecodeDate(day, y, m, d);
  return day > 0 && y >= 2001 && y <= 2099;
}

bool Thr::SetStartStop97(std::int32_t into, std::int32_t from) {
  if (from <= 0 || into <= 0 || from > into) {
    Report(tSet97StartStopError, "Start and stop date must both be set, the start not after the stop");
    return false;
  }
  if (!NbIotDateFits(from) || !NbIotDateFits(into)) {
    Report(tSet97StartStopError, "The logger holds dates from 2001 to 2099 only");
    return false;
  }
  const std::string f = FormatDateTime("yymmdd", from);
  const std::string t = FormatDateTime("yymmdd", into);
  std::string reply;
  if (!LoggerCommand("97", reply)) {
    Report(tSet97StartStopError, f);
    return false;
  }
  if (reply.find("@.") != std::string::npos) {
    Report(tNoBelgium, "not an NB-IoT logger");
    return false;
  }
  const std::string cmd = fmt::format("97=P01E{}F{}{}", f, t, reply.ends_with("S") ? "S" : "");
  const bool sent = LoggerCommand(cmd, reply);
  const std::string sentText(TextAfter(cmd, "="));
  {
    std::lock_guard lock(infoMutex_);
    p97Copy_ = sentText;
  }
  if (!sent || TextAfter(reply, "=") != sentText) {
    Report(tSet97StartStopError, f);
    Idle(milliseconds(5000));
    return false;
  }
  std::string page;
  // The stored dates are characters 25 to 36 of the page; a shorter reply holds none.
  if (!LoggerCommand("97", reply) || !LoggerCommand("/1", page) || page.size() < 36 || Slice(page, 25, 6) != f ||
      Slice(page, 31, 6) != t) {
    Report(tSet97StartStopError, sentText);
    return false;
  }
  Report(tSet97StartStopOK, sentText);
  return true;
}

bool Thr::DoBeatIntoLiveObject() {
  std::string reply;
  // A logger that does not know the command answers "@." and is not registered.
  const bool ok = LoggerCommand("J", reply) && reply.starts_with("@J");
  Report(ok ? tIntroToLoOK : tIntroToLoErr, reply);
  return ok;
}

void Thr::StepStartAdapter(TDevState next) {
  if (StartAdapter() <= 0) {
    if (!adapterReported_) Report(tAdapterError, fNip->OpenFailure());
    adapterReported_ = true;
    Idle(std::chrono::milliseconds(1000));
    return;
  }
  adapterReported_ = false;
  Report(tAdapterOK);
  fDevState.store(next);
}

// --- Firmware ------------------------------------------------------------------------

TFirmwareState Thr::CheckLoggerFirmware(std::string_view header) {
  const std::string name = FirmwareFileForSerial(settings_, state_.fInfo.serial.view());
  // Only the home folder's firmware, never a file that happens to lie in the current
  // directory.
  const std::filesystem::path file = FirmwarePath(home_, name);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(file, ec)) {
    kvrState_.store(fwFileNotExists);
    return fwFileNotExists;
  }
  kvrLeftInLoader_.store(false);
  const TFirmwareState fw = DoCheckKvrFirmware(file, header);
  kvrLeftInLoader_.store(fw == fwFlashError && fNip->LeftInLoader());
  state_.fFwState = fw;
  kvrState_.store(fw);
  return fw;
}

}  // namespace quern
