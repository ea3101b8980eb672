// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding of one memory-read reply: the 19-character raw records of a "D" reply and the
// decoded ("E" form) line that closes it. The live download and the rebuild from a
// command log both decode through this class, so a rebuilt data file holds exactly the
// measurements the download wrote.
#include <cstdint>
#include <functional>
#include <string_view>

#include "model/datetime.h"
#include "model/mereni.h"

namespace quern {

inline constexpr std::size_t kRawRecordLength = 19;

// Kind of logger by its serial number: 91 Thermochron, 92 dendrometer (micrometres with
// showMicro), 93 KVR3, 97 NB-IoT, anything else (also no number, as in "-1") KVR4.
TDeviceType DeviceTypeOfSerial(std::string_view serial, bool showMicro);

// The signed zone code of a date record's zone byte: the byte itself up to 80, else
// 128 - byte read as two decimal nibbles (124 -> 4, 132 -> -4, 112 -> 10).
std::int32_t ZoneOfByte(std::int32_t zoneByte);

// A zero record (an all-zero raw record or its decoded form): a flash read fault, which
// the download never stores as a measurement.
bool IsZeroRecordText(std::string_view chunk);

// A date record, raw ("@DD" with a year after 2000) or decoded ("@E=$AAAAAA;D;..."):
// what gives the measurements after it their date.
bool IsDateRecordText(std::string_view record);

enum class TRecordKind : std::uint8_t { Date, Diagnostic, Measurement };

// What the closing line of a reply held.
enum class TEventLine : std::uint8_t {
  Measurement,  // an "E" record: one event raised
  Date,         // a "D" record: the date is set, no event
  Other,        // clock, mode, firmware, adapter, empty or unreadable slot
  Failed,       // too few fields or an unknown kind letter
};

struct TSplitReply {
  std::string_view rest;      // the closing line
  std::int32_t records = 0;   // raw records decoded
  std::int32_t skipped = 0;   // 19-character chunks that were no record (not "@D...")
  bool hadMeasurement = false;
};

class TRecordDecoder {
 public:
  // --- settings ---
  TDeviceType DeviceType = dUnknown;  // kind of the logger whose replies are decoded
  Text Serial = "-1";
  bool ShowMicro = false;
  double MicroSlope = 0;
  double MicroInter = 0;  // the crossing of the micrometre line
  std::int32_t TmpNan = -200, HumNan = 0, MvcNan = -200;
  // An unknown kind takes its kind from Serial (rebuild); off, its records carry mvs -1
  // (live download, where the kind comes from the logger's header).
  bool UnknownKindFromSerial = true;

  // --- callbacks (unset ones are skipped) ---
  std::function<void(const TMereni&)> OnMereni;      // every decoded measurement
  std::function<void(const TMereni&)> OnDiagnostic;  // a diagnostic record (kkMerdo set)
  std::function<void(std::int32_t panel, std::string_view text)> OnStatus;
  std::function<void(std::string_view text)> OnLog;  // diagnostic log lines
  std::function<void()> OnVarnek;                    // the first Varnek record
  std::function<TDateTime()> Clock = NowUTC;         // for the "Remain" notices

  // --- state ---
  TMereni fMereni;       // the record being built; date fields from the last date record
  TMereni fStareMereni;  // previous data record (CopyTimeAndTemps), for timeDelta
  TMereni fPredDat;      // copy taken when a date record arrives
  TDateTime fDat = 0;    // date of the last valid date record
  bool fVarnek = false;       // a Varnek record was decoded
  bool fParserVarnek = false; // the last mode record had bit $20
  bool fFw23Fix = false;
  std::int32_t fEventsCount = 0;  // becomes idx; never reset by ResetDate

  // Forgets everything learned from earlier replies about dates and the previous record
  // (a new log or download starts without a date).
  void ResetDate();

  // One raw record at address a.
  TRecordKind DecodeRawRecord(std::int32_t a, std::string_view r);
  void DecodeDateRecord(std::int32_t a, std::string_view r);
  void DecodeDataRecord(std::int32_t a, std::string_view r);

  // Cuts raw records from the front of a reply and decodes them, while the rest still
  // holds "@D" and has at least 5 characters; a 19-character chunk that does not start
  // with "@D" is skipped up to the next "@D" and counted, a rest shorter than a record
  // is left as the closing line.
  TSplitReply SplitDataReply(std::string_view reply, std::int32_t a);

  // The closing "E"-form line: "@E=$AAAAAA;kind;fields".
  TEventLine DecodeEventLine(std::string_view line);

  // AdToMicrometres: the dendrometer value in micrometres when ShowMicro is on.
  std::int32_t AdToMicrometres(std::int32_t a) const;

 private:
  TDeviceType ResolvedKind();
  void ApplyStatusByKind(bool statusFromRecord, std::int32_t statusDigit);
  void EncodeDateTime(TMereni& m);
  void SetTimeDelta(TMereni& m);
  void Emit(TMereni& m);
  // A Varnek record or mode was seen: OnVarnek the first time.
  void MarkVarnek();
  void Status(std::int32_t panel, std::string_view text);
  void Log(std::string_view text);
};

}  // namespace quern
