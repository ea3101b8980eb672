#pragma once
// "Load Command": data files rebuilt from the memory-read replies of a command log, one
// data file per logger serial, written by the data module as a download writes them.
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

struct TSavedFile {
  std::filesystem::path path;
  std::size_t lines = 0;
  std::string serial;
};

struct TRebuildResult {
  std::vector<TSavedFile> saved;
  std::size_t replies = 0;      // memory-read replies decoded
  std::size_t measurements = 0; // measurements collected
  std::size_t skippedLines = 0; // poll lines without a serial, replies that could not be read
  std::size_t skippedChunks = 0;  // pieces of replies that were no record
  std::vector<std::string> errors;  // one per skipped reply: line number and reason
  bool cancelled = false;
};

class TCommandFileLoader {
 public:
  // The data module collects and writes the measurements; the parser decodes them.
  TCommandFileLoader(Tdmd& dmd, TSchrott& parser);

  // (position, maximum) per line; false cancels (what was collected is still saved).
  std::function<bool(std::size_t, std::size_t)> progress;
  // Each measurement as it is collected (the window's ListAll).
  std::function<void(const TMereni&)> onMereni;

  // Decodes one command-log file; EFileError when it cannot be read. Measurements met
  // before the first serial poll are saved under the data module's current serial.
  TRebuildResult LoadCommandFile(const std::filesystem::path& file);

  // Saves what was collected for a serial as a data file (nothing when nothing was
  // collected or the serial is empty).
  bool FlushSerialData(const std::string& serial, TRebuildResult& result);

  const std::vector<TMereni>& ListAll() const { return listAll_; }
  bool keepList = false;  // keep ListAll (the window shows it); off for large logs

 private:
  Tdmd& dmd_;
  TSchrott& sch_;
  std::vector<TMereni> listAll_;
};

}  // namespace quern
