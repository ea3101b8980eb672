// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the device-thread commands tell the user: the thread's notices as short sentences
// on stderr (each once per logger; the state names too with --verbose), a progress bar on
// a terminal, and the "saved <path> <lines> lines" line of every file written, on stdout.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "engine/thr.h"
#include "model/bar.h"

namespace quern::cli {

// What a sentence may name, as the thread last published it.
struct TNoticeFacts {
  std::string adapter;         // adapter number
  std::string adapterVersion;  // "HW=$D1, FW=$25"
  std::string serial;
  std::string deviceName;      // "KVR4"
  int fw = 0, sub = 0;
  std::string mode;            // mode text
};
TNoticeFacts FactsOf(const Thr& thr);

// The sentence for a notice; empty when it tells a user nothing new.
std::string NoticeSentence(const TBar& bar, const TNoticeFacts& facts);

// Lines of a text file (CR LF ends; a last line without one counts).
std::size_t CountLines(const std::filesystem::path& file);
// "saved <path> <lines> lines" on stdout, with " partial" for what an early end left.
// "saved <path> <lines> lines[ partial][ overruns N]"
void PrintSaved(const std::filesystem::path& file, bool partial = false, std::uint32_t overruns = 0);

class TConsole {
 public:
  TConsole(bool verbose, bool terminal);

  // A notice of the device thread.
  void Notice(const TBar& bar, const TNoticeFacts& facts);
  // A measurement arrived (the progress bar counts them).
  void Record() { ++records_; }
  // A sentence on stderr, unless it was said for this logger already.
  void Say(const std::string& sentence);
  // "saved <path> <lines> lines", with " partial" for what an early end left.
  void Saved(const std::filesystem::path& file, bool partial = false, std::uint32_t overruns = 0);
  // Removes the progress bar before other output.
  void Clear();

 private:
  void Progress(std::int32_t pos);

  bool verbose_;
  bool terminal_;
  bool drawn_ = false;
  bool downloading_ = false;    // between the start of a memory read and its end
  bool startPending_ = false;   // a download announced its range; where it starts comes next
  std::set<std::string> said_;  // sentences said since the last logger line
  std::string logger_;          // the last logger line
  std::int64_t max_ = 0, pos_ = 0, records_ = 0;
  std::chrono::steady_clock::time_point start_{}, lastDraw_{};
};

}  // namespace quern::cli
