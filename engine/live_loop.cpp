// SPDX-License-Identifier: GPL-3.0-or-later
// The live measurement loop: keeps the logger on the adapter measuring, reads its raw
// moisture (or dendrometer) value as fast as the adapter allows and its temperatures
// every MirageCount seconds. Each reading is reported with a tMirage notice that carries
// it as text; Info() gives the latest values.
#include <fmt/format.h>

#include "model/trimmed.h"
#include "engine/thr.h"
#include "model/data_line.h"
#include "model/format_datetime.h"
#include "model/header_codec.h"
#include "model/local_clock.h"
#include "model/number_slice.h"
#include "model/text_search.h"

namespace quern {

namespace {
using std::chrono::milliseconds;
// Between two fast reads: the quick command keeps 20 ms between exchanges anyway.
constexpr auto kFastReadGap = milliseconds(20);

}  // namespace

std::string LiveReadingText(const TMereni& m, bool temperatures) {
  std::string text = fmt::format("{} {} {}", m.serial.view(), FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", m.dateTime), m.hum);
  if (temperatures) text += fmt::format(" {:.2f} {:.2f} {:.2f}", m.t1, m.t2, m.t3);
  return text;
}

std::int32_t LiveRawValue(std::string_view reply) {
  // "@H=TTT/AAAA": the value follows the "/", as in the other loops; without one, the "=".
  const auto slash = reply.find('/');
  const std::string value = Trimmed(slash != std::string_view::npos ? reply.substr(slash + 1) : TextAfter(reply, "="));
  std::uint32_t v = 0;
  return TryParseHex(value, v) ? static_cast<std::int32_t>(v) : 0;
}

void Thr::MMirage() {
  constexpr TLoopType loop = TLoopType::ltHumLoop;
  state_.fOldSerial.clear();
  fDevState.store(TakeEntryState(tHead));
  fNip->Terminated.store(false);
  liveT0_ = std::chrono::steady_clock::now();
  auto& info = state_.fInfo;
  while (BeginPass(loop)) {
    const TDevState state = fDevState.load();
    std::string reply;
    switch (state) {
      case tInit:
        Report(tInit);
        fDevState.store(tStart);
        break;
      case tStart:
        if (StartAdapter() <= 0) {
          Report(tAdapterError, fNip->OpenFailure());
          RaiseError("Adapter not found");
          fRestartLoop.store(false);
          Idle(milliseconds(2000));
        } else {
          LogMessage(fmt::format("Adapter number: {}, {}", state_.fCisloAdapteru, state_.fAdapterVersion));
          Report(tAdapterOK);
          fRestartLoop.store(false);
          fDevState.store(tHead);
        }
        break;
      case tHead:
        if (CommandUntilDone(" ", reply)) {
          Report(tMirageStart);
          liveT0_ = std::chrono::steady_clock::now();
          fDevState.store(tSerial);
        } else {
          // No logger (or no adapter): wait instead of polling flat out.
          if (!fNip->Terminated.load() && !fNip->AdapterPresent()) fDevState.store(tStart);
          Idle(milliseconds(700));
        }
        break;
      case tSerial:
        if (CommandUntilDone(" ", reply)) {
          DecodeHeader(reply, state_.fKvrHeader);
          if (const std::string serial = Trimmed(state_.fKvrHeader.Serial); !serial.empty()) TakeSerial(serial);
          state_.fMereni.DeviceType = state_.fKvrHeader.DeviceType;
          info.DeviceType = state_.fKvrHeader.DeviceType;
          if (CommandUntilDone("#", reply)) {
            TakeSerial(Trimmed(TextAfter(reply, "#=")));
            fDevState.store(tInfo);
            break;
          }
        }
        fDevState.store(tHead);
        break;
      case tInfo:
        if (!CommandUntilDone("W", reply)) {
          fDevState.store(tHead);
          break;
        }
        if (reply != "@W.") {
          Idle(kFastReadGap);  // still measuring
          break;
        }
        if (!CommandUntilDone("Q", reply)) {
          fDevState.store(tHead);
          break;
        }
        DecodeDataLine(TextAfter(reply, "="), info);
        liveT0_ = std::chrono::steady_clock::now();
        info.dateTime = UtcNow();
        info.seconds = 0;
        if (settings_.MirageCount > 1) fDevState.store(tInfoAD);
        Report(tMirage, LiveReadingText(info, true));
        if (settings_.MirageCount <= 1) Idle(kFastReadGap);
        break;
      case tInfoAD:
        LiveFastRead();
        break;
      case tTerminated:
        break;
      default:
        Idle(milliseconds(100));
        NextIfStill(state, tHead);
        break;
    }
    const TDevState s = fDevState.load();
    if (terminated_.load() || s == tError || s == tTerminated || fLoopType.load() != loop) break;
  }
}

bool Thr::LiveFastRead() {
  auto& info = state_.fInfo;
  std::string reply;
  if (!CommandUntilDone("#", reply)) {
    fDevState.store(tHead);  // taken off: wait for a logger again
    return false;
  }
  if (Trimmed(TextAfter(reply, "#=")) != info.serial.view()) {
    info.DeviceType = dUnknown;
    fDevState.store(tSerial);
    return false;
  }
  if (CommandQuick("H", reply)) {
    info.dateTime = UtcNow();
    info.hum = LiveRawValue(reply);
    const auto since = std::chrono::steady_clock::now() - liveT0_;
    info.seconds = std::chrono::duration<double, std::milli>(since).count();
    Report(tMirage, LiveReadingText(info, false));
    if (settings_.MirageTemperature && since > std::chrono::seconds(settings_.MirageCount)) fDevState.store(tSerial);
  }
  Idle(kFastReadGap);
  return true;
}

}  // namespace quern
