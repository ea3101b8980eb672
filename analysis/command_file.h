// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Load Command": data files rebuilt from the memory-read replies of a command log, one
// data file per logger serial, holding what the download committed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/mereni.h"
#include "parser/schrott.h"
#include "store/dmd.h"

namespace quern {

// The serial of a serial-poll line (">> #@#=94000017,#@#=94000017..."): the digits
// right after the first "#@#="; empty when there are none.
std::string SerialOfPollLine(std::string_view line);

// Serial and kind from a logger header reply ("<<@KVR4 ^1F%01.40&52#94012345*0");
// an empty serial when the reply is no header or its serial is not a number.
struct THeaderSerial {
  std::string serial;
  TDeviceType kind = dUnknown;
};
THeaderSerial SerialOfHeaderReply(std::string_view line);

struct TSavedFile {
  std::filesystem::path path;
  std::size_t lines = 0;
  std::size_t outOfRange = 0;  // lines dated outside 2001..2099
  std::string serial;
};

struct TRebuildResult {
  std::vector<TSavedFile> saved;
  std::size_t replies = 0;        // memory-read replies decoded
  std::size_t measurements = 0;   // measurements decoded
  std::size_t superseded = 0;     // dropped because the same memory was read again
  std::size_t skippedLines = 0;   // poll lines without a serial, replies that could not be read
  std::size_t skippedChunks = 0;  // pieces of replies that were no record
  std::vector<std::string> errors;  // one per skipped line: line number and reason
  bool cancelled = false;
};

class TCommandFileLoader {
 public:
  // The data module writes the measurements; the parser decodes them.
  TCommandFileLoader(Tdmd& dmd, TSchrott& parser);

  // (position, maximum) per line; false cancels (what was collected is still saved).
  std::function<bool(std::size_t, std::size_t)> progress;

  // Decodes one command-log file; EFileError when it cannot be read.
  //
  // The serial comes from a serial poll (">> #@#=...") or, when the log has none, from
  // the logger header replies. Each download starts afresh (">> B", the bookmark read
  // that opens it), and memory that is read again (a block read after a pointer slip,
  // or the download after the capacity pass) replaces what was read there before, so
  // the file holds what the download committed: numbered from 0 per download, zero
  // records (flash read faults) left out, in the Varnek date format when the logger
  // wrote Varnek records. Measurements met before any serial are saved under the data
  // module's current serial.
  TRebuildResult LoadCommandFile(const std::filesystem::path& file);

  // Saves what was collected for a serial as a data file (nothing when nothing was
  // collected or the serial is empty).
  bool FlushSerialData(const std::string& serial, TRebuildResult& result);

  // The measurements collected for the current serial (the window's ListAll).
  std::vector<TMereni> ListAll() const;

 private:
  void AddReply(std::string_view body, std::size_t lineNo, TRebuildResult& result);

  Tdmd& dmd_;
  TSchrott& sch_;
  // What a data line and the viewer need of a measurement: a full memory of them stays
  // small, where whole measurements would take hundreds of megabytes.
  struct TKept {
    double dateTime = 0, t1 = 0, t2 = 0, t3 = 0, timeDelta = 0;
    std::int32_t address = 0, idx = 0, gtm = 0, hum = 0, mvs = 0, adc = 0;
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hh = 0, mm = 0, ss = 0, ErFlag = 0;
    TDeviceType kind = dUnknown;
    bool zero = false;  // a zero record keeps its place (and number) but is never saved
  };
  static TKept Keep(const TMereni& m);
  TMereni Restore(const TKept& k) const;

  // Everything decoded for the current serial, in memory order.
  std::vector<TKept> listAll_;
  std::vector<TMereni> pending_;
  std::string serial_;  // events of the reply being decoded
  std::int32_t check_ = 0, idx_ = 0, count_ = 0;
  std::int32_t nextAddress_ = 0;  // where the next reply is expected to start
  std::size_t downloadBase_ = 0;  // first entry of listAll_ read by the current download
  bool varnek_ = false;           // a Varnek record was met for the current serial
};

}  // namespace quern
