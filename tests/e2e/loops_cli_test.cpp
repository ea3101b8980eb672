// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli live, setup, nbiot and production end to end against the simulator: what
// each prints and its exit code, in one table.
#include <fstream>
#include <functional>
#include <thread>
#include <regex>

#include <fmt/ranges.h>

#include "sim/firmware_files.h"
#include "tests/e2e/process.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using namespace std::chrono_literals;

class LoopsCli : public TempDirTest {
 protected:
  static std::string Cli() { return std::string(QUERN_BIN_DIR) + "/quern-cli"; }
};

TEST_F(LoopsCli, CommandsPrintTheirResults) {
  sim::WriteDemoFirmware(dir / "fw");
  // The simulated soil temperatures follow the season; the sensor test takes them all.
  std::ofstream(dir / "limits.ini") << "[PRODUCTION]\r\nTMIN=-40\r\nTMAX=60\r\n";
  const std::string limits = (dir / "limits.ini").string();
  std::ofstream(dir / "hot.ini") << "[PRODUCTION]\r\nTMIN=30\r\n";
  const std::string hot = (dir / "hot.ini").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // the whole of stdout, as a regular expression
  };
  const std::string time = R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)";
  const std::string reading = R"(94012345 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+)";
  const std::string temps = R"( -?\d+\.\d\d -?\d+\.\d\d -?\d+\.\d\d)";
  const Case cases[] = {
      {{"setup", "--simulate=two", "--count", "2", "--mode", "Meteo", "--led", "off"},
       0,
       "94012345: Mode set to: Meteo\n94012345: Led is OFF\n94012345: Time set: " + time +
           "\n94012346: Mode set to: Meteo\n94012346: Led is OFF\n94012346: Time set: " + time + "\n"},
      {{"setup", "--simulate", "--count", "1", "--no-clock", "--mode", "basic"}, 0, "94012345: nothing to set\n"},
      {{"setup", "--simulate", "--mode", "Daily"}, 2, ""},
      {{"nbiot", "--simulate=nbiot", "--from", "2024-01-01", "--into", "2024-12-31", "--register", "--count", "1"},
       0,
       "97012345 prepared 2024-01-01 2024-12-31 registered\n"},
      {{"nbiot", "--simulate=kvr4", "--from", "2024-01-01", "--into", "2024-12-31", "--count", "1"},
       1,
       "94012345 not an NB-IoT logger\n"},
      {{"nbiot", "--simulate=nbiot", "--from", "2024-12-31", "--into", "2024-01-01"}, 2, ""},
      {{"nbiot", "--simulate=nbiot", "--from", "2024-01-01"}, 2, ""},
      // The logger stores two-digit years.
      {{"nbiot", "--simulate=nbiot", "--from", "2125-06-01", "--into", "2125-07-01"}, 2, ""},
      {{"nbiot", "--simulate=nbiot", "--from", "1999-12-01", "--into", "2024-07-01"}, 2, ""},
      {{"nbiot", "--simulate=nbiot", "--from", "2000-12-01", "--into", "2024-07-01"}, 2, ""},
      {{"production", "--simulate=fresh", "--serial", "92170001", "--settings", limits},
       0,
       R"(([^\n]*\n)+passed 92170001\nsaved \S+production_serials\.txt 1 lines\nnext 92170002\n)"},
      // The same number again is refused before anything is sent.
      {{"production", "--simulate=fresh", "--serial", "92170001", "--settings", limits}, 1, ""},
      {{"production", "--simulate=kvr4", "--serial", "92170002", "--settings", limits},
       1,
       R"(([^\n]*\n)+Memory holds data up to \$00B630: erase not confirmed: failed\nfailed 92170002: Memory holds data up to \$00B630: erase not confirmed\n)"},
      {{"production", "--simulate=kvr4", "--serial", "92170002", "--settings", limits, "--erase"},
       0,
       R"(([^\n]*\n)+passed 92170002\nsaved \S+ 2 lines\nnext 92170003\n)"},
      // A fresh logger lies on a bench at room temperature: it passes the default limits.
      {{"production", "--simulate=fresh", "--serial", "92170003"},
       0,
       "adapter 00-000012345678\\*73 found\nadapter firmware current \\(HW D1, FW 25\\)\nlogger KVR4 firmware 1.40\n"
       "([^\n]*\n)+serial number 92170003 written\nmemory erased\n([^\n]*\n)+passed 92170003\n[^\n]*\nnext 92170004\n"},
      {{"production", "--simulate=fresh", "--serial", "92170004", "--settings", hot},
       1,
       "([^\n]*\n)+temperature sensor 1 reads 21.00 °C, outside 30 .. 50.4: failed\n([^\n]*\n)*failed 92170004: sensor test\n"},
      {{"production", "--simulate=fresh", "--serial", "92170005", "--verbose"}, 0,
       "(t\\w+: [^\n]*\n)+passed 92170005\n[^\n]*\nnext 92170006\n"},
      {{"production", "--simulate", "--serial", "9217"}, 2, ""},
      {{"live", "--simulate", "--count", "4", "--interval", "1"}, 0, "(" + reading + temps + "\n){4}"},
      {{"live", "--simulate", "--count", "3"}, 0, reading + temps + "\n(" + reading + "\n){2}"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Cli()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--home", dir.string()});
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const auto r = RunToEnd(argv);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
  }
}

// The list of serial numbers given is written before a number goes into a logger: a list
// that cannot be written stops the run before anything is sent.
TEST_F(LoopsCli, ProductionSerialListComesFirst) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> list;
    const char* serial;
    int code;
    std::string out;  // the whole of stdout, as a regular expression
    const char* err;  // part of stderr
  };
  const Case cases[] = {
      {"the list is a folder", [](const auto& f) { std::filesystem::create_directory(f); }, "12345678", 1, "",
       "nothing was sent to the logger"},
      {"the last number was given", [](const auto& f) { std::ofstream(f) << "99999999\r\n"; }, "12345670", 0,
       R"(([^\n]*\n)+passed 12345670\nsaved \S+ 2 lines\n)", "there is no next serial number"},
      {"the last number again", [](const auto& f) { std::ofstream(f) << "99999999\r\n"; }, "99999999", 1, "",
       "was given already; there is no next serial number"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto home = dir / std::to_string(++n);
    std::filesystem::create_directories(home);
    sim::WriteDemoFirmware(home / "fw");
    std::ofstream(home / "limits.ini") << "[PRODUCTION]\r\nTMIN=-40\r\nTMAX=60\r\n";
    c.list(home / "production_serials.txt");
    const auto r = RunToEnd({Cli(), "production", "--simulate=fresh", "--serial", c.serial, "--settings",
                             (home / "limits.ini").string(), "--home", home.string()});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// A signal while a logger is being handled exits 128 + its number, with a line saying
// what was done and what was not.
TEST_F(LoopsCli, SignalWhileALoggerIsHandledSaysWhatWasDone) {
  sim::WriteDemoFirmware(dir / "fw");
  std::ofstream(dir / "limits.ini") << "[PRODUCTION]\r\nTMIN=-40\r\nTMAX=60\r\n";
  struct Case {
    std::vector<std::string> args;
    const char* after;  // the line on stderr after which the signal comes
    int signal;
    int code;
    const char* said;   // part of stdout and stderr
  };
  const Case cases[] = {
      // The clock-running test waits after the clock was set.
      {{"production", "--simulate=fresh", "--serial", "92170077", "--settings", (dir / "limits.ini").string()},
       "clock set", SIGINT, 130,
       "failed 92170077: interrupted: clock set; not done: mode, serial number, erase, logging restart check\n"},
      {{"live", "--simulate"}, "", SIGTERM, 143, "live: interrupted after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> argv{Cli()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--home", dir.string()});
    Process p(argv);
    ASSERT_TRUE(p.Started());
    if (*c.after) {
      while (const auto line = p.ReadErrorLine(20s))
        if (*line == c.after) break;
    } else {
      ASSERT_TRUE(p.ReadLine(20s));  // a reading
    }
    p.Signal(c.signal);
    EXPECT_EQ(p.Wait(30s), c.code) << p.Stderr();
    EXPECT_NE((p.Stdout() + p.Stderr()).find(c.said), std::string::npos) << p.Stdout() << p.Stderr();
  }
  // The number never reached the logger: it is not used up.
  std::ifstream list(dir / "production_serials.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(list), {}), "");
}

// A command that waits for a logger ends on Ctrl-C.
TEST_F(LoopsCli, SignalEndsTheWaitForALogger) {
  for (const char* command : {"live", "setup", "nbiot"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> argv{Cli(), command, "--simulate=empty", "--home", dir.string()};
    if (std::string_view(command) == "nbiot") argv.insert(argv.end(), {"--from", "2024-01-01", "--into", "2024-02-01"});
    Process p(argv);
    ASSERT_TRUE(p.Started());
    while (const auto line = p.ReadErrorLine(10s)) {
      if (line->starts_with("adapter ")) break;
    }
    std::this_thread::sleep_for(300ms);
    p.Signal(SIGINT);
    EXPECT_EQ(p.Wait(20s), 0) << p.Stderr();
    EXPECT_EQ(p.Stdout(), "");
  }
}

}  // namespace
}  // namespace quern::test
