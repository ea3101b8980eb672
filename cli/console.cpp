// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/console.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "model/dev_state.h"

namespace quern::cli {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "46 632": digits in groups of three.
std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// "HW=$D1, FW=$25" as "HW $D1 FW $25".
std::string VersionWords(std::string v) {
  std::replace(v.begin(), v.end(), '=', ' ');
  v.erase(std::remove(v.begin(), v.end(), ','), v.end());
  return v;
}

// The adapter's firmware byte of "HW=$D1, FW=$25"; -1 when not known.
int AdapterFirmware(std::string_view version) {
  const auto at = version.find("FW=$");
  if (at == std::string_view::npos || version.size() < at + 6) return -1;
  try {
    return std::stoi(std::string(version.substr(at + 4, 2)), nullptr, 16);
  } catch (const std::exception&) {
    return -1;
  }
}

// A text of the thread as the command line says it: Esc is Ctrl-C here.
std::string ForTheCommandLine(std::string_view text) {
  std::string out(text);
  for (std::string_view esc : {std::string_view("\"Esc\" key"), std::string_view("\"Esc\""), std::string_view("Esc")}) {
    for (auto at = out.find(esc); at != std::string::npos; at = out.find(esc, at + 6)) out.replace(at, esc.size(), "Ctrl-C");
  }
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// What the thread says with a text that a sentence below already covers, or that only the
// main window needs.
bool Covered(std::string_view text) {
  for (std::string_view prefix : {"Adapter number:", "------FINISHED", "Data saved into", "Esc ... quit reading",
                                  "Contact KVR sensor", "JXA firmware doesnt exists", "Reading from device is DISABLED"})
    if (StartsWith(text, prefix)) return true;
  return false;
}

}  // namespace

TNoticeFacts FactsOf(const Thr& thr) {
  const TMereni info = thr.Info();
  TNoticeFacts f;
  f.adapter = thr.CisloAdapteru();
  f.adapterVersion = thr.AdapterVersion();
  f.serial = info.serial.str();
  f.deviceName = info.ctx->DeviceName.str();
  f.fw = info.fw;
  f.sub = info.sub;
  f.mode = info.ctx->Modes.str();
  return f;
}

std::string NoticeSentence(const TBar& bar, const TNoticeFacts& facts) {
  const std::string_view text = bar.msg.view();
  switch (bar.devState) {
    case tAdapterOK:
      return fmt::format("adapter {} {}", facts.adapter, VersionWords(facts.adapterVersion));
    case tAdapterError:
      return "no adapter found";
    case tStart:
      if (StartsWith(text, "Contact KVR sensor")) return "waiting for a logger on the adapter";
      break;
    case tJxa24Error:
      if (!text.empty()) return ForTheCommandLine(text);
      if (const int fw = AdapterFirmware(facts.adapterVersion); fw >= 0 && fw < 0x25)
        return "the adapter firmware is too old: update it with flash-adapter";
      return {};
    case tFirmwareJXADoesntExists:
      return "no adapter firmware file: the adapter firmware is not checked";
    case tHead:
      if (!text.empty()) break;
      if (facts.serial.empty()) return {};
      return fmt::format("logger {} {} firmware {}.{}", facts.serial, facts.deviceName, facts.fw, facts.sub);
    case tSetTimeOK:
      return "clock set";
    case tSetTimeError:
      return "the logger clock could not be set";
    case tTimeError:
      return fmt::format("the logger clock cannot be read: {}", ForTheCommandLine(text));
    case tSetMeteoOK:
      return fmt::format("mode set to {}", facts.mode);
    case tSetMeteoError:
      return fmt::format("the mode could not be set (code {})", text);
    case tSetLedOK:
      return "LED set";
    case tSetLedError:
      return "the LED could not be set";
    case tReadSameDevice:
      return "waiting for another logger";
    case tReadData:
      if (StartsWith(text, "Reading from device is DISABLED")) return "reading the memory is switched off (READDATA=0)";
      if (StartsWith(text, "Read ")) return "press Ctrl-C to stop reading";
      break;
    case tDeviceTimeOut:
      return "the logger does not answer, trying again";
    case tSuperBlockError:
      return "the download failed: a block was rejected 5 times";
    case tFlashZeroError:
      return "the logger memory ends in a zero record (a flash fault): not read";
    case tOverFlowError:
      return "the logger memory overflowed: not read";
    case tKVR96Error:
      return "the logger firmware is too old to be read";
    case tError:
    case tBigMessage: {
      // The thread's error as "Exceptions.txt" has it: class "X" message: "Y".
      std::string_view what = text;
      if (const auto at = what.find("message: \""); StartsWith(what, "class \"") && at != std::string_view::npos) {
        what.remove_prefix(at + 10);
        if (what.ends_with('"')) what.remove_suffix(1);
      }
      return fmt::format("error: {}", ForTheCommandLine(what));
    }
    default:
      break;
  }
  if (text.empty() || Covered(text)) return {};
  if (text == "PLEASE TRY TO READ DEVICE IN SAFE MODE !!!") return "try reading the logger in safe mode (SAFEMODE=1)";
  return ForTheCommandLine(text);
}

std::size_t CountLines(const std::filesystem::path& file) {
  // Streams through the file: a full memory's data file need not be held a second time.
  std::ifstream in(file, std::ios::binary);
  std::array<char, 1 << 16> chunk;
  std::size_t n = 0;
  char before = 0, last = 0;  // the last two bytes of the file so far
  bool any = false;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      before = last;
      last = chunk[i];
      if (before == '\r' && last == '\n') ++n;
    }
    any = true;
  }
  if (any && !(before == '\r' && last == '\n')) ++n;
  return n;
}

TConsole::TConsole(bool verbose, bool terminal) : verbose_(verbose), terminal_(terminal) {}

void TConsole::Notice(const TBar& bar, const TNoticeFacts& facts) {
  if (bar.typ == tProBar) {
    Progress(bar.pos);
    return;
  }
  if (bar.typ != tLog) return;
  if (bar.devState == tStartReadData) downloading_ = true;
  if (bar.devState == tReadOK || bar.devState == tFinal || bar.devState == tError) downloading_ = false;
  if (verbose_) {
    Clear();
    std::cerr << DevStateName(bar.devState);
    if (!bar.msg.empty()) std::cerr << ": " << bar.msg.view();
    std::cerr << '\n';
  }
  const std::string sentence = NoticeSentence(bar, facts);
  if (sentence.empty()) return;
  // A new logger starts a new account: what was said for the last one may be said again.
  if (StartsWith(sentence, "logger ")) {
    if (sentence == logger_) return;
    logger_ = sentence;
    said_.clear();
  }
  Say(sentence);
}

void TConsole::Say(const std::string& sentence) {
  if (!said_.insert(sentence).second) return;
  Clear();
  std::cerr << sentence << std::endl;
}

void PrintSaved(const std::filesystem::path& file, bool partial, std::uint32_t overruns) {
  std::cout << "saved " << file.string() << ' ' << CountLines(file) << " lines" << (partial ? " partial" : "");
  if (overruns > 0) std::cout << " overruns " << overruns;
  std::cout << std::endl;
}

void TConsole::Saved(const std::filesystem::path& file, bool partial, std::uint32_t overruns) {
  Clear();
  PrintSaved(file, partial, overruns);
}

void TConsole::Clear() {
  if (terminal_ && drawn_) std::cerr << "\r\033[K";
  drawn_ = false;
}

void TConsole::Progress(std::int32_t pos) {
  if (pos < -1) {
    max_ = -static_cast<std::int64_t>(pos);
    start_ = std::chrono::steady_clock::now();
    records_ = 0;
    // A download follows its range with where it starts reading.
    startPending_ = downloading_;
  } else if (pos >= 0) {
    pos_ = pos;
    if (std::exchange(startPending_, false) && max_ > pos)
      Say(fmt::format("reading {} bytes", Grouped(max_ - pos)));
  }
  if (!terminal_ || max_ <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const double part = std::min(1.0, static_cast<double>(pos_) / static_cast<double>(max_));
  constexpr int kWidth = 30;
  const int full = static_cast<int>(part * kWidth);
  const double secs = std::chrono::duration<double>(now - start_).count();
  std::cerr << fmt::format("\r[{}{}] ${:06X}/${:06X} {} records {:.0f} rec/s\033[K", std::string(full, '#'),
                           std::string(kWidth - full, '.'), pos_, max_, records_,
                           secs > 0 ? static_cast<double>(records_) / secs : 0.0);
  drawn_ = true;
}

}  // namespace quern::cli
