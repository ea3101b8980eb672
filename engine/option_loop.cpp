// SPDX-License-Identifier: GPL-3.0-or-later
// The settings loop: idles until a chain is asked for (apply mode, LED and clock; flash
// the adapter; flash the logger), runs it and records what it set.
#include <fmt/format.h>

#include "engine/firmware_update.h"
#include "engine/thr.h"
#include "model/clock_text.h"
#include "model/format_datetime.h"

namespace quern {

namespace {
using std::chrono::milliseconds;
}  // namespace

void Thr::OptionLoop() {
  constexpr TLoopType loop = TLoopType::ltOption;
  fNip->Terminated.store(false);
  fDevState.store(TakeEntryState(tCycle));
  dedupe_ = true;
  adapterReported_ = false;
  while (BeginPass(loop)) {
    bool ok = true;  // false: the step failed and is tried again, a few times
    switch (fDevState.load()) {
      case tInit:
      case tStart:
        StepStartAdapter(tHead);
        break;
      case tCheckJxaFirmware: {
        Report(tBigMessage, "Checking JXA firmware !");
        const TFirmwareState fw = DoCheckJxaFirmware(settings_.ForceJXAFw);
        settings_.ForceJXAFw = false;
        jxaState_.store(fw);
        TDevState next = tInit;
        switch (fw) {
          case fwFileNotExists:
            LogMessage("Firmware for adapter doesnt exists");
            next = tFirmwareJxaError;
            break;
          case fwActual:
            if (state_.fAdapterHw == 209 && state_.fAdapterFW < 37) {
              Report(tJxa24Error);
            } else {
              next = tHead;
              Report(tStart, "Contact KVR sensor with JXA adapter, please !");
              Report(tAdapterOK);
            }
            break;
          case fwFlashedOK:
            Report(tCheckJxaFirmware, "JXA flashed OK");
            break;
          case fwFlashError:
            Report(tCheckJxaFirmware, "JXA flash error");
            break;
          default:
            break;
        }
        fDevState.store(next);
        break;
      }
      case tFirmwareJxaError:
        // Reported once; the loop waits for the next request.
        fDevState.store(tCycle);
        Report(tFirmwareJxaError);
        break;
      case tHead:
        // Waits for a logger; a missing adapter leads back to tStart.
        if (ReadHeader()) fDevState.store(tSerial);
        break;
      case tSerial:
        ClearWhatSet();
        ok = ReadSerial();
        if (ok) fDevState.store(tMeteo);
        break;
      case tMeteo:
        ok = ReadMode();
        if (ok) fDevState.store(tSetMeteo);
        break;
      case tSetMeteo:
        ok = SetMode();
        if (ok) fDevState.store(tSetLed);
        break;
      case tSetLed: {
        const TDeviceType t = state_.fInfo.DeviceType;
        if (t == dQuern3 || t == dQuern4) ok = ReadLed() && SetLed();
        if (ok) fDevState.store(tSetTime);
        break;
      }
      case tSetTime:
        StepOptionSetTime();
        ok = fDevState.load() != tSetTime;
        break;
      case tCheckKVRFirmware:
        StepOptionCheckKvrFirmware();
        break;
      case tAllSet:
        // The next state first: the receiver may start the next chain as it reads this.
        doneSerial_ = state_.fInfo.serial.str();
        fDevState.store(tCycle);
        Report(tAllSet, WhatWasSet());
        break;
      case tCycle:
        Idle(milliseconds(1000));
        break;
      case tWaitForChangeSerial:
        StepWaitForAnother(tHead);
        break;
      case tNBCommand:
        StepNbCommand(tCycle);
        break;
      case tTerminated:
        break;
      default:
        // A state no step of this loop handles: back to waiting.
        Idle(milliseconds(1000));
        fDevState.store(tCycle);
        break;
    }
    if (!ok && !Retry()) {
      // Given up: the logger is not announced as finished.
      Report(tError, fmt::format("{} failed", DevStateName(fDevState.load())));
      doneSerial_ = state_.fInfo.serial.str();
      fDevState.store(tCycle);
    }
    const TDevState s = fDevState.load();
    if (terminated_.load() || s == tError || s == tTerminated || fLoopType.load() != loop) break;
  }
  dedupe_ = false;
}

void Thr::StepOptionSetTime() {
  if (!settings_.proSetTime) {
    fDevState.store(tAllSet);
    return;
  }
  RDateTime logger;
  bool read = false;
  const std::int32_t d = ClockOffset(logger, read);
  if (!read) return;  // the step is tried again
  // Off by more than 5 s, three days or more, or unreadable: set.
  if (d < 0 || d > 5) {
    if (!SetClockAndRead()) return;
  } else {
    const TDateTime dt = ClockToDateTime(logger);
    StoreDeviceTime(logger, dt);
    Report(tTestTimeOK);
    AddWhatSet(tSetTime, "Time is ok: " + DateTimeToStr(Now()));
  }
  fDevState.store(tAllSet);
}

void Thr::StepOptionCheckKvrFirmware() {
  std::string reply;
  if (!CommandUntilDone(" ", reply)) {
    if (!Retry()) {
      Report(tError, "Flash KVR: no logger");
      fDevState.store(tCycle);
    }
    return;
  }
  TakeHeader(reply);
  fDevState.store(tCycle);
  if (!settings_.FlashFirmware) {
    Report(tSkipKVRFirmware);
    return;
  }
  const RFirmware& h = state_.fKvrHeader;
  if (h.Fw == 0 || (h.Fw == 1 && h.Sub < 30)) {
    // Firmware that cannot take a flash over the adapter.
    Report(tKVR96Error);
    return;
  }
  switch (CheckLoggerFirmware(reply)) {
    case fwFileNotExists:
      Report(tSkipKVRFirmware, "Firmware file doesnt exist");
      break;
    case fwActual:
      Report(tCheckKVRFirmware, fmt::format("Firmware {}.{} is current", h.Fw, h.Sub));
      break;
    case fwFlashedOK: {
      const auto& info = state_.fInfo;
      Report(tFlashKvrOK, fmt::format("{}.{} -> {}.{}", info.fw_bef, info.sub_bef, info.fw, info.sub));
      break;
    }
    case fwJxaBug:
      Report(tFirmwareJxaError, "Please flash JXA adapter !");
      break;
    default:
      Report(tError, "Flash KVR error");
      break;
  }
}

void Thr::StepWaitForAnother(TDevState next) {
  std::string serial;
  if (ReadSerialText(serial) > 0 && !serial.empty() && serial != doneSerial_) {
    fDevState.store(next);
    return;
  }
  Idle(milliseconds(400));
}

void Thr::StepNbCommand(TDevState next) {
  std::string cmd;
  {
    std::lock_guard lock(settingsMutex_);
    cmd = extCommand_;
  }
  std::string reply;
  const bool ok = !cmd.empty() && LoggerCommand(cmd, reply);
  fDevState.store(next);
  Report(tNBCommand, ok ? fmt::format("{}: {}", cmd, reply) : fmt::format("{}: no reply", cmd));
}

}  // namespace quern
