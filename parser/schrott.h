// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TSchrott: the packet parser that rebuilds measurements from memory-read replies, as
// kept in a command log. A plain object: everything runs on the caller's thread.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/bar.h"
#include "model/mereni.h"
#include "parser/record_decoder.h"

namespace quern {

// A reply whose closing line has too few fields to be read.
class EIncompatibleReply : public std::runtime_error {
 public:
  EIncompatibleReply() : std::runtime_error("TSchrott.decodeE, incompatible Reply") {}
};

class TSchrott {
 public:
  using TOnMereni = std::function<void(const TMereni&)>;
  // Takes a status notice; false when the queue refused it (the notice is dropped).
  using TBarSink = std::function<bool(const TBar&)>;

  TSchrott();
  TSchrott(const TSchrott&) = delete;
  TSchrott& operator=(const TSchrott&) = delete;

  // Decodes one memory-read reply: its raw records and its closing line (an "E" record
  // is a measurement, a "D" record sets the date). Addr is the address of the first
  // record and afterwards the pointer of the closing line; idx and iCount count the raw
  // records; Check grows by 8 per raw record. Returns the closing line. A negative Addr
  // raises ERangeError, a closing line of fewer than two fields EIncompatibleReply
  // (after the records before it were decoded).
  std::string DPacket(std::string_view reply, std::int32_t& Check, std::int32_t& Addr, std::int32_t& idx,
                      std::int32_t& iCount);

  // Stores the serial and sets DeviceType from it (DeviceTypeOfSerial).
  void SetSerial(std::string_view serial);
  const Text& Serial() const { return decoder_.Serial; }
  TDeviceType DeviceType() const { return decoder_.DeviceType; }
  void SetDeviceType(TDeviceType t) { decoder_.DeviceType = t; }
  bool ShowMicro() const { return decoder_.ShowMicro; }
  void SetShowMicro(bool on) { decoder_.ShowMicro = on; }
  void SetMicrometreLine(double slope, double crossing);
  void SetTmpNan(std::int32_t v) { decoder_.TmpNan = v; }
  void SetHumNan(std::int32_t v) { decoder_.HumNan = v; }
  void SetMvcNan(std::int32_t v) { decoder_.MvcNan = v; }

  void SetOnMereni(TOnMereni handler) { onMereni_ = std::move(handler); }
  void SetBarSink(TBarSink sink) { barSink_ = std::move(sink); }
  void SetOnLog(std::function<void(std::string_view)> log) { decoder_.OnLog = std::move(log); }

  // An end marker: BlockOper 1 on the current record, raised through OnMereni.
  void GenerujKonec();
  // BlockID of the current record back to 0.
  void ResetCounter();
  // Forgets the date and the previous record (each command-log file starts afresh); the
  // event numbering goes on.
  void ResetDate() { decoder_.ResetDate(); }
  // What a download's start clears: the date state and the event numbering.
  void StartDownload() {
    decoder_.ResetDate();
    decoder_.fEventsCount = 0;
  }

  // The handler of the raw-reply queue: logs the text and decodes it when it holds "@D".
  void HandleRawReply(std::string_view text);

  const TMereni& Current() const { return decoder_.fMereni; }
  // Chunks that were no record, and closing lines that could not be read, so far.
  std::int32_t SkippedChunks() const { return skipped_; }
  std::int32_t FailedClosingLines() const { return failedClosing_; }
  TRecordDecoder& Decoder() { return decoder_; }

 private:
  void PostStatus(std::int32_t panel, std::string_view text);

  TRecordDecoder decoder_;
  TOnMereni onMereni_;
  TBarSink barSink_;
  std::int32_t skipped_ = 0;
  std::int32_t failedClosing_ = 0;
};

}  // namespace quern
