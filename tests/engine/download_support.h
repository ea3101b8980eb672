// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small logger memory that answers the memory commands, and a ThrContext over it that
// commits blocks the way the main window does, for the download tests.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/thr_context.h"
#include "link/scripted_port.h"
#include "model/number_slice.h"
#include "store/dmd.h"

namespace quern::test {

struct Slot {
  std::string raw;    // 19-character raw record; empty: erased
  std::string event;  // the decoded form after "@E=$AAAAAA;"
};

inline Slot DateSlot(int y, int mo, int d, int h = 0, int mi = 0) {
  return {fmt::format("@DD{:04}{:02}{:02}{:02}{:02}{:02}{:02X}", y, mo, d, h, mi, 0, 4),
          fmt::format("D;{:04}/{:02}/{:02},{:02}:{:02}:00+04", y, mo, d, h, mi)};
}
inline Slot MeasSlot(int h, int mi, int hum, int t = 0x190) {
  return {fmt::format("@D{:02}{:02}{:03X}{:03X}{:03X}{:03X}0", h, mi, hum, t, t + 1, t + 2),
          fmt::format("E;{:02}:{:02};{:03X};{:03X};{:03X};{:03X};0", h, mi, hum, t, t + 1, t + 2)};
}
inline Slot ZeroSlot() { return {"@D00000000000000000", "E;00:00;000;000;000;000;0"}; }
inline Slot ErasedSlot() { return {}; }

class FakeLogger {
 public:
  std::vector<Slot> memory;
  std::uint32_t pointer = 0;
  std::uint32_t bookmark = 0;
  int perRead = 16;
  int reads = 0;                  // memory reads answered so far
  std::set<int> slipAt;           // reads after which the pointer slips by a record
  std::set<int> timeOutAt;        // reads that get no reply
  std::set<int> brokenAt;         // reads whose reply is damaged
  bool slipAlways = false;

  std::uint32_t End() const { return static_cast<std::uint32_t>(memory.size() * 8); }
  const Slot* At(std::uint32_t a) const {
    const std::size_t i = a / 8;
    return i < memory.size() && !memory[i].raw.empty() ? &memory[i] : nullptr;
  }
  std::string Event(std::uint32_t a) const {
    const Slot* s = At(a);
    return fmt::format("@E=${:06X};{}", a, s ? s->event : "?;FFFFFFFFFFFFFFFF");
  }

  // False: no reply (a time-out).
  bool Answer(std::string_view cmd, std::string& reply) {
    const auto hex = [](std::uint32_t v) { return fmt::format("{:06X}", v); };
    if (cmd == "P") reply = "@P=$" + hex(End());
    else if (cmd == "B") reply = "@B=$" + hex(bookmark);
    else if (cmd.starts_with("B=$")) {
      std::uint32_t v = 0;
      TryParseHex(cmd.substr(3), v);
      bookmark = v;
      reply = "@B=$" + hex(v);
    } else if (cmd.starts_with("S=$")) {
      std::uint32_t v = 0;
      TryParseHex(cmd.substr(3), v);
      pointer = v;
      reply = "@S=$" + hex(v);
    } else if (cmd == "S") reply = "@S=$" + hex(pointer);
    else if (cmd == "D" || cmd == "E") {
      const int read = reads++;
      if (timeOutAt.count(read)) return false;
      std::uint32_t n = 0;
      reply.clear();
      if (cmd == "D") {
        while (n < static_cast<std::uint32_t>(perRead) && At(pointer + 8 * n)) reply += At(pointer + 8 * n++)->raw;
      }
      const std::uint32_t closing = pointer + 8 * n;
      reply += Event(closing);
      pointer = closing + 8;
      if (brokenAt.count(read)) reply.insert(0, "#");
      if (slipAlways || slipAt.count(read)) pointer += 8;
    } else if (cmd == "F") {
      std::uint32_t a = pointer;
      while (a < End() && !(At(a) && At(a)->raw.starts_with("@DD"))) a += 8;
      reply = fmt::format("@F=${:06X};{}", a, At(a) ? At(a)->event : "X");
      pointer = a + 8;
    } else if (cmd.starts_with("C")) reply = "@C=2025/06/15,10:00:00+04";
    else reply = "@.";
    return true;
  }
};

// The thread's face over the fake logger; posted blocks are committed or discarded as
// the main window does.
class FakeThr final : public ThrContext {
 public:
  explicit FakeThr(const std::filesystem::path& home)
      : home_(home), nip_(KeepPort(port_), home), dmd_(home, home) {
    dmd_.SetSaveFolder(home.string());
    state_.fInfo.serial = "94012345";
    state_.fInfo.DeviceType = dQuern4;
  }
  FakeLogger logger;
  std::vector<TMereni> committed;
  std::vector<TMereni> pending;
  std::vector<std::pair<TDevState, std::string>> reports;
  std::vector<std::string> messages;
  std::vector<std::string> commands;
  int markers = 0;
  bool threadTerminated = false;  // the thread's own stop request
  ScriptedPort& Port() { return *port_; }  // under the link, for the transfers
  int dropCommitsFrom = -1;  // commit markers from this block on are missed, as a lost message

  bool HasMessage(std::string_view text) const {
    for (const auto& m : messages) if (m.find(text) != std::string::npos) return true;
    return false;
  }
  bool HasReport(TDevState s) const {
    for (const auto& r : reports) if (r.first == s) return true;
    return false;
  }

  bool LoggerCommand(std::string_view cmd, std::string& reply) override {
    return LoggerCommandState(cmd, reply) == rTux::xFinal;
  }
  rTux LoggerCommandState(std::string_view cmd, std::string& reply) override {
    commands.emplace_back(cmd);
    return logger.Answer(cmd, reply) ? rTux::xFinal : rTux::xTimeOut;
  }
  bool CommandUntilDone(std::string_view cmd, std::string& reply) override {
    for (int i = 0; i < 20; ++i) if (LoggerCommand(cmd, reply)) return true;
    return false;
  }
  bool CommandQuick(std::string_view cmd, std::string& reply) override { return LoggerCommand(cmd, reply); }
  void Report(TDevState state, std::string_view text) override { reports.emplace_back(state, std::string(text)); }
  void LogMessage(std::string_view text) override { messages.emplace_back(text); }
  void StatusText(std::int32_t, std::string_view) override {}
  void Beat() override {}
  void Progress(std::int32_t) override {}
  void PostMereni(const TMereni& m) override {
    if (m.BlockOper == 0) {
      pending.push_back(m);
      return;
    }
    ++markers;
    if (m.BlockOper == 1 && (dropCommitsFrom < 0 || m.BlockID < dropCommitsFrom)) {
      for (const TMereni& p : pending) {
        committed.push_back(p);
        dmd_.PridejMereni(p);
      }
    }
    pending.clear();
  }
  void FlushRecords() override {}
  void RaiseError(std::string_view) override {}
  bool SetClock(RDateTime&) override { return true; }
  bool Pause(std::chrono::milliseconds) override { return true; }
  TThrSettings& Settings() override { return settings_; }
  TThrState& State() override { return state_; }
  TDevState DevState() const override { return tReadData; }
  void SetDevState(TDevState) override {}
  bool RestartRequested() const override { return false; }
  void SetRestartLoop(bool) override {}
  bool ThreadTerminated() const override { return threadTerminated; }
  TVirt& Nip() override { return nip_; }
  Tdmd& Dmd() override { return dmd_; }
  const std::filesystem::path& Home() const override { return home_; }

 private:
  static std::unique_ptr<ScriptedPort> KeepPort(ScriptedPort*& kept) {
    auto port = std::make_unique<ScriptedPort>();
    kept = port.get();
    return port;
  }
  std::filesystem::path home_;
  ScriptedPort* port_ = nullptr;  // before nip_, which owns it
  TVirt nip_;
  Tdmd dmd_;
  TThrSettings settings_;
  TThrState state_;
};

// A fresh folder per test, removed afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() /
           fmt::format("quern_dl_{}_{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
  }
  void TearDown() override { std::filesystem::remove_all(home); }
  std::filesystem::path home;
};

}  // namespace quern::test
