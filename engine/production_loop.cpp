// SPDX-License-Identifier: GPL-3.0-or-later
// The production loop: one freshly built logger through its test and set-up sequence,
// each step reported so that the caller can tick off a checklist. It ends with a tFinal
// notice "PASSED" or "FAILED: <why>".
#include <cmath>

#include <fmt/format.h>

#include "model/trimmed.h"
#include "engine/firmware_update.h"
#include "engine/thr.h"
#include "model/clock_text.h"
#include "model/data_line.h"
#include "model/format_datetime.h"
#include "model/header_codec.h"
#include "model/local_clock.h"
#include "model/mode_text.h"
#include "model/number_slice.h"
#include "model/reply_address.h"
#include "model/text_search.h"

namespace quern {

namespace {
using std::chrono::milliseconds;

// Flashes of the adapter or the logger that may fail before the run fails.
constexpr int kFlashTries = 3;
// A freshly erased logger holds a firmware, a date and a mode record.
constexpr std::uint32_t kFreshMemoryEnd = 3 * 8;
// The dendrometer range steps wait for the operator; they poll at this pace.
constexpr auto kAdPace = milliseconds(200);
// The clock-running test needs this much time after its reference reading.
constexpr auto kClockRun = milliseconds(1500);

bool TermoOrAd(TDeviceType t) { return t == dTermoChron || t == dAD; }

std::int32_t AdRaw(std::string_view reply, bool& ok) {
  const auto slash = reply.find('/');
  std::uint32_t v = 0;
  ok = slash != std::string_view::npos && TryParseHex(reply.substr(slash + 1), v);
  return static_cast<std::int32_t>(v);
}

std::int64_t WholeHours(TDateTime dt) { return static_cast<std::int64_t>(std::floor(dt * 24.0 + 1e-9)); }
}  // namespace

void Thr::ProductionLoop() {
  constexpr TLoopType loop = TLoopType::ltProduction;
  state_.fOldSerial.clear();
  fDevState.store(TakeEntryState(tInit));
  fNip->Terminated.store(false);
  dedupe_ = true;
  prodFailed_ = false;
  prodVerdict_.clear();
  prodFlashes_ = 0;
  prodClockSet_ = false;
  prodReserved_ = false;
  while (BeginPass(loop)) {
    ProductionStep();
    const TDevState s = fDevState.load();
    if (s == tError || s == tEndThread || s == tFinal || s == tTerminated || terminated_.load() ||
        fNip->Terminated.load())
      break;
  }
  dedupe_ = false;
  if (fDevState.load() == tFinal) Report(tFinal, prodFailed_ ? "FAILED: " + prodVerdict_ : std::string("PASSED"));
}

void Thr::ProductionFail(TDevState notice, std::string_view text) {
  if (notice != tInit) Report(notice, text);
  prodFailed_ = true;
  prodVerdict_ = text.empty() ? std::string(DevStateName(notice)) : std::string(text);
  fDevState.store(tFinal);
}

void Thr::ProductionStep() {
  const TDevState state = fDevState.load();
  auto& info = state_.fInfo;
  bool ok = true;
  std::string reply;
  switch (state) {
    case tInit:
      Report(tInit);
      fDevState.store(tStart);
      break;
    case tProductionButton:
      Report(tProductionButton);
      fDevState.store(tHead);
      break;
    case tStart:
      if (StartAdapter() < 1) {
        Report(tAdapterError, fNip->OpenFailure());
        fRestartLoop.store(false);
        Idle(milliseconds(2000));
        RaiseError("Adapter not found");
      } else {
        LogMessage(fmt::format("Adapter number: {}, {}", state_.fCisloAdapteru, state_.fAdapterVersion));
        Report(tAdapterOK);
        fDevState.store(tCheckJxaFirmware);
      }
      break;
    case tCheckJxaFirmware: {
      Report(tBigMessage, "Kontroluju firmware JXA !");
      const TFirmwareState fw = DoCheckJxaFirmware(false);
      jxaState_.store(fw);
      switch (fw) {
        case fwFileNotExists:
          ProductionFail(tFirmwareJXADoesntExists, "Firmware pro JXA adapter nebyl nalezen");
          break;
        case fwActual:
          if (state_.fAdapterHw == 209 && state_.fAdapterFW < 37) {
            ProductionFail(tJxa24Error, "Please flash JXA adapter !");
            break;
          }
          Report(tFirmwareJxaOK, fmt::format("Hw:{:02X}, Fw:{:02X}", state_.fAdapterHw, state_.fAdapterFW));
          Report(tStart, "Contact KVR sensor with JXA adapter, please !");
          Report(tAdapterOK);
          fDevState.store(tHead);
          break;
        case fwFlashedOK:
          Report(tCheckJxaFirmware, "JXA flashed OK");
          fDevState.store(tStart);
          break;
        case fwFlashError:
          Report(tCheckJxaFirmware, "JXA flash error");
          if (++prodFlashes_ >= kFlashTries) ProductionFail(tFirmwareJxaError, "JXA flash error");
          else fDevState.store(tStart);
          break;
        default:
          ok = false;
          break;
      }
      break;
    }
    case tHead:
      ClearFirmware(state_.fKvrHeader);
      if (CommandQuick(" ", reply)) {
        TakeHeader(reply);
        const RFirmware& h = state_.fKvrHeader;
        Report(tHead, fmt::format("Fw: {}.{}  {}", h.Fw, h.Sub, h.DeviceName.view()));
        fDevState.store(tCheckKVRFirmware);
      } else {
        if (!fNip->Terminated.load() && !fNip->AdapterPresent()) {
          Report(tAdapterError);
          fDevState.store(tStart);
        }
        Idle(milliseconds(3000));
      }
      break;
    case tCheckKVRFirmware:
      ok = CommandUntilDone(" ", reply);
      if (ok) ProductionCheckKvrFirmware(reply);
      break;
    case tSetTime:
      ProductionSetTime();
      break;
    case tSerial:
      if (Trimmed(state_.fKvrHeader.Serial).empty()) {
        std::string serial;
        ok = ReadSerialText(serial) > 0;
        if (!ok) break;
        state_.fKvrHeader.Serial = serial;
      }
      TakeSerial(Trimmed(state_.fKvrHeader.Serial));
      LogMessage({});
      fDevState.store(tInfo);
      break;
    case tInfo:
      ok = ProductionInfo();
      break;
    case tInfoAD: {
      ok = CommandUntilDone("H", reply);
      if (!ok) break;
      const std::int32_t raw = AdRaw(reply, ok);
      if (!ok) break;
      info.ADVal = AdToMicrometres(settings_, raw);
      if (info.DeviceType >= dTermoChron) {
        Report(tInfoAD, fmt::format("{}", info.ADVal));
        if (settings_.SetupAD) {
          const bool over = info.ADVal == settings_.proAD255 || info.ADVal > settings_.proADHigh;
          fDevState.store(over ? tAdPrejezd : tADLow);
          break;
        }
      }
      fDevState.store(tMeteo);
      break;
    }
    case tAdPrejezd:
    case tADLow:
    case tADHigh:
    case tAD255:
      ProductionAd(state);
      break;
    case tMeteo:
      ok = ReadMode();
      if (ok) fDevState.store(tGetTime);
      break;
    case tGetTime:
      ok = ProductionGetTime();
      break;
    case tReadSIM:
      LoggerCommand("/2", reply);
      Idle(milliseconds(10));
      fDevState.store(tSetMeteo);
      break;
    case tSetMeteo:
      ok = ProductionSetMeteo();
      break;
    case tSetLed:
      ok = LoggerCommand(fmt::format("L=0{}", settings_.LedDiodeOff ? 0 : 1), reply);
      if (!ok) {
        Report(tSetLedError);
        break;
      }
      Report(TextAfter(reply, "=") == "01" ? tLedOn : tLedOff);
      fDevState.store(tSeekToDate);
      break;
    case tSeekToDate:
      if (settings_.ReadFromDate) {
        TCapRec r;
        DoSeekToDate(r);
      }
      fDevState.store(tSetSerial);
      break;
    case tSetSerial:
      ok = ProductionSetSerial();
      break;
    case tDeleteData:
      ok = ProductionDeleteData();
      break;
    case tTestAfterDelete:
      ok = ProductionTestAfterDelete();
      break;
    case tOverFlow: {
      const TDevState error = info.DeviceType == dQuern3 ? FlashCheck() : tInit;
      if (error != tInit) {
        ProductionFail(error, {});
        break;
      }
      DoCapacity();
      Report(tInfo);
      fDevState.store(settings_.ReflashFirmware ? tReflash : tFinal);
      break;
    }
    case tReflash:
      ok = ReflashCommand(*this);
      if (ok) fDevState.store(tFinal);
      break;
    default:
      ProductionFail(tError, fmt::format("no step for {}", DevStateName(state)));
      break;
  }
  if (!ok && !Retry()) ProductionFail(tError, fmt::format("{} failed", DevStateName(fDevState.load())));
}

void Thr::ProductionCheckKvrFirmware(const std::string& header) {
  if (!settings_.FlashFirmware) {
    fDevState.store(tSetTime);
    return;
  }
  const TFirmwareState fw = CheckLoggerFirmware(header);
  Report(tCheckKVRFirmware);
  const RFirmware& h = state_.fKvrHeader;
  switch (fw) {
    case fwFileNotExists:
      ProductionFail(tSkipKVRFirmware, "Logger firmware file not found");
      break;
    case fwActual:
      if (h.Fw == 0 || (h.Fw == 1 && h.Sub < 30)) ProductionFail(tKVR96Error, {});
      else fDevState.store(tSetTime);
      break;
    case fwFlashedOK:
      fDevState.store(tStart);  // the restarted logger is checked again
      break;
    default:
      if (++prodFlashes_ >= kFlashTries) ProductionFail(tError, "Flash KVR error");
      else fDevState.store(tStart);
      break;
  }
}

void Thr::ProductionSetTime() {
  fDevState.store(tSerial);
  if (!settings_.proSetTime) return;
  RDateTime r;
  if (!SetClock(r)) {
    Report(tSetTimeError);
    return;
  }
  const TDateTime dt = ClockToDateTime(r);
  if (dt == 0) {
    ProductionFail(tSetTimeError, r.Rep);
    return;
  }
  StoreDeviceTime(r, dt);
  state_.fInfo.gtm = r.timezone;
  prodClock_ = r;
  prodClockAt_ = std::chrono::steady_clock::now();
  prodClockSet_ = true;
  Report(tSetTimeOK, fmt::format("{} {:2.1f})", FormatDateTime("dd.mm.yyyy hh:nn:ss", dt),
                                 static_cast<double>(state_.fInfo.gtm)));
}

bool Thr::ProductionInfo() {
  auto& info = state_.fInfo;
  const auto& s = settings_;
  std::string reply;
  if (!CommandUntilDone("W", reply) || reply != "@W.") return false;
  if (!CommandUntilDone("Q", reply)) return false;
  DecodeDataLine(TextAfter(reply, "="), info);
  info.DevError = dOK;
  const bool kvr = info.DeviceType == dQuern3 || info.DeviceType == dQuern4;
  if (kvr && !ReadLed()) return false;
  const auto inside = [&](double t) { return t > s.proTMin && t < s.proTMax; };
  bool pass = true;
  const auto check = [&](double t, TDevState error) {
    if (inside(t)) return;
    Report(error, fmt::format("{:.2f}", t));
    pass = false;
  };
  check(info.t1, t1Err);
  if (kvr) {
    check(info.t2, t2Err);
    check(info.t3, t3Err);
    if (info.hum < s.proHMin) {
      info.DevError = dHumError;
      Report(tSuspectHum, fmt::format("{}", info.hum));
      pass = false;
    }
  }
  if (!pass) {
    ProductionFail(tInit, "sensor test");
    return true;
  }
  Report(tInfo);
  fDevState.store(tInfoAD);
  return true;
}

void Thr::ProductionAd(TDevState step) {
  // Waits for the operator to move the dendrometer through its range.
  Idle(kAdPace);
  std::string reply;
  if (!CommandUntilDone("H", reply)) return;
  bool ok = false;
  const std::int32_t v = AdRaw(reply, ok);
  if (!ok) return;
  const auto& s = settings_;
  state_.fInfo.ADVal = v;
  Report(tInfoAD, fmt::format("{}", v));
  Report(step);
  switch (step) {
    case tAdPrejezd:
      if (v > 255 && v < s.proADLow) {
        Report(tADLow);
        fDevState.store(tADLow);
      }
      break;
    case tADLow:
      if (v < s.proADLow) fDevState.store(tADHigh);
      break;
    case tADHigh:
      if (v > s.proADHigh) fDevState.store(tAD255);
      break;
    default:
      if (v == s.proAD255) fDevState.store(tMeteo);
      break;
  }
}

bool Thr::ProductionGetTime() {
  if (!prodClockSet_) {
    // The clock was not set in this run: a reading of its own is the reference.
    if (!ReadClock(prodClock_) || ClockToDateTime(prodClock_) == 0) return false;
    prodClockAt_ = std::chrono::steady_clock::now();
    prodClockSet_ = true;
  }
  const auto wait = prodClockAt_ + kClockRun - std::chrono::steady_clock::now();
  if (wait > wait.zero()) Idle(std::chrono::duration_cast<milliseconds>(wait));
  RDateTime r;
  if (!ReadClock(r)) return false;
  const TDateTime dt = ClockToDateTime(r);
  if (dt == 0) {
    Report(tSetTimeError);
    Report(tGetTimeError, "Device time " + r.Rep);
    return false;
  }
  StoreDeviceTime(r, dt);
  Report(tGetTimeOK, "Device time " + DateTimeToStr(dt));
  const std::int32_t d = ClockDifference(prodClock_, r);
  if (d < 1 || d == 255) {
    ProductionFail(tTestTimeError, fmt::format("Time ERR (dlt: {})", d));
    return true;
  }
  Report(tTestTimeOK, fmt::format("Time OK (dlt: {})", d));
  fDevState.store(tSetMeteo);
  return true;
}

bool Thr::ProductionSetMeteo() {
  auto& s = settings_;
  auto& info = state_.fInfo;
  if (s.MeteoIndex < 1) s.MeteoIndex = 1;
  if (s.ChangeMode) {
    bool ok = false;
    SendModeCommand(s.MeteoIndex, ok);
    if (!ok) {
      Report(tSetMeteoError, fmt::format("{:02X}", s.MeteoIndex));
      return false;
    }
    // The mode read back must be the one sent.
    if (!ReadMode() || info.fMode != s.MeteoIndex) return false;
    Report(tSetMeteoOK, ModeText(info.fMode));
  }
  fDevState.store(TermoOrAd(state_.fKvrHeader.DeviceType) ? tSeekToDate : tSetLed);
  return true;
}

bool Thr::ProductionSetSerial() {
  const auto& s = settings_;
  if (!s.proSetupSerial) {
    fDevState.store(tDeleteData);
    return true;
  }
  std::string reply;
  if (s.proDeleteDevice && !s.proEraseConfirmed) {
    // Measurements are never erased without the operator's word; asked before the
    // serial number is written, so a refused logger keeps its own.
    if (!CommandUntilDone("P", reply)) return false;
    const std::int32_t end = AddressFromReply(reply);
    if (end < 0) return false;
    if (static_cast<std::uint32_t>(end) > kFreshMemoryEnd) {
      ProductionFail(tDeleteError, fmt::format("Memory holds data up to ${:06X}: erase not confirmed", end));
      return true;
    }
  }
  const std::string want = fmt::format("{:08d}", s.proSerialNumber);
  if (!prodReserved_ && ReserveSerial) {
    // Recorded before it is sent: a number a logger may hold is never given again.
    const std::string why = ReserveSerial(want);
    if (!why.empty()) {
      ProductionFail(tSetSerialError, "Serial number not recorded: " + why);
      return true;
    }
  }
  prodReserved_ = true;
  if (!CommandUntilDone("#=" + want, reply)) {
    Report(tSetSerialError, reply);
    return false;
  }
  const std::string serial(Slice(TextAfter(reply, "="), 1, 8));
  if (serial != want) {
    Report(tSetSerialError, reply);
    return false;
  }
  state_.fKvrHeader.Serial = serial;
  TakeSerial(serial);
  Report(tSetSerialOk, reply);
  fDevState.store(tDeleteData);
  return true;
}

bool Thr::ProductionDeleteData() {
  const auto& s = settings_;
  if (!s.proDeleteDevice) {
    fDevState.store(tFinal);
    return true;
  }
  std::string reply;
  if (!CommandUntilDone(s.proDeleteCommand, reply)) {
    Report(tDeleteError, reply);
    return false;
  }
  Report(tDeleteOk, reply);
  prodEraseTime_ = UtcNow();
  fDevState.store(tTestAfterDelete);
  return true;
}

bool Thr::ProductionTestAfterDelete() {
  Idle(milliseconds(100));
  std::string pointer, first, second;
  // From the start of memory on every try: a firmware record, then a date record of the
  // hour of the erase.
  bool pass = LoggerCommand("S=$000000", pointer) && LoggerCommand("E", first) && LoggerCommand("E", second);
  if (pass) {
    RFirmware fw;
    DecodeHeader(TextAfter(first, "&;"), fw);
    pass = first.find(";&;") != std::string::npos && fw.Hw != 0 && fw.Fw != 0;
  }
  if (pass) {
    RDateTime r;
    const auto at = second.find(";D;");
    if (at != std::string::npos) ExtractDateTime("=" + second.substr(at + 3), '=', r);
    const TDateTime dt = at == std::string::npos ? 0 : ClockToDateTime(r);
    pass = dt != 0 && std::llabs(WholeHours(dt) - WholeHours(prodEraseTime_)) <= 1;
  }
  std::string third;
  if (pass) {
    bool sent = false;
    SendModeCommand(std::max(settings_.MeteoIndex, 1), sent);
    if (!sent) Report(tSetMeteoError, fmt::format("{:02X}", settings_.MeteoIndex));
    if (ReadMode()) Report(tSetMeteoOK, state_.fInfo.ctx->Modes.view());
    std::uint32_t mode = 0;
    pass = LoggerCommand("E", third);
    const auto m = third.find(";M;");
    pass = pass && m != std::string::npos && TryParseHex(Slice(third, static_cast<int>(m) + 4, 2), mode) && mode != 0;
  }
  if (!pass) {
    Report(tTestAfterDeleteError, third.empty() ? second : third);
    return false;
  }
  Report(tTestAfterDeleteOk, third);
  fDevState.store(tOverFlow);
  return true;
}

}  // namespace quern
