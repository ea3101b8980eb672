// SPDX-License-Identifier: GPL-3.0-or-later
// The NB-IoT set-up loop: prepares KVR97 loggers one after the other (clock, start and
// stop dates, firmware, registration with the data platform).
#include <fmt/format.h>

#include "engine/firmware_update.h"
#include "engine/thr.h"

namespace quern {

namespace {
using std::chrono::milliseconds;
// Adapter flashes that may fail before the loop goes on with the old adapter firmware.
constexpr int kJxaFlashTries = 3;
}  // namespace

void Thr::NextIfStill(TDevState from, TDevState to) { fDevState.compare_exchange_strong(from, to); }

void Thr::NbIotLoop() {
  constexpr TLoopType loop = TLoopType::ltBurnLoop;
  fNip->Terminated.store(false);
  fDevState.store(TakeEntryState(tStart));
  dedupe_ = true;
  adapterReported_ = false;
  doneSerial_.clear();
  int flashes = 0;
  while (BeginPass(loop)) {
    bool ok = true;
    const TDevState state = fDevState.load();
    switch (state) {
      case tInit:
      case tStart:
        StepStartAdapter(tCheckJxaFirmware);
        break;
      case tCheckJxaFirmware: {
        const TFirmwareState fw = DoCheckJxaFirmware(false);
        jxaState_.store(fw);
        switch (fw) {
          case fwActual:
            fDevState.store(tTupoFirmware);
            break;
          case fwFileNotExists:
            LogMessage("Firmware for adapter doesnt exists");
            fDevState.store(tTupoFirmware);
            break;
          case fwFlashedOK:
            fDevState.store(tStart);
            break;
          case fwFlashError:
            if (++flashes >= kJxaFlashTries) {
              Report(tError, "JXA flash error");
              fDevState.store(tTupoFirmware);
            } else {
              fDevState.store(tStart);
            }
            break;
          default:
            ok = false;
            break;
        }
        break;
      }
      case tTupoFirmware:
        try {
          RFirmware local;
          LocalFirmwareVersion(*this, local);
          state_.fInfo.ctx.edit().TupoVersion = local;
        } catch (const std::exception&) {
          // No local firmware file: nothing to show.
        }
        fDevState.store(tHead);
        break;
      case tHead:
        fDevState.store(tHead3x);
        Report(tHead, "Wait for device");
        break;
      case tHead3x:
        if (ReadHeader()) fDevState.store(tSerial);
        break;
      case tSerial:
        ok = StepNbIotSerial();
        break;
      case tGetTime:
        ok = ReadDeviceTime();
        if (ok) fDevState.store(tInfo);
        break;
      case tInfo:
        ok = ReadInfo(false);
        if (ok) fDevState.store(tSetTime);
        break;
      case tSetTime:
        if (settings_.proSetTime) ok = SetClockAndRead();
        if (ok) fDevState.store(tSet97StartStop);
        break;
      case tSet97StartStop:
        if (SetStartStop97(settings_.DateInto, settings_.DateFrom)) {
          fDevState.store(tCheckKVRFirmware);
        } else if (fLogState == tNoBelgium) {
          StepNbIotDone(tInit, {});
        } else {
          StepNbIotDone(tError, "Start and stop dates not set");
        }
        break;
      case tCheckKVRFirmware: {
        if (settings_.FlashFirmware) {
          std::string reply;
          ok = CommandUntilDone(" ", reply);
          if (!ok) break;
          const TFirmwareState fw = CheckLoggerFirmware(reply);
          Report(tStart);
          if (fw == fwFileNotExists) {
            Report(tSkipKVRFirmware);
          } else if (fw != fwActual && fw != fwFlashedOK) {
            StepNbIotDone(tError, "Firmware check failed");
            break;
          }
        }
        fDevState.store(tIntroToLO);
        break;
      }
      case tIntroToLO:
        if (!settings_.BeatIntoLO || DoBeatIntoLiveObject()) fDevState.store(tFinal);
        else StepNbIotDone(tError, "Registration failed");
        break;
      case tFinal:
        doneSerial_ = state_.fInfo.serial.str();
        Report(tFinal, "FINISHED!");
        Idle(milliseconds(3000));
        NextIfStill(tFinal, tHead);
        break;
      case tNoBelgium:
        doneSerial_ = state_.fInfo.serial.str();
        Report(tNoBelgium, "not an NB-IoT logger");
        Idle(milliseconds(6000));
        NextIfStill(tNoBelgium, tHead);
        break;
      case tCheckKVRWeb:
        DownloadFirmware(*this, settings_.T97Firmware);
        fDevState.store(tHead);
        break;
      case tNBCommand:
        StepNbCommand(tHead);
        break;
      case tTerminated:
        break;
      default:
        Idle(milliseconds(1000));
        NextIfStill(state, tHead);
        break;
    }
    if (!ok && !Retry()) StepNbIotDone(tError, fmt::format("{} failed", DevStateName(fDevState.load())));
    const TDevState s = fDevState.load();
    if (terminated_.load() || s == tError || s == tTerminated || fRestartLoop.load() || fLoopType.load() != loop)
      break;
  }
  dedupe_ = false;
}

bool Thr::StepNbIotSerial() {
  ClearWhatSet();
  if (!ReadSerial()) return false;
  const auto& info = state_.fInfo;
  if (info.serial == doneSerial_) {
    // The logger just finished still lies on the adapter.
    Idle(milliseconds(400));
    fDevState.store(tHead3x);
    return true;
  }
  const bool nbiot = info.hw == 97 || info.Is97 || info.DeviceType == d97;
  fDevState.store(nbiot ? tGetTime : tNoBelgium);
  return true;
}

void Thr::StepNbIotDone(TDevState notice, std::string_view text) {
  // The logger is done with, but not announced as finished.
  doneSerial_ = state_.fInfo.serial.str();
  fDevState.store(tHead);
  if (notice != tInit) Report(notice, text);
}

}  // namespace quern
