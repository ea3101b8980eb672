// SPDX-License-Identifier: GPL-3.0-or-later
#include "parser/schrott.h"

#include <vector>

#include "model/errors.h"
#include "model/field_split.h"
#include "model/number_slice.h"

namespace quern {

namespace {

// Field 0 "@E=$0001A0": slice (2, 6) of the text after its first "=", 0 when not a number.
std::int32_t PointerOf(std::string_view reply) {
  const std::vector<std::string> f = SplitText(reply, ';');
  if (f.empty()) return 0;
  const auto eq = f[0].find('=');
  if (eq == std::string::npos) return HexInt(std::string_view(), 2, 6);
  return HexInt(std::string_view(f[0]).substr(eq + 1), 2, 6);
}

}  // namespace

TSchrott::TSchrott() {
  decoder_.UnknownKindFromSerial = true;
  decoder_.OnMereni = [this](const TMereni& m) {
    if (onMereni_) onMereni_(m);
  };
  decoder_.OnStatus = [this](std::int32_t panel, std::string_view text) { PostStatus(panel, text); };
}

void TSchrott::SetSerial(std::string_view serial) {
  decoder_.Serial = serial;
  decoder_.DeviceType = DeviceTypeOfSerial(serial, decoder_.ShowMicro);
}

void TSchrott::SetMicrometreLine(double slope, double crossing) {
  decoder_.MicroSlope = slope;
  decoder_.MicroInter = crossing;
}

void TSchrott::PostStatus(std::int32_t panel, std::string_view text) {
  if (!barSink_) return;
  TBar bar;
  bar.typ = tStatBar;
  bar.pos = panel;
  bar.msg = text;
  bar.devState = tHeartBeat;
  (void)barSink_(bar);
}

std::string TSchrott::DPacket(std::string_view reply, std::int32_t& Check, std::int32_t& Addr, std::int32_t& idx,
                              std::int32_t& iCount) {
  if (Addr < 0) throw ERangeError("Range check error: negative record address");
  if (reply.find("@D") == std::string_view::npos) {
    if (reply.size() > 2) Addr = PointerOf(reply);
    return std::string(reply);
  }
  iCount = 0;
  const TSplitReply split = decoder_.SplitDataReply(reply, Addr);
  iCount = split.records;
  idx += split.records;
  skipped_ += split.skipped;
  Check += 8 * iCount;
  const std::string rest(split.rest);
  const std::vector<std::string> fields = SplitText(rest, ';');
  if (fields.size() < 2) {
    ++failedClosing_;
    throw EIncompatibleReply();
  }
  const TEventLine kind = decoder_.DecodeEventLine(rest);
  if (kind == TEventLine::Failed) ++failedClosing_;
  else decoder_.fMereni.BlockID += 1;
  Addr = PointerOf(rest);
  return rest;
}

void TSchrott::GenerujKonec() {
  decoder_.fMereni.BlockOper = 1;
  if (onMereni_) onMereni_(decoder_.fMereni);
}

void TSchrott::ResetCounter() { decoder_.fMereni.BlockID = 0; }

void TSchrott::HandleRawReply(std::string_view text) {
  if (decoder_.OnLog) decoder_.OnLog(text);
  if (text.find("@D") == std::string_view::npos) return;
  std::int32_t check = 0, addr = 0, idx = 0, count = 0;
  try {
    DPacket(text, check, addr, idx, count);
  } catch (const std::exception& e) {
    if (decoder_.OnLog) decoder_.OnLog(e.what());
  }
}

}  // namespace quern
