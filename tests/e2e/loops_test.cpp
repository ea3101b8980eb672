// SPDX-License-Identifier: GPL-3.0-or-later
// The settings, NB-IoT set-up, production and live loops of the device thread against
// the in-process simulator: one table of step outcomes per loop, with loggers that do not
// answer some command or are taken off in the middle.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "engine/download_session.h"
#include "link/d2x.h"
#include "model/data_line.h"
#include "model/text_search.h"
#include "sim/firmware_files.h"
#include "sim/scenario.h"
#include "tests/e2e/plug_d2xx.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

sim::LoggerSpec Spec(const std::string& scenario) { return sim::FindScenario(scenario)->loggers.front(); }

std::shared_ptr<sim::SimD2xx> Simulator(std::vector<sim::LoggerSpec> loggers,
                                        std::shared_ptr<const sim::SimClock> clock = nullptr) {
  return std::make_shared<sim::SimD2xx>(
      std::make_unique<sim::VirtualAdapter>(sim::AdapterSettings{}, std::move(loggers), std::move(clock)));
}

class LoopTest : public TempDirTest {
 protected:
  // Runs `loop` from `entry` until `done` says so, the thread ends or 60 s have passed.
  // The notices, in order.
  std::vector<TBar> Run(std::shared_ptr<D2xxApi> api, TLoopType loop, TDevState entry,
                        const std::function<bool(Thr&, const TBar&)>& done) {
    Tdmd dmd(dir, dir);
    dmd.SetSaveFolder(dir.string());
    settings.SaveFolder = dir.string();
    TDownloadSession session(dmd, dir, std::make_unique<TD2X>(std::move(api), dir), settings);
    Thr& thr = session.Thread();
    thr.SetLoopType(loop);
    thr.SetEntryState(entry);
    if (prepare) prepare(thr);
    std::vector<TBar> notices;
    session.Done = [&](const TBar& b) {
      if (b.typ != tLog) return false;
      notices.push_back(b);
      return done(thr, b);
    };
    const auto start = std::chrono::steady_clock::now();
    timedOut = false;
    session.StopRequested = [&] {
      if (stopWhen && stopWhen()) {
        thr.Terminate();
        return true;
      }
      if (std::chrono::steady_clock::now() - start < 60s) return false;
      timedOut = true;
      thr.Terminate();
      return true;
    };
    session.Run(0);
    info = thr.Info();
    whatWasSet = thr.WhatWasSet();
    return notices;
  }

  static int Count(const std::vector<TBar>& notices, TDevState s) {
    return static_cast<int>(std::count_if(notices.begin(), notices.end(), [&](const TBar& b) { return b.devState == s; }));
  }
  static std::string Texts(const std::vector<TBar>& notices, TDevState s) {
    std::string out;
    for (const TBar& b : notices)
      if (b.devState == s) out += b.msg.str() + "|";
    return out;
  }

  // The command-log files in the test folder, by the serial in their names.
  std::map<std::string, std::string> CommandLogs() const {
    std::map<std::string, std::string> logs;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with("command_")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      logs[name.substr(8, name.find('_', 8) - 8)] += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return logs;
  }

  TThrSettings settings;
  std::function<void(Thr&)> prepare;  // on the thread before it starts
  std::function<bool()> stopWhen;  // checked between messages: true ends the run
  bool timedOut = false;
  TMereni info;
  std::string whatWasSet;
};

// --- Settings loop -------------------------------------------------------------------

TEST_F(LoopTest, SettingsChainStepOutcomes) {
  struct Case {
    const char* name;
    std::function<void(sim::LoggerSpec&, TThrSettings&)> change;
    std::function<bool(const std::string&)> unanswered;  // commands never answered
    const char* liftAt;                                   // the logger is taken off at this command
    std::vector<std::string> set;                         // beginnings of the settings done
    bool fails;
  };
  const auto asked = [](sim::LoggerSpec&, TThrSettings& s) {
    s.ChangeMode = true;
    s.MeteoIndex = 2;
    s.LedDiodeOff = true;
  };
  const Case cases[] = {
      {"mode, LED and clock", asked, nullptr, nullptr, {"Mode set to: Meteo", "Led is OFF", "Time set: "}, false},
      {"all as asked already",
       [](sim::LoggerSpec& l, TThrSettings& s) {
         l.clockError = 0s;
         s.ChangeMode = true;
         s.MeteoIndex = 1;
       },
       nullptr, nullptr, {"Time is ok: "}, false},
      {"a clock three days off is set", [](sim::LoggerSpec& l, TThrSettings&) { l.clockError = -std::chrono::hours(80); },
       nullptr, nullptr, {"Time set: "}, false},
      {"no clock", [](sim::LoggerSpec& l, TThrSettings& s) {
         l.clockError = -std::chrono::hours(80);
         s.proSetTime = false;
       }, nullptr, nullptr, {}, false},
      {"Varnek mode", [](sim::LoggerSpec&, TThrSettings& s) { s.SetVarnekMode = true; }, nullptr, nullptr,
       {"Mode set to: Varnek", "Time set: "}, false},
      {"mode never answered", asked, [](const std::string& c) { return c.starts_with("M"); }, nullptr, {}, true},
      {"LED never answered", asked, [](const std::string& c) { return c.starts_with("L="); }, nullptr,
       {"Mode set to: Meteo"}, true},
      {"taken off at the LED", asked, nullptr, "L", {"Mode set to: Meteo"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = TThrSettings{};
    sim::LoggerSpec spec = Spec("kvr4");
    c.change(spec, settings);
    auto api = Simulator({spec});
    auto plug = std::make_shared<PlugD2xx>(api);
    plug->Unanswered = c.unanswered;
    std::atomic<int> answeredless{0};
    plug->OnCommand = [&](const std::string& cmd) {
      if (c.liftAt && cmd == c.liftAt) plug->lifted = true;
      if (c.unanswered && c.unanswered(cmd)) ++answeredless;
    };
    const auto notices = Run(plug, TLoopType::ltOption, tStart,
                             [](Thr&, const TBar& b) { return b.devState == tAllSet || b.devState == tError; });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(Count(notices, tError), c.fails ? 1 : 0) << Texts(notices, tError);
    EXPECT_EQ(Count(notices, tAllSet), c.fails ? 0 : 1);
    std::vector<std::string> lines;
    for (std::string_view rest = whatWasSet; !rest.empty();) {
      const auto end = rest.find("\r\n");
      lines.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    ASSERT_EQ(lines.size(), c.set.size()) << whatWasSet;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.set[i])) << lines[i];
    if (!c.fails) {
      // The notice carries the same list.
      EXPECT_EQ(Texts(notices, tAllSet), whatWasSet + "|");
      const auto* logger = api->Adapter().Logger();
      const auto off = std::chrono::abs(logger->Clock() - std::chrono::system_clock::now());
      EXPECT_EQ(off < 5s, settings.proSetTime) << c.name;
    }
    // A step that is never answered is given up after a few attempts, each problem
    // reported once.
    if (c.unanswered) {
      EXPECT_LT(answeredless.load(), 200);
    }
    EXPECT_LE(Count(notices, tSetLedError), 1);
    EXPECT_LE(Count(notices, tSetMeteoError), 1);
  }
}

// The requests of the Options and Flash firmware pages, one after the other in one run
// of the settings loop: each ends in a notice with its real result and the loop waits
// for the next.
TEST_F(LoopTest, SettingsPageRequests) {
  struct Request {
    std::function<void(Thr&)> ask;  // tHead: the first chain, started by the entry state
    TDevState result;
    const char* text;  // beginning of its text
  };
  struct Case {
    const char* scenario;
    std::vector<Request> requests;
  };
  const auto state = [](TDevState s) { return [s](Thr& thr) { thr.SetDevState(s); }; };
  const Case cases[] = {
      {"oldfw",
       {{nullptr, tAllSet, ""},
        {state(tCheckKVRFirmware), tFlashKvrOK, "1.35 -> 1.40"},
        {state(tCheckKVRFirmware), tCheckKVRFirmware, "Firmware 1.40 is current"},
        {[](Thr& thr) { thr.CommandAndWait("M"); }, tNBCommand, "M: @M=01"},
        {[this](Thr& thr) {
           std::filesystem::remove(dir / "fw" / "quern.tau");
           thr.SetDevState(tCheckJxaFirmware);
         },
         tFirmwareJxaError, ""},
        {state(tInfo), tCycle, ""}}},  // a state no step handles: back to waiting, silently
      {"oldjxa", {{nullptr, tAllSet, ""}, {state(tCheckJxaFirmware), tCheckJxaFirmware, "JXA flashed OK"},
                  {nullptr, tAllSet, ""}}},  // after the flash the chain starts the adapter again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    sim::WriteDemoFirmware(dir / "fw");
    settings = TThrSettings{};
    std::size_t next = 0;
    std::vector<std::string> seen;
    std::chrono::steady_clock::time_point quietSince{};
    stopWhen = [&] {
      // The last request has no notice: the loop must sit in tCycle.
      return next + 1 == c.requests.size() && c.requests[next].result == tCycle &&
             quietSince != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() - quietSince > 1500ms;
    };
    const auto notices = Run(std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*sim::FindScenario(c.scenario))),
                             TLoopType::ltOption, tStart, [&](Thr& thr, const TBar& b) {
                               const Request& r = c.requests[next];
                               if (b.devState != r.result || !b.msg.view().starts_with(r.text)) return false;
                               seen.push_back(std::string(DevStateName(b.devState)));
                               if (++next == c.requests.size()) return true;
                               if (c.requests[next].ask) c.requests[next].ask(thr);
                               if (c.requests[next].result == tCycle) quietSince = std::chrono::steady_clock::now();
                               return false;
                             });
    ASSERT_FALSE(timedOut) << fmt::format("{} requests answered", next);
    EXPECT_GE(next + 1, c.requests.size());
    EXPECT_EQ(Count(notices, tError), 0) << Texts(notices, tError);
  }
}

// --- NB-IoT set-up loop --------------------------------------------------------------

TEST_F(LoopTest, NbIotStepOutcomes) {
  TDateTime from = 0, into = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 1, 1, from));
  ASSERT_TRUE(TryEncodeDate(2024, 12, 31, into));
  struct Case {
    const char* name;
    const char* scenario;
    std::int32_t from, into;
    std::function<bool(const std::string&)> unanswered;
    TDevState result;
    const char* why;  // text of the failure notice
    const char* liftAt = nullptr;  // the logger is taken off at this command
  };
  const auto f = static_cast<std::int32_t>(from), t = static_cast<std::int32_t>(into);
  TDateTime late = 0;
  ASSERT_TRUE(TryEncodeDate(2125, 6, 1, late));  // would be sent as 25.06.01
  const auto l = static_cast<std::int32_t>(late);
  const Case cases[] = {
      {"prepared and registered", "nbiot", f, t, nullptr, tFinal, ""},
      {"not an NB-IoT logger", "kvr4", f, t, nullptr, tNoBelgium, "not an NB-IoT logger"},
      {"dates not set", "nbiot", 0, t, nullptr, tError, "Start and stop dates not set"},
      {"start after stop", "nbiot", t, f, nullptr, tError, "Start and stop dates not set"},
      {"a year the logger cannot hold", "nbiot", f, l, nullptr, tError, "Start and stop dates not set"},
      {"registration never answered", "nbiot", f, t, [](const std::string& c) { return c == "J"; }, tError,
       "Registration failed"},
      {"dates never answered", "nbiot", f, t, [](const std::string& c) { return c.starts_with("97="); }, tError,
       "Start and stop dates not set"},
      {"taken off at the dates", "nbiot", f, t, nullptr, tError, "Start and stop dates not set", "97="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = TThrSettings{};
    settings.DateFrom = c.from;
    settings.DateInto = c.into;
    settings.BeatIntoLO = true;
    auto api = Simulator({Spec(c.scenario)});
    auto plug = std::make_shared<PlugD2xx>(api);
    plug->Unanswered = c.unanswered;
    bool datesSent = false;
    plug->OnCommand = [&](const std::string& cmd) {
      if (c.liftAt && cmd.starts_with(c.liftAt)) plug->lifted = true;
      datesSent = datesSent || cmd.starts_with("97=");
    };
    bool serialRead = false;
    TBar result;
    const auto notices = Run(plug, TLoopType::ltBurnLoop, tStart, [&](Thr&, const TBar& b) {
      serialRead = serialRead || b.devState == tSerial;
      if (!serialRead || !(b.devState == tFinal || b.devState == tNoBelgium || b.devState == tError)) return false;
      result = b;
      return true;
    });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(DevStateName(result.devState), DevStateName(c.result));
    EXPECT_EQ(result.msg.view(), c.result == tFinal ? "FINISHED!" : c.why);
    // A refused or failed logger is never announced as finished.
    EXPECT_EQ(Count(notices, tFinal), c.result == tFinal ? 1 : 0);
    const auto* logger = api->Adapter().Logger();
    if (c.result == tFinal) {
      EXPECT_EQ(info.hw, 97);  // an NB-IoT logger's hardware revision
      EXPECT_EQ(logger->NbIot().start, "240101");
      EXPECT_EQ(logger->NbIot().stop, "241231");
      EXPECT_TRUE(logger->Registered());
    }
    if (c.from == 0 || c.from > c.into || !NbIotDateFits(c.into)) {
      EXPECT_FALSE(datesSent);
    }
  }
}

// --- Command logs ---------------------------------------------------------------------

// Every loop hands the serial to the data module as it learns it, so each logger's
// exchanges go to a command log named after it, from the exchange that told the serial on.
TEST_F(LoopTest, EachLoggerGetsACommandLogOfItsOwn) {
  sim::WriteDemoFirmware(dir / "fw");
  sim::LoggerSpec second = Spec("two");
  second.serial = "94012346";
  sim::LoggerSpec nbiot2 = Spec("nbiot");
  nbiot2.serial = "97012346";
  struct Case {
    const char* name;
    TLoopType loop;
    TDevState entry;
    std::vector<sim::LoggerSpec> loggers;
    TDevState each;  // the notice that ends one logger
    // Serial -> a text its log must hold (the logger's own replies).
    std::map<std::string, std::string> logs;
  };
  const Case cases[] = {
      {"settings loop", TLoopType::ltOption, tStart, {Spec("two"), second}, tAllSet,
       {{"94012345", "<<@M=02"}, {"94012346", "#94012346*"}}},
      {"NB-IoT loop", TLoopType::ltBurnLoop, tStart, {Spec("nbiot"), nbiot2}, tFinal,
       {{"97012345", "#=97012345"}, {"97012346", "#97012346*"}}},
      {"live loop", TLoopType::ltHumLoop, tInit, {Spec("two"), second}, tMirage,
       {{"94012345", "#=94012345"}, {"94012346", "#94012346*"}}},
      // A fresh logger (serial 00000000) has its log once its number is written.
      {"production loop", TLoopType::ltProduction, tInit, {Spec("fresh")}, tFinal, {{"92170042", ">> #=92170042"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().starts_with("command_")) std::filesystem::remove(e.path());
    settings = TThrSettings{};
    settings.ChangeMode = true;
    settings.MeteoIndex = 2;
    TDateTime from = 0, into = 0;
    ASSERT_TRUE(TryEncodeDate(2024, 1, 1, from));
    ASSERT_TRUE(TryEncodeDate(2024, 12, 31, into));
    settings.DateFrom = static_cast<std::int32_t>(from);
    settings.DateInto = static_cast<std::int32_t>(into);
    settings.MirageCount = 2;
    settings.proSetupSerial = true;
    settings.proSerialNumber = 92170042;
    settings.proDeleteDevice = true;
    settings.proTMin = -40;
    settings.proTMax = 60;
    std::set<std::string> done;
    Run(Simulator(c.loggers), c.loop, c.entry, [&](Thr& thr, const TBar& b) {
      if (b.devState != c.each) return false;
      // A reading names its logger; the other notices come while Info() is that logger.
      done.insert(b.devState == tMirage ? b.msg.str().substr(0, 8) : thr.Info().serial.str());
      if (c.loop == TLoopType::ltOption) thr.SetDevState(tWaitForChangeSerial);
      return done.size() >= c.logs.size() || c.loop == TLoopType::ltProduction;
    });
    ASSERT_FALSE(timedOut);
    const auto logs = CommandLogs();
    std::set<std::string> serials;
    for (const auto& [serial, text] : logs) serials.insert(serial);
    std::set<std::string> want;
    for (const auto& [serial, text] : c.logs) want.insert(serial);
    EXPECT_EQ(serials, want);
    for (const auto& [serial, text] : c.logs) {
      SCOPED_TRACE(serial);
      EXPECT_NE(logs.count(serial) ? logs.at(serial).find(text) : std::string::npos, std::string::npos);
    }
    if (c.logs.size() == 2) {
      // The first logger's log ends at the latest with the header that named the second.
      const std::string first = logs.count(c.logs.begin()->first) ? logs.at(c.logs.begin()->first) : "";
      const auto at = first.find("#" + std::next(c.logs.begin())->first + "*");
      EXPECT_TRUE(at == std::string::npos || first.find("\r\n", at) + 2 == first.size()) << first;
    }
  }
}

// --- Reading loop --------------------------------------------------------------------

// The data module has the serial as soon as the thread learns it: an NB-IoT logger's
// diagnostic file is named after it even while the window still asks its question about
// the logger (a receiver that takes its time over tSerial).
TEST_F(LoopTest, NbIotDiagnosticFileIsNamedAfterTheLogger) {
  settings = TThrSettings{};
  settings.FlashFirmware = false;
  bool asked = false;
  Run(Simulator({Spec("nbiot")}), TLoopType::ltLoop, tInit, [&](Thr&, const TBar& b) {
    if (b.devState == tSerial && !asked) {
      asked = true;
      std::this_thread::sleep_for(1500ms);
    }
    return b.devState == tReadOK;
  });
  ASSERT_FALSE(timedOut);
  std::vector<std::string> diagnostic;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("diagnostic_")) diagnostic.push_back(name.substr(0, 20));
  }
  EXPECT_EQ(diagnostic, std::vector<std::string>{"diagnostic_97012345_"});
}

// A logger too old to read: the command line tries it again each pass (header, serial,
// clock); asked to, the loop closes its gate at once and sends the logger nothing more.
TEST_F(LoopTest, ALoggerTooOldToReadClosesTheGateWhenAsked) {
  sim::LoggerSpec old = Spec("kvr4");
  old.version = {52, 1, 20};
  // Not newer by the version rule, so the logger is checked and not flashed.
  std::filesystem::create_directories(dir / "fw");
  sim::WriteLoggerFirmwareFile(dir / "fw" / "KVR.txt", {52, 1, 25});
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    settings = TThrSettings{};
    settings.CloseGateOnOldLogger = close;
    std::optional<std::chrono::steady_clock::time_point> gate;
    stopWhen = [&] { return gate && std::chrono::steady_clock::now() - *gate > 4s; };
    std::vector<TDevState> after;
    Run(Simulator({old}), TLoopType::ltLoop, tInit, [&](Thr&, const TBar& b) {
      if (gate) after.push_back(b.devState);
      if (b.devState == tKVR96Error && !gate) gate = std::chrono::steady_clock::now();
      return false;
    });
    ASSERT_TRUE(gate);
    const auto count = [&](TDevState s) { return std::count(after.begin(), after.end(), s); };
    EXPECT_EQ(count(tKVR96Error) > 0, !close);
    EXPECT_EQ(count(tSerial) > 0, !close);
    EXPECT_EQ(count(tGetTimeOK) > 0, !close);
  }
}

// --- Production loop -----------------------------------------------------------------

TEST_F(LoopTest, ProductionStepOutcomes) {
  sim::WriteDemoFirmware(dir / "fw");
  struct Case {
    const char* name;
    const char* scenario;
    bool confirmed;
    double tMin, tMax;
    std::function<bool(const std::string&)> unanswered;
    const char* verdict;
    TDevState failedStep;  // a notice of the failure; tInit for none
    bool reflash = false;
    const char* liftAt = nullptr;  // the logger is taken off at this command
  };
  const Case cases[] = {
      {"a fresh logger", "fresh", false, -40, 60, nullptr, "PASSED", tInit},
      {"a fresh logger, restarted at the end", "fresh", false, -40, 60, nullptr, "PASSED", tInit, true},
      {"memory with data, not confirmed", "kvr4", false, -40, 60, nullptr,
       "FAILED: Memory holds data up to $00B628: erase not confirmed", tDeleteError},
      {"memory with data, confirmed", "kvr4", true, -40, 60, nullptr, "PASSED", tInit},
      {"temperature out of range", "fresh", false, 60, 70, nullptr, "FAILED: sensor test", t1Err},
      // Its moisture reads 1, below HMin: a Thermochron is tested on its temperature alone.
      {"a Thermochron is tested on t1 alone", "thermo", true, -40, 60, nullptr, "PASSED", tInit},
      {"no record after the erase", "fresh", false, -40, 60, [](const std::string& c) { return c == "E"; },
       "FAILED: tTestAfterDelete failed", tTestAfterDeleteError},
      {"no measurement", "fresh", false, -40, 60, [](const std::string& c) { return c == "W"; },
       "FAILED: tInfo failed", tError},
      {"taken off at the measurement", "fresh", false, -40, 60, nullptr, "FAILED: tInfo failed", tError, false, "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = TThrSettings{};
    settings.proSetupSerial = true;
    settings.proSerialNumber = 92170042;
    settings.proDeleteDevice = true;
    settings.proEraseConfirmed = c.confirmed;
    settings.proTMin = c.tMin;
    settings.proTMax = c.tMax;
    settings.ReflashFirmware = c.reflash;
    auto api = Simulator({Spec(c.scenario)});
    auto plug = std::make_shared<PlugD2xx>(api);
    plug->Unanswered = c.unanswered;
    std::atomic<bool> restartSent{false};
    plug->OnCommand = [&](const std::string& cmd) {
      if (c.liftAt && cmd == c.liftAt) plug->lifted = true;
      restartSent = restartSent || cmd.starts_with("%!TUP*");
    };
    std::string verdict;
    const auto notices = Run(plug, TLoopType::ltProduction, tInit, [&](Thr&, const TBar& b) {
      if (b.devState == tFinal) verdict = b.msg.str();
      return b.devState == tFinal;
    });
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(verdict, c.verdict) << Texts(notices, tError);
    if (c.failedStep != tInit) {
      EXPECT_GE(Count(notices, c.failedStep), 1);
    }
    const auto* logger = api->Adapter().Logger();
    const bool passed = std::string_view(c.verdict) == "PASSED";
    if (passed) {
      EXPECT_EQ(logger->Serial(), "92170042");
      // Erased: the firmware and date records, the mode record of the test.
      EXPECT_LE(logger->Memory().EndPointer(), 0x20u);
    }
    EXPECT_EQ(restartSent.load(), c.reflash);
    if (std::string_view(c.scenario) == "thermo") {
      EXPECT_LT(info.hum, settings.proHMin);
    }
    if (c.failedStep == tDeleteError) {
      // Refused before the serial number was written, and nothing erased.
      EXPECT_EQ(logger->Serial(), "94012345");
      EXPECT_EQ(logger->Memory().EndPointer(), 0xB628u);
    }
  }
}

// The serial number is recorded as given before "#=" is sent; when it cannot be, nothing
// is written into the logger.
TEST_F(LoopTest, ProductionRecordsTheSerialBeforeWritingIt) {
  sim::WriteDemoFirmware(dir / "fw");
  struct Case {
    const char* name;
    std::string refusal;  // what the record says; empty: recorded
    const char* verdict;
    const char* loggerSerial;
  };
  const Case cases[] = {
      {"recorded", "", "PASSED", "92170042"},
      {"the list cannot be written", "Cannot open list: Is a directory",
       "FAILED: Serial number not recorded: Cannot open list: Is a directory", "00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = TThrSettings{};
    settings.proSetupSerial = true;
    settings.proSerialNumber = 92170042;
    settings.proDeleteDevice = true;
    settings.proTMin = -40;
    settings.proTMax = 60;
    auto api = Simulator({Spec("fresh")});
    auto plug = std::make_shared<PlugD2xx>(api);
    std::atomic<bool> serialSent{false};
    plug->OnCommand = [&](const std::string& cmd) { serialSent = serialSent || cmd.starts_with("#="); };
    std::vector<std::string> asked;
    bool sentBefore = false;
    prepare = [&](Thr& thr) {
      thr.ReserveSerial = [&](const std::string& serial) {
        asked.push_back(serial);
        sentBefore = serialSent.load();
        return c.refusal;
      };
    };
    std::string verdict;
    Run(plug, TLoopType::ltProduction, tInit, [&](Thr&, const TBar& b) {
      if (b.devState == tFinal) verdict = b.msg.str();
      return b.devState == tFinal;
    });
    prepare = nullptr;
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(asked, std::vector<std::string>{"92170042"});
    EXPECT_FALSE(sentBefore);
    EXPECT_EQ(serialSent.load(), c.refusal.empty());
    EXPECT_EQ(api->Adapter().Logger()->Serial(), c.loggerSerial);
  }
}

// A wall clock at a fixed moment that runs on from there.
class RunningClock final : public sim::SimClock {
 public:
  explicit RunningClock(std::chrono::system_clock::time_point base) : base_(base) {}
  std::chrono::system_clock::time_point Wall() const override {
    return base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::steady_clock::now() - start_);
  }

 private:
  std::chrono::system_clock::time_point base_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A dendrometer whose value equals AD255 at the start goes through the whole range
// sequence (the limits put its steady value inside each window in turn).
TEST_F(LoopTest, ProductionDendrometerRangeSequence) {
  sim::WriteDemoFirmware(dir / "fw");
  sim::LoggerSpec spec = Spec("dendro");
  spec.memory.measurements = 0;
  spec.clockError = 0s;
  // The logger clock is not set, so it keeps running from the moment chosen below, and
  // the clock-running test takes its own reference reading.
  settings.proSetTime = false;
  // A moment at which the A/D value stays the same for a while.
  std::shared_ptr<RunningClock> clock;
  std::int32_t value = -1;
  for (int minute = 0; minute < 600 && value < 0; ++minute) {
    const auto base = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()) + std::chrono::minutes(minute);
    const auto at = [&](std::chrono::seconds s) {
      sim::VirtualLogger twin(spec, std::make_shared<RunningClock>(base + s));
      return LiveRawValue(twin.Answer("H").text);
    };
    if (at(0s) == at(50s)) {
      value = at(0s);
      clock = std::make_shared<RunningClock>(base);
    }
  }
  ASSERT_GT(value, 1000);
  settings.SetupAD = true;
  settings.proAD255 = value;
  settings.proADLow = value + 1;
  settings.proADHigh = value - 1;
  settings.proTMin = -40;
  settings.proTMax = 60;
  std::string verdict;
  const auto notices = Run(Simulator({spec}, clock), TLoopType::ltProduction, tInit, [&](Thr&, const TBar& b) {
    if (b.devState == tFinal) verdict = b.msg.str();
    return b.devState == tFinal;
  });
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(verdict, "PASSED");
  std::vector<TDevState> steps;
  for (const TBar& b : notices)
    if ((b.devState == tAdPrejezd || b.devState == tADLow || b.devState == tADHigh || b.devState == tAD255) &&
        (steps.empty() || steps.back() != b.devState))
      steps.push_back(b.devState);
  EXPECT_EQ(steps, (std::vector<TDevState>{tAdPrejezd, tADLow, tADHigh, tAD255}));
}

// --- Live loop -----------------------------------------------------------------------

// A wall clock the test moves on by hand. It starts at a fixed moment: the simulated
// measurements follow the clock, and at some hours of the day one hour later they happen
// to read the same.
class HandClock final : public sim::SimClock {
 public:
  std::chrono::system_clock::time_point Wall() const override {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now.load()));
  }
  std::atomic<std::chrono::system_clock::rep> now{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          (std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{12}).time_since_epoch())
          .count()};
};

TEST_F(LoopTest, LiveValuesFollowTheLogger) {
  auto clock = std::make_shared<HandClock>();
  const sim::LoggerSpec spec = Spec("kvr4");
  sim::VirtualLogger twin(spec, clock);  // what the logger on the adapter measures
  const auto expected = [&] {
    const std::string h = twin.Answer("H").text;
    return LiveRawValue(h);
  };
  const auto temperatures = [&] {
    TMereni m;
    DecodeDataLine(TextAfter(twin.Answer("Q").text, "="), m);
    return fmt::format("{:.2f} {:.2f} {:.2f}", m.t1, m.t2, m.t3);
  };
  settings.MirageCount = 1000;  // temperatures once, at the start
  settings.MirageTemperature = true;
  int fast = 0;
  std::vector<std::string> wrong;
  std::int32_t first = expected();
  const std::string firstTemps = temperatures();
  bool moved = false, seenNew = false;
  const auto notices = Run(Simulator({spec}, clock), TLoopType::ltHumLoop, tInit, [&](Thr& thr, const TBar& b) {
    if (b.devState != tMirage) return false;
    const std::string text = b.msg.str();
    const auto fields = Words(text);
    if (fields.size() == 7) {
      if (text.substr(text.size() - firstTemps.size()) != firstTemps) wrong.push_back(text + " temps " + firstTemps);
      return false;
    }
    const std::int32_t hum = std::stoi(fields.at(3));
    // Readings taken before the clock moved may still be on their way.
    const bool stale = moved && !seenNew && hum == first;
    seenNew = seenNew || (moved && hum == expected());
    if (hum != (moved ? expected() : first) && !stale) wrong.push_back(text);
    if (++fast == 10) {
      // An hour later the logger measures something else, and the fast reads follow.
      clock->now += std::chrono::duration_cast<std::chrono::system_clock::duration>(1h).count();
      moved = true;
    }
    EXPECT_EQ(thr.Info().serial, "94012345");
    return fast >= 20;
  });
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  EXPECT_NE(first, expected());
  EXPECT_TRUE(seenNew);
  EXPECT_EQ(Count(notices, tMirageStart), 1);
}

TEST_F(LoopTest, LiveLoopOutcomes) {
  struct Case {
    const char* name;
    const char* scenario;
    int mirageCount;
    bool lift;  // the logger is taken off after five readings
  };
  const Case cases[] = {
      {"full measurements only", "kvr4", 1, false},
      {"another logger laid on", "two", 1000, false},
      {"taken off", "kvr4", 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = TThrSettings{};
    settings.MirageCount = c.mirageCount;
    settings.MirageTemperature = true;
    auto plug = std::make_shared<PlugD2xx>(std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*sim::FindScenario(c.scenario))));
    std::atomic<int> headers{0};
    plug->OnCommand = [&](const std::string& cmd) { headers += cmd == " "; };
    int readings = 0, full = 0;
    std::vector<std::string> named;  // the logger each reading names, once per change
    std::chrono::steady_clock::time_point liftedAt{};
    int headersAtLift = 0;
    std::atomic<bool> lifted{false};
    stopWhen = [&] { return lifted && std::chrono::steady_clock::now() - liftedAt > 1500ms; };
    const auto notices = Run(plug, TLoopType::ltHumLoop, tInit, [&](Thr& thr, const TBar& b) {
      if (b.devState != tMirage) return false;
      ++readings;
      const auto words = Words(b.msg.str());
      full += words.size() == 7;
      if (named.empty() || named.back() != words.front()) named.push_back(words.front());
      if (c.lift && readings == 5) {
        plug->lifted = true;
        liftedAt = std::chrono::steady_clock::now();
        headersAtLift = headers;
        lifted = true;
      }
      if (std::string_view(c.scenario) == "two") return thr.Info().serial == "94012346" && readings > 3;
      return readings >= 20;
    });
    ASSERT_FALSE(timedOut);
    if (c.mirageCount == 1) {
      EXPECT_EQ(full, readings);
    }
    if (std::string_view(c.scenario) == "two") {
      EXPECT_EQ(DeviceTypeName(info.DeviceType), DeviceTypeName(dQuern4));
      EXPECT_EQ(named, (std::vector<std::string>{"94012345", "94012346"}));
    } else {
      EXPECT_EQ(named, std::vector<std::string>{"94012345"});
    }
    if (c.lift) {
      // Back to waiting for a logger: header polls with pauses, no more readings.
      EXPECT_EQ(readings, 5);
      EXPECT_LT(headers - headersAtLift, 200);
    }
  }
}

}  // namespace
}  // namespace quern::test
