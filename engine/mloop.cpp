// SPDX-License-Identifier: GPL-3.0-or-later
// The reading loop: wait for a logger, identify it, check firmware, clock, mode and LED,
// read its state, download its memory, confirm the last block, wait for the next one.
#include <filesystem>

#include <fmt/format.h>

#include "engine/thr.h"
#include "model/clock_text.h"
#include "model/data_line.h"
#include "model/format_datetime.h"
#include "model/header_codec.h"
#include "model/mode_text.h"
#include "model/text_search.h"

namespace quern {

namespace {
using std::chrono::milliseconds;

std::string TrimmedText(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

bool TermoOrAd(TDeviceType t) { return t == dTermoChron || t == dAD; }
}  // namespace

bool Thr::AnswerReadOK(bool confirmed) {
  TDevState expected = tConfirmLastBlock;
  return fDevState.compare_exchange_strong(expected, confirmed ? tLastBlockConfirmed : tLastBlockError);
}

void Thr::ResumeReading() {
  if (fLoopType.load() == TLoopType::ltLoop) return;
  resumeReading_.store(true);
  fLoopType.store(TLoopType::ltLoop);
}

void Thr::MLoop() {
  state_.fOldSerial.clear();
  fNip->Terminated.store(false);
  j_ = 0;
  // A return from another loop with the adapter still open goes on where the last pass
  // ended: the logger it read is not read again while it stays on the adapter. The return
  // may also come while this loop is still held in a pass of its own.
  const auto resumeState = [this] {
    return !state_.fCisloAdapteru.empty() && !state_.fLastSerial.empty() ? tWaitForChangeSerial : tInit;
  };
  if (resumeReading_.exchange(false)) fDevState.store(resumeState());
  else if (state_.fCisloAdapteru.empty() || fDevState.load() == tTerminated) fDevState.store(tInit);

  while (true) {
    if (fStop.load()) WaitWhileHeld();
    if (fLoopType.load() != TLoopType::ltLoop) return;
    if (resumeReading_.exchange(false)) fDevState.store(resumeState());
    AdoptSettings();
    if (clearOldSerial_.exchange(false)) state_.fOldSerial.clear();

    switch (fDevState.load()) {
      case tInit:
        Report(tInit);
        fDevState.store(tStart);
        break;
      case tStart:
        StepStart();
        break;
      case tWaitforAdapter:
        if (StartAdapter() >= 1) fDevState.store(tCheckJxaFirmware);
        else Pause(milliseconds(1500));
        break;
      case tCheckJxaFirmware:
        StepCheckJxaFirmware();
        break;
      case tFirmwareJxaError:
        Report(tFirmwareJxaError);
        Pause(milliseconds(100));
        break;
      case tHead:
        if (GateClosed()) Pause(milliseconds(500));
        else StepHead();
        break;
      case tWaitForChangeSerial:
        if (GateClosed()) Pause(milliseconds(500));
        else StepWaitForChangeSerial();
        break;
      case tSerial:
        if (!StepSerial()) return;
        break;
      case t97Status:
        Read97State();
        break;
      case tReadEepromFull:
        ReadEepromPage();
        break;
      case tGetTime:
        StepGetTime();
        break;
      case TCompareTime:
        StepCompareTime();
        break;
      case tSetTime:
        StepSetTime();
        break;
      case tCheckKVRFirmware:
        if (!StepCheckKvrFirmware()) return;
        break;
      case tMeteo:
        StepMeteo();
        break;
      case tSetMeteo:
        StepSetMeteo();
        break;
      case tSetLed:
        StepSetLed();
        break;
      case tSetWorkingZero:
        if (settings_.WorkingZero) DoSetBookmark(true);
        fDevState.store(tSeekToDate);
        break;
      case tInfo:
        StepInfo();
        break;
      case tInfoAD:
        ReadAdValue();
        break;
      case tSeekToDate:
        StepSeekToDate();
        break;
      case tReadData:
        StepReadData();
        break;
      case tConfirmLastBlock:
        Pause(milliseconds(100));
        break;
      case tLastBlockConfirmed:
        fDevState.store(tFinal);
        break;
      case tLastBlockError:
        DoDownload(state_.fLastBlockAddr.load(), true);
        fDevState.store(tFinal);
        break;
      case tFinal:
        Pause(milliseconds(1000));
        if (fRestartLoop.load()) state_.fOldSerial.clear();
        fRestartLoop.store(true);
        break;
      case tEndThread:
        fNip->Terminated.store(false);
        state_.fOldSerial.clear();
        fRestartLoop.store(false);
        fDevState.store(tHead);
        break;
      case tTerminated:
        return;
      default:
        // States of other loops: nothing to do here, but do not spin.
        Pause(milliseconds(10));
        break;
    }

    if (PassEnds()) {
      EndPass();
      return;
    }
  }
}

bool Thr::PassEnds() const {
  const TDevState s = fDevState.load();
  return terminated_.load() || s == tError || s == tTerminated || fNip->Terminated.load() ||
         fRestartLoop.load() || fLoopType.load() == TLoopType::ltFin;
}

void Thr::EndPass() {
  if (fRestartLoop.load()) {
    Report(tFinal, "Esc ... quit reading !");
    Pause(milliseconds(2000));
  }
  fNip->Terminated.store(true);
  if (!state_.fInfo.serial.empty()) state_.fLastSerial = state_.fInfo.serial.str();
  // A terminated or failed thread keeps its state, so the window sees why it ended.
  const TDevState s = fDevState.load();
  if (s != tTerminated && s != tError) fDevState.store(tWaitForChangeSerial);
  PublishInfo();
}

void Thr::StepStart() {
  if (StartAdapter() < 1) {
    // The link's own cause (permission, busy, not found) goes with the state.
    Report(tAdapterError, fNip->OpenFailure());
    ++j_;
    RaiseError("Adapter not found");
    fDevState.store(tWaitforAdapter);
  } else {
    LogMessage(fmt::format("Adapter number: {}, {}", state_.fCisloAdapteru, state_.fAdapterVersion));
    Report(tAdapterOK);
    j_ = 0;
    fDevState.store(tCheckJxaFirmware);
  }
  fRestartLoop.store(false);
}

void Thr::StepCheckJxaFirmware() {
  const TFirmwareState fw = DoCheckJxaFirmware(settings_.ForceJXAFw);
  state_.fFwState = fw;
  jxaState_.store(fw);
  settings_.ForceJXAFw = false;
  TDevState next = tHead;
  switch (fw) {
    case fwNone:
      next = tInit;
      break;
    case fwFileNotExists:
      Report(tFirmwareJXADoesntExists, "JXA firmware doesnt exists");
      break;
    case fwActual:
      if (state_.fAdapterHw == 209 && state_.fAdapterFW < 37) {
        Report(tJxa24Error);
        next = tStart;
      }
      break;
    case fwFlashedOK:
      Report(tCheckJxaFirmware, "JXA flashed OK");
      next = tStart;
      break;
    default:
      Report(tCheckJxaFirmware, "JXA flash error");
      next = tStart;
      break;
  }
  if (next == tHead) Report(tStart, "Contact KVR sensor with JXA adapter, please !");
  fDevState.store(next);
}

void Thr::StepHead() {
  ClearFirmware(state_.fKvrHeader);
  std::string reply;
  if (CommandQuick(" ", reply)) {
    TakeHeader(reply);
    fDevState.store(tSerial);
    return;
  }
  if (!fNip->Terminated.load() && !fNip->AdapterPresent()) fDevState.store(tStart);
  Pause(milliseconds(700));
}

void Thr::StepWaitForChangeSerial() {
  std::string serial;
  const int r = ReadSerialText(serial);
  if (r <= 0) {
    // No logger on the platform: wait as a poll would, not in a tight loop.
    Pause(milliseconds(400));
    return;
  }
  Pause(milliseconds(400));
  if (serial != state_.fLastSerial) {
    state_.fKvrHeader.Serial = serial;
    fDevState.store(tHead);
  } else {
    Report(tReadSameDevice);
  }
}

bool Thr::StepSerial() {
  auto& h = state_.fKvrHeader;
  if (TrimmedText(h.Serial).empty()) {
    std::string serial;
    const int r = ReadSerialText(serial);
    if (r < 0) return true;
    if (r == 0) return false;
    if (serial.empty()) return true;
    h.Serial = serial;
  }
  auto& info = state_.fInfo;
  TakeSerial(TrimmedText(h.Serial));
  LogMessage({});
  if (settings_.DeadDevMode) {
    fDevState.store(tReadData);
    return true;
  }
  Report(tHead);
  info.Is97 = false;
  if (info.serial.view().starts_with("97")) {
    info.Is97 = true;
    fDevState.store(t97Status);
  } else {
    fDevState.store(tGetTime);
  }
  return true;
}

void Thr::StepGetTime() {
  RDateTime r;
  if (!ReadClock(r)) return;
  Report(tHead);
  const TDateTime dt = ClockToDateTime(r);
  if (dt != 0) {
    StoreDeviceTime(r, dt);
    Report(tGetTimeOK);
  }
  fDevState.store(TCompareTime);
}

void Thr::StepCompareTime() {
  RDateTime logger;
  bool read = false;
  const std::int32_t d = ClockOffset(logger, read);
  if (!read) {
    Report(tTimeError, logger.Rep);
    fDevState.store(tGetTime);
    return;
  }
  if (d > 5) {
    Pause(milliseconds(1000));
    fDevState.store(tSetTime);
    return;
  }
  Report(tTestTimeOK);
  fDevState.store(settings_.proSetTime ? tSetTime : tCheckKVRFirmware);
}

void Thr::StepSetTime() {
  if (settings_.proSetTime) {
    RDateTime r;
    if (!SetClock(r)) {
      Report(tSetTimeError);
    } else {
      RDateTime now;
      if (!ReadClock(now)) return;  // set again on the next pass
      if (const TDateTime dt = ClockToDateTime(now); dt != 0) {
        // The clock as it reads now, so the window shows the difference after setting.
        StoreDeviceTime(now, dt);
        Report(tHead);
        Report(tSetTimeOK);
      }
    }
  }
  fDevState.store(tCheckKVRFirmware);
}

bool Thr::StepCheckKvrFirmware() {
  std::string reply;
  if (!CommandUntilDone(" ", reply)) return true;
  if (!settings_.FlashFirmware) {
    Report(tSkipKVRFirmware);
    fDevState.store(tInfo);
    return true;
  }
  const TFirmwareState fw = CheckLoggerFirmware(reply);
  if (fw == fwFileNotExists) {
    Report(tSkipKVRFirmware);
    fDevState.store(tInfo);
    return true;
  }
  const RFirmware& h = state_.fKvrHeader;
  switch (fw) {
    case fwFileNotExists:
      fDevState.store(tError);
      break;
    case fwActual:
      fDevState.store(tInfo);
      if (h.Fw == 9) {
        Report(tKVR9Type);
      } else if (h.Fw == 0 || (h.Fw == 1 && h.Sub < 30)) {
        oldLoggerGate_ = settings_.CloseGateOnOldLogger;
        Report(tKVR96Error);
        fDevState.store(tStart);
      } else {
        Report(tCheckKVRFirmware);
      }
      break;
    case fwJxaBug:
      Report(tFirmwareJxaError, "Please flash JXA adapter !");
      return false;
    default:
      // A logger the transfer left in its loader answers nothing more: say what it needs
      // and go on with the next logger rather than wait for this one.
      if (KvrLeftInLoader())
        Report(tTupoFirmware, fmt::format("Logger {} needs a firmware flash: the transfer failed and left it in its "
                                          "loader (flash it again with \"Flash KVR\" or quern-cli flash-logger)",
                                          state_.fInfo.serial.view()));
      fDevState.store(tStart);
      break;
  }
  return true;
}

void Thr::StepMeteo() {
  bool replied = false;
  ReadMode(&replied);
  if (!replied) return;
  fDevState.store(state_.fInfo.Is97 ? TCompareTime : tSetMeteo);
}

void Thr::StepSetMeteo() {
  auto& info = state_.fInfo;
  const bool termoOrAd = TermoOrAd(state_.fKvrHeader.DeviceType);
  if (settings_.SetVarnekMode) {
    std::string reply;
    if (LoggerCommand("M=28", reply)) {
      settings_.MeteoIndex = 40;
      Report(tSetMeteoOK);
      settings_.SetVarnekMode = false;
      settings_.MeteoIndex = 0;
      fDevState.store(tSetLed);
    } else {
      Report(tSetMeteoError, "28");
    }
    return;
  }
  if (settings_.ChangeMode) {
    if (settings_.MeteoIndex == info.fMode) {
      Report(tSetMeteoAlreadySet);
      fDevState.store(termoOrAd ? tSeekToDate : tSetLed);
      return;
    }
    bool ok = false;
    SendModeCommand(settings_.MeteoIndex, ok);
    if (ok) {
      info.fMode = static_cast<std::uint8_t>(settings_.MeteoIndex);
      info.ctx.edit().Modes = ModeText(info.fMode);
      Report(tSetMeteoOK);
      fDevState.store(tSetLed);
    } else {
      Report(tSetMeteoError, fmt::format("{:02X}", settings_.MeteoIndex));
    }
    return;
  }
  fDevState.store(termoOrAd ? tSeekToDate : tSetLed);
}

void Thr::StepSetLed() {
  if (TermoOrAd(state_.fKvrHeader.DeviceType)) {
    fDevState.store(tSetWorkingZero);
    return;
  }
  const bool wanted = !settings_.LedDiodeOff;
  if (wanted == (state_.fInfo.DiodeSet == 1)) {
    fDevState.store(tSetWorkingZero);
    return;
  }
  std::string reply;
  if (!LoggerCommand(fmt::format("L=0{}", wanted ? 1 : 0), reply)) {
    Report(tSetLedError);
    return;
  }
  Report(tSetLedOK);
  const bool on = TextAfter(reply, "=") == "01";
  state_.fInfo.DiodeSet = on ? 1 : 0;
  Report(on ? tLedOn : tLedOff);
  fDevState.store(tSetWorkingZero);
}

void Thr::StepInfo() {
  auto& info = state_.fInfo;
  std::string reply;
  const bool measured = CommandQuick("W", reply);
  if (measured) {
    Pause(milliseconds(10));
    if (reply != "@W.") return;  // still measuring: the step is repeated
  }
  if (!CommandUntilDone("Q", reply)) return;
  DecodeDataLine(TextAfter(reply, "="), info);
  if (info.DeviceType == dQuern3 || info.DeviceType == dQuern4) {
    if (!ReadLed()) return;
  }
  Report(tInfo);

  if (info.DeviceType == dQuern3) {
    const TDevState error = FlashCheck();
    if (error != tInit) {
      fDevState.store(error);
      Report(error);
      fDevState.store(tFinal);
      return;
    }
  }
  if (info.Is97) {
    fDevState.store(tSeekToDate);
    return;
  }
  DoCapacity();
  Report(tInfo);
  fDevState.store(settings_.RepairMode ? tReadData : tInfoAD);
}

void Thr::StepSeekToDate() {
  state_.fDateStart = TCapRec{};
  if (settings_.ReadFromDate && settings_.ReadDevice) {
    TCapRec r;
    DoSeekToDate(r);
  }
  fDevState.store(tReadData);
}

void Thr::StepReadData() {
  auto& info = state_.fInfo;
  if (!settings_.ReadDevice) {
    // The logger is done with: wait for another one, as after a download (back at tHead
    // it would be handled again and again while it lies on the adapter).
    Report(tReadData, "Reading from device is DISABLED");
    fDevState.store(tFinal);
    return;
  }
  const std::string serial = TrimmedText(info.serial);
  if (serial == state_.fOldSerial) {
    Report(tReadSameDevice);
    fDevState.store(tHead);
    return;
  }
  Report(tStartReadData);
  if (info.Is97) DoDownload97(state_.fDateStart.Result ? state_.fDateStart.Addr : 0);
  else DoDownload(0);
  state_.fDateStart = TCapRec{};
  state_.fOldSerial = serial;
  // The state is set before the notice, so the answer to it cannot be overwritten.
  fDevState.store(tConfirmLastBlock);
  Report(tReadOK);
}

}  // namespace quern
