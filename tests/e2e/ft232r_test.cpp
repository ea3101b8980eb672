// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli over the D2XX link, through libquern-ftd2xx.so and the real libftdi1, down to
// an FT232R emulated at the USB level (the test-only libusb-1.0.so.0 comes first on the
// library path of the child process only).
#include <elf.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sim/memory_image.h"
#include "sim/scenario.h"
#include "tests/e2e/cli.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using namespace std::chrono_literals;

class Ft232rE2E : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::ofstream(dir / "quern.ini") << "[ADAPTER]\r\nD2xxLibrary=" << Bin() << "/libquern-ftd2xx.so\r\n";
  }
  static std::string Bin() { return QUERN_BIN_DIR; }

  Finished Download(const std::string& scenario, std::vector<std::string> env, std::chrono::seconds limit = 240s) {
    env.push_back("LD_LIBRARY_PATH=" + Bin() + "/ft232r");
    env.push_back("QUERN_FT232R_SCENARIO=" + scenario);
    env.push_back("QUERN_FT232R_TRACE=" + (dir / "trace").string());
    return RunToEnd({Cli(), "download", "--count", "1", "--home", dir.string(), "--out", (dir / "data").string(),
                     "--trace", (dir / "link.trace").string()},
                    limit, env);
  }

  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    std::ifstream in(dir / "trace");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The file holds the first measurements of the scenario's memory, in order, each once.
  static void ExpectPrefixOfMemory(const std::string& scenario, const std::string& file, bool whole) {
    const auto series = sim::GenerateMemory(sim::FindScenario(scenario)->loggers.front().memory).series;
    const auto lines = Lines(file);
    if (whole) {
      ASSERT_EQ(lines.size(), series.size()) << file;
    }
    ASSERT_LE(lines.size(), series.size()) << file;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& t = series[i].time;
      const auto f = Fields(lines[i]);
      ASSERT_GE(f.size(), 7u) << lines[i];
      ASSERT_EQ(f[1], fmt::format("{:04}.{:02}.{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute))
          << file << " line " << i;
      ASSERT_EQ(f[6], std::to_string(series[i].moisture)) << file << " line " << i;
    }
  }
};

TEST_F(Ft232rE2E, DownloadsTheMemoryAndClosesThePortInOrder) {
  struct Case {
    const char* scenario;
    bool paced;
  };
  for (const Case c : {Case{"kvr4", true}, Case{"full", false}}) {
    SCOPED_TRACE(c.scenario);
    std::filesystem::remove(dir / "trace");
    const auto r = Download(c.scenario, {std::string("QUERN_FT232R_PACED=") + (c.paced ? "1" : "0")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = SavedDataFiles(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    ExpectPrefixOfMemory(c.scenario, files[0].path, true);

    const auto trace = Trace();
    // Listing for every logger command reuses one USB context.
    EXPECT_LE(std::count(trace.begin(), trace.end(), "init"), 3) << fmt::format("{}", fmt::join(trace, ", "));
    // A logger reply's tail leaves the chip at once instead of waiting for the latency timer.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "event char 2E on"), trace.end())
        << fmt::format("{}", fmt::join(trace, ", "));
    // The end: lines dropped, interface released and ftdi_sio back, handle closed. (A
    // reader starved on a loaded machine may have lost bytes, which the protocol repeats:
    // the count at exit is not checked here.)
    const std::vector<std::string> end{"rts 0", "dtr 0", "release", "attach", "close"};
    ASSERT_GE(trace.size(), end.size() + 1);
    EXPECT_EQ(std::vector<std::string>(trace.end() - static_cast<std::ptrdiff_t>(end.size()) - 1, trace.end() - 1), end);
  }
}

TEST_F(Ft232rE2E, AnUnreadFifoOverflowsAndTheDamagedReplyIsReadAgain) {
  // The host fetches nothing for 40 ms during the third memory read: the 256-byte FIFO
  // holds 5 ms of the line, so the reply loses bytes, its CR among them.
  const auto r = Download("kvr4", {"QUERN_FT232R_STALL_AT=D:3:40"});
  EXPECT_NE(r.err.find("receive overrun"), std::string::npos) << r.err;
  const auto trace = Trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace.back(), "overruns 0");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto files = SavedDataFiles(r.out);
  ASSERT_EQ(files.size(), 1u) << r.out << r.err;
  ExpectPrefixOfMemory("kvr4", files[0].path, true);
  // The summary line counts what the chip lost.
  EXPECT_NE(r.out.find(" overruns "), std::string::npos) << r.out;
}

TEST_F(Ft232rE2E, UsbFaultsCostNothing) {
  struct Case {
    const char* env;
    const char* traced;  // what the emulator did
    bool errors;         // the link's trace counts transfer errors
  };
  for (const Case& c : {Case{"QUERN_FT232R_ERROR_AT=D:3:3", "transfer errors 3", true},
                        Case{"QUERN_FT232R_HALT_AT=D:5", "clear halt", true},
                        // A reader not scheduled for 100 ms in every 250 ms.
                        Case{"QUERN_FT232R_READER_STALL=100:250", "reader stall 100", false}}) {
    SCOPED_TRACE(c.env);
    std::filesystem::remove(dir / "trace");
    std::filesystem::remove(dir / "link.trace");
    std::filesystem::remove_all(dir / "data");
    const auto r = Download("kvr4", {c.env});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = SavedDataFiles(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    ExpectPrefixOfMemory("kvr4", files[0].path, true);
    const auto trace = Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), c.traced), trace.end()) << fmt::format("{}", fmt::join(trace, ", "));
    EXPECT_EQ(trace.back(), "overruns 0") << r.err;
    std::ifstream link(dir / "link.trace");
    const std::string linkTrace{std::istreambuf_iterator<char>(link), {}};
    EXPECT_EQ(linkTrace.find(" transfer errors ") != std::string::npos, c.errors);
  }
}

TEST_F(Ft232rE2E, ARunOfTransferErrorsEndsTheDownloadAsAnUnplug) {
  const auto r = Download("kvr4", {"QUERN_FT232R_ERROR_AT=D:20:100000"});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("in a row ended in error"), std::string::npos) << r.err;
  const auto files = SavedDataFiles(r.out);
  ASSERT_EQ(files.size(), 1u) << r.out << r.err;
  EXPECT_GT(files[0].lines, 0u);
  ExpectPrefixOfMemory("kvr4", files[0].path, false);
}

TEST_F(Ft232rE2E, ASignalThatEndsTheProgramGivesTheAdapterBackToFtdiSio) {
  for (const int sig : {SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(dir / "trace");
    Process p({Cli(), "download", "--count", "1", "--home", dir.string(), "--out", (dir / "data").string()},
              {"LD_LIBRARY_PATH=" + Bin() + "/ft232r", "QUERN_FT232R_SCENARIO=kvr4",
               "QUERN_FT232R_TRACE=" + (dir / "trace").string()});
    bool reading = false;
    while (const auto line = p.ReadErrorLine(30s))
      if ((reading = line->find("reading") != std::string::npos)) break;
    ASSERT_TRUE(reading) << p.Stderr();
    p.Signal(sig);
    EXPECT_EQ(p.Wait(30s), -1);
    const auto trace = Trace();
    const auto claim = std::find(trace.rbegin(), trace.rend(), "claim");
    ASSERT_NE(claim, trace.rend());
    const std::vector<std::string> after(trace.rbegin(), claim);
    EXPECT_NE(std::find(after.begin(), after.end(), "attach"), after.end()) << fmt::format("{}", fmt::join(trace, ", "));
  }
}

TEST_F(Ft232rE2E, UnplugMidDownloadKeepsWhatWasCommitted) {
  const auto r = Download("kvr4", {"QUERN_FT232R_UNPLUG_AT=D:20"});
  EXPECT_EQ(r.code, 4) << r.err;
  const auto files = SavedDataFiles(r.out);
  ASSERT_EQ(files.size(), 1u) << r.out << r.err;
  EXPECT_GT(files[0].lines, 0u);
  ExpectPrefixOfMemory("kvr4", files[0].path, false);
}

TEST_F(Ft232rE2E, OpenFailuresSayWhy) {
  struct Case {
    const char* env;
    int code;
    std::vector<const char*> words;
  };
  for (const Case& c : {Case{"QUERN_FT232R_DENY=1", 3, {"permission denied", "udev rule", "dialout"}},
                        Case{"QUERN_FT232R_BUSY=1", 3, {"busy", "another program"}},
                        Case{"QUERN_FT232R_ABSENT=1", 3, {"not found"}}}) {
    SCOPED_TRACE(c.env);
    const auto r = Download("kvr4", {c.env}, 60s);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const char* w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
  }
}

// A thread_local in the library makes the sanitizer build's leak check crash now and then
// at exit (why: LastErrors in link/ftd2xx/ftd2xx.cpp): the library has no TLS segment.
TEST(Ft232rLibrary, KeepsNoThreadLocalStorage) {
  std::ifstream in(std::string(QUERN_BIN_DIR) + "/libquern-ftd2xx.so", std::ios::binary);
  Elf64_Ehdr header{};
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(&header), sizeof header));
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize));
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(&segment), sizeof segment));
    EXPECT_NE(segment.p_type, static_cast<std::uint32_t>(PT_TLS)) << "segment " << i;
  }
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

using ProbeE2E = TempDirTest;

// The probe says what worked; its trace holds every exchange, and the adapter number
// it printed is the reply the trace shows to the number request.
TEST_F(ProbeE2E, ProbesTheAdapterAndTracesTheExchanges) {
  const std::string bin = QUERN_BIN_DIR;
  std::ofstream(dir / "quern.ini") << "[ADAPTER]\r\nD2xxLibrary=" << bin << "/libquern-ftd2xx.so\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    const char* words;
  };
  const std::vector<Case> cases{
      {"simulator", {"--simulate"}, {}, 0, "probe: the adapter works"},
      {"emulated chip", {}, {"LD_LIBRARY_PATH=" + bin + "/ft232r"}, 0, "probe: the adapter works"},
      {"permission", {}, {"LD_LIBRARY_PATH=" + bin + "/ft232r", "QUERN_FT232R_DENY=1"}, 3, "permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto trace = dir / (std::string(c.name) + ".trace");
    std::vector<std::string> argv{bin + "/quern-cli", "adapters", "--probe", "--home", dir.string(), "--trace",
                                  trace.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunToEnd(argv, 60s, c.env);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    if (c.code != 0) continue;
    // "probe adapter number: 00-0000XXXXXXXX*CC": the four bytes after the status byte.
    const auto at = r.out.find("probe adapter number: 00-0000");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string digits = r.out.substr(at + 29, 8);
    std::string expected = "00";
    for (int i = 0; i < 4; ++i) expected += " " + digits.substr(static_cast<std::size_t>(2 * i), 2);
    // The bytes read between the number request and the next request.
    std::string replied;
    bool asked = false;
    for (const std::string& line : lines) {
      if (asked && line.find(" out ") != std::string::npos) break;
      if (line.ends_with(" out 01 F0")) asked = true;
      if (const auto in = line.find(" in "); asked && in != std::string::npos)
        replied += (replied.empty() ? "" : " ") + line.substr(in + 4);
    }
    EXPECT_EQ(replied, expected) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" close"); }),
              lines.end());
  }
}

}  // namespace
}  // namespace quern::test
