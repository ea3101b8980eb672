// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli end to end: the built binary downloads from the in-process simulator and from
// the simulator behind a pseudo-terminal, flashes firmware, stops on a signal, and leaves a
// command log that rebuilds after a kill.
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include <fmt/ranges.h>

#include "sim/firmware_files.h"
#include "sim/memory_image.h"
#include "tests/e2e/cli.h"
#include "tests/e2e/process.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using namespace std::chrono_literals;

class CliE2E : public TempDirTest {
 protected:
  // The data files a command announced: path and line count of each.
  static std::vector<std::pair<std::string, std::size_t>> Saved(const std::string& out) {
    std::vector<std::pair<std::string, std::size_t>> files;
    for (const SavedLine& f : SavedDataFiles(out)) files.emplace_back(f.path, f.lines);
    return files;
  }

  static std::vector<sim::SimMeasurement> Series(const std::string& scenario) {
    return sim::GenerateMemory(sim::FindScenario(scenario)->loggers.front().memory).series;
  }
  // The file holds the first measurements of the series, in order, each once.
  static void ExpectPrefixOf(const std::vector<sim::SimMeasurement>& series, const std::string& file) {
    const auto lines = Lines(file);
    ASSERT_LE(lines.size(), series.size()) << file;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& t = series[i].time;
      ASSERT_EQ(Fields(lines[i])[1], fmt::format("{:04}.{:02}.{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute))
          << file << " line " << i;
    }
  }
};

TEST_F(CliE2E, DownloadFromTheSimulatorSavesEachLogger) {
  struct Case {
    const char* scenario;
    int count;
  };
  for (const Case c : {Case{"kvr4", 1}, Case{"two", 2}}) {
    SCOPED_TRACE(c.scenario);
    const auto home = dir / c.scenario;
    const auto r = RunToEnd({Cli(), "download", std::string("--simulate=") + c.scenario, "--count", std::to_string(c.count),
                             "--home", home.string(), "--out", (home / "data").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = Saved(r.out);
    ASSERT_EQ(static_cast<int>(files.size()), c.count) << r.out;
    const auto& loggers = sim::FindScenario(c.scenario)->loggers;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(std::filesystem::path(files[i].first).parent_path(), home / "data");
      EXPECT_EQ(files[i].second, sim::GenerateMemory(loggers[i].memory).series.size());
      EXPECT_EQ(Lines(files[i].first).size(), files[i].second);
    }
  }
}

TEST_F(CliE2E, WireTimingReportsModelledAndTakenTime) {
  const auto r = RunToEnd({Cli(), "download", "--simulate=kvr3", "--wire-timing", "--count", "1", "--home", dir.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(wire (\d+\.\d+) took (\d+\.\d+))"))) << r.out;
  const double wire = std::stod(m[1]), took = std::stod(m[2]);
  EXPECT_GT(wire, 0.5);  // 2 880 records of 19 bytes at 20 us a byte, and more
  EXPECT_GE(took, wire * 0.9);
}

TEST_F(CliE2E, DownloadThroughThePseudoTerminal) {
  Process simulator({Cli(), "simulate", "--pty", "--scenario", "kvr3"});
  ASSERT_TRUE(simulator.Started());
  const auto first = simulator.ReadLine(10s);
  ASSERT_TRUE(first && first->starts_with("pty ")) << first.value_or("(nothing)");
  const std::string pty = first->substr(4);
  const auto r = RunToEnd({Cli(), "download", "--port", pty, "--count", "1", "--home", dir.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto files = Saved(r.out);
  ASSERT_EQ(files.size(), 1u) << r.out;
  ExpectPrefixOf(Series("kvr3"), files[0].first);
  EXPECT_EQ(files[0].second, Series("kvr3").size());
  simulator.Signal(SIGTERM);
  EXPECT_EQ(simulator.Wait(10s), 0);
}

TEST_F(CliE2E, SignalEndsTheWaitForALogger) {
  Process download({Cli(), "download", "--simulate=empty", "--home", dir.string()});
  ASSERT_TRUE(download.Started());
  // Once it waits for a logger.
  while (const auto line = download.ReadErrorLine(10s)) {
    if (*line == "waiting for a logger on the adapter") break;
  }
  download.Signal(SIGINT);
  EXPECT_EQ(download.Wait(40s), 130) << download.Stderr();
  EXPECT_TRUE(Saved(download.Stdout()).empty());
}

TEST_F(CliE2E, FlashCommands) {
  sim::WriteDemoFirmware(dir / "fw");
  std::filesystem::create_directories(dir / "FW");
  std::filesystem::copy_file(dir / "fw" / "quern.tau", dir / "FW" / "quern.tau");
  std::ofstream(dir / "broken.txt") << "%TUP*52.01.40;no restart line\r\n:00000001FF\r\n";
  std::ofstream(dir / "hollow.txt") << "%TUP*52.01.40;no program lines\r\n%!TUP*52.01.40\r\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // a regular expression
  };
  const std::string home = dir.string();
  const Case cases[] = {
      {{"flash-logger", (dir / "fw" / "KVR.txt").string(), "--simulate=oldfw"}, 0, R"(flashed 94012345 1\.35 -> 1\.40)"},
      {{"flash-logger", (dir / "broken.txt").string(), "--simulate=oldfw"}, 1, "^$"},
      {{"flash-logger", (dir / "hollow.txt").string(), "--simulate=oldfw"}, 1, "^$"},
      {{"flash-logger", (dir / "missing.txt").string(), "--simulate=oldfw"}, 1, "^$"},
      {{"flash-adapter", "--simulate=oldjxa"}, 0, R"(flashed adapter \S+ HW=\$D1, FW=\$25)"},
      {{"flash-adapter", "--simulate"}, 0, R"(adapter \S+ HW=\$D1, FW=\$25 current)"},
      {{"flash-adapter", "--force", "--simulate"}, 0, R"(flashed adapter \S+ HW=\$D1, FW=\$25)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Cli()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--home", home});
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const auto r = RunToEnd(argv);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << r.out;
  }
  // Without an adapter firmware file (the folder is matched without regard to case).
  std::filesystem::remove(dir / "FW" / "quern.tau");
  std::filesystem::remove(dir / "fw" / "quern.tau");
  const auto r = RunToEnd({Cli(), "flash-adapter", "--simulate", "--home", home});
  EXPECT_EQ(r.code, 1);
}

// The logger firmware is the home folder's ("fw" or "FW"): a firmware folder in the
// current directory is not looked at, and a home without one skips the check in every
// read mode.
TEST_F(CliE2E, LoggerFirmwareIsTakenFromTheHomeFolderOnly) {
  const auto cwd = dir / "cwd";
  sim::WriteDemoFirmware(cwd / "fw");
  const struct {
    const char* name;
    const char* homeFolder;  // the home's firmware folder; nullptr: none
    std::vector<std::string> mode;
    bool flashed;
  } cases[] = {
      {"default", nullptr, {}, false},
      {"all", nullptr, {"--all"}, false},
      {"bookmark", nullptr, {"--bookmark"}, false},
      {"from a date", nullptr, {"--from", "2024-04-01"}, false},
      {"upper-case folder", "FW", {}, true},
  };
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto home = dir / c.name;
    std::filesystem::create_directories(home);
    if (c.homeFolder) sim::WriteDemoFirmware(home / c.homeFolder);
    std::vector<std::string> argv{Cli(), "download", "--simulate=oldfw", "--count", "1", "--home", home.string(),
                                  "--verbose"};
    argv.insert(argv.end(), c.mode.begin(), c.mode.end());
    const auto r = RunToEnd(argv);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("File path"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("tSkipKVRFirmware") != std::string::npos, !c.flashed) << r.err;
    EXPECT_EQ(r.err.find("from 1.35 -> 1.40") != std::string::npos, c.flashed) << r.err;
  }
  std::filesystem::current_path(before);
}

// A logger firmware file that is not for the logger is never sent, by the reading loop
// (the logger is read as it is) nor by flash-logger.
TEST_F(CliE2E, FirmwareForOtherHardwareIsNeverFlashed) {
  sim::WriteDemoFirmware(dir / "fw");
  sim::WriteLoggerFirmwareFile(dir / "fw" / "KVR.txt", {99, 1, 40});
  const auto read = RunToEnd({Cli(), "download", "--simulate=oldfw", "--home", dir.string(), "--out",
                              (dir / "data").string(), "--verbose"});
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.err.find("firmware for hardware 99 instead of 52"), std::string::npos) << read.err;
  EXPECT_EQ(read.err.find("1.35 -> 1.40"), std::string::npos) << read.err;
  EXPECT_NE(read.out.find("data_94012345_"), std::string::npos) << read.out;
  const auto flash =
      RunToEnd({Cli(), "flash-logger", (dir / "fw" / "KVR.txt").string(), "--simulate=oldfw", "--home", dir.string()}, 30s);
  EXPECT_EQ(flash.code, 1) << flash.err;
  EXPECT_NE(flash.err.find("firmware for hardware 99 instead of 52"), std::string::npos) << flash.err;
  EXPECT_EQ(flash.out.find("flashed"), std::string::npos) << flash.out;
  EXPECT_EQ(flash.err.find("left in its loader"), std::string::npos) << flash.err;
}

// The reading loop's flash that leaves a logger in its loader says so, and the loop goes
// on to the next logger, which is read; the run ends as a failed download.
TEST_F(CliE2E, ALoggerLeftInItsLoaderIsReportedAndTheNextRead) {
  sim::WriteDemoFirmware(dir / "fw");
  const auto r = RunToEnd({Cli(), "download", "--simulate=stuckflash", "--home", dir.string(), "--out",
                           (dir / "data").string()},
                          120s);
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("Logger 94012345 needs a firmware flash"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("saved " + (dir / "data" / "data_94012346_").string()), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("data_94012345_"), std::string::npos) << r.out;
}

// A file with a line that is no valid hexadecimal record is refused before the logger is
// touched; a line the logger's loader never takes ends the flash after a few attempts and
// says the logger is left in its loader; a signal ends a flash job at once.
TEST_F(CliE2E, FlashLoggerEndsOnARefusedLineOrASignal) {
  const struct {
    const char* name;
    char digit;  // replaces the last digit of the fifth line
  } cases[] = {{"wrong check sum", '0'}, {"not hexadecimal", 'Z'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = sim::LoggerFirmwareLines(sim::kCurrentLoggerFirmware, "test");
    std::string& line = lines[4];
    line.back() = line.back() == c.digit ? '1' : c.digit;
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    std::ofstream(dir / "KVR.txt", std::ios::binary | std::ios::trunc) << text;
    const auto r = RunToEnd({Cli(), "flash-logger", (dir / "KVR.txt").string(), "--simulate=oldfw", "--home", dir.string()},
                            20s);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out.find("flashed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("line 5 is not a hexadecimal record"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left in its loader"), std::string::npos) << r.err;
  }
  sim::WriteDemoFirmware(dir / "fw");
  {
    const auto r = RunToEnd(
        {Cli(), "flash-logger", (dir / "fw" / "KVR.txt").string(), "--simulate=stuckflash", "--home", dir.string()}, 30s);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("line 11 was not accepted"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left in its loader and must be flashed again"), std::string::npos) << r.err;
  }

  Process flash({Cli(), "flash-logger", (dir / "fw" / "KVR.txt").string(), "--simulate=empty", "--home", dir.string()});
  while (const auto line = flash.ReadErrorLine(10s)) {
    if (line->find("Contact KVR sensor") != std::string::npos) break;
  }
  flash.Signal(SIGINT);
  EXPECT_EQ(flash.Wait(20s), 130) << flash.Stderr();
}

// A --settings path that is no file says what it is instead.
TEST_F(CliE2E, SettingsThatAreNoFileSayWhatTheyAre) {
  const struct {
    std::string path;
    const char* said;
  } cases[] = {
      {"/dev/null", "is not a regular file"},
      {dir.string(), "is a folder"},
      {(dir / "none.ini").string(), "no such file"},
  };
  for (const auto& c : cases) {
    const auto r = RunToEnd({Cli(), "production", "--simulate=fresh", "--serial", "92170001", "--settings", c.path,
                             "--home", dir.string()});
    EXPECT_EQ(r.code, 2) << c.path;
    EXPECT_NE(r.err.find(c.path + ": " + c.said), std::string::npos) << r.err;
  }
}

TEST_F(CliE2E, AdapterFwNamesWhatItCannotRead) {
  std::filesystem::create_directories(dir / "fw");
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {(dir / "fw").string(), "is a folder"},
      {(dir / "none.tau").string(), "cannot be read"},
  };
  for (const auto& c : cases) {
    const auto r = RunToEnd({Cli(), "adapter-fw", c.path});
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_EQ(r.out, "newest=-1\n") << c.path;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// An adapter firmware file that lost its end is refused before the adapter is touched,
// by every command that reads it.
TEST_F(CliE2E, CutAdapterFirmwareIsNeverFlashed) {
  sim::WriteDemoFirmware(dir / "fw");
  const std::string whole = ReadFileBytes(dir / "fw" / "quern.tau").value();
  const struct {
    const char* name;
    std::size_t size;
    const char* said;
  } cases[] = {
      {"cut in half", whole.size() / 2, "was cut"},
      {"short by one byte", whole.size() - 1, "was cut"},
      {"cut after 52 whole records", kAdapterFwHeaderSize + 52 * kAdapterFwRecordSize, "is not whole"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "fw" / "quern.tau", std::ios::binary | std::ios::trunc) << whole.substr(0, c.size);
    const auto listed = RunToEnd({Cli(), "adapter-fw", (dir / "fw" / "quern.tau").string()});
    EXPECT_EQ(listed.code, 1) << listed.out;
    EXPECT_NE(listed.out.find("newest=-1"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find(c.said), std::string::npos) << listed.err;

    const auto forced = RunToEnd({Cli(), "flash-adapter", "--force", "--simulate=oldjxa", "--home", dir.string()});
    EXPECT_EQ(forced.code, 1) << forced.out;
    EXPECT_EQ(forced.out.find("flashed"), std::string::npos) << forced.out;
    EXPECT_NE(forced.err.find(c.said), std::string::npos) << forced.err;

    // The old adapter stays unusable: the download reports it and never flashes.
    Process download({Cli(), "download", "--simulate=oldjxa", "--count", "1", "--home", dir.string()});
    std::string seen;
    while (const auto line = download.ReadErrorLine(20s)) {
      seen += *line + "\n";
      if (line->find("firmware is too old") != std::string::npos) break;
    }
    download.Signal(SIGINT);
    download.Wait(40s);
    seen += download.Stderr();
    EXPECT_NE(seen.find("firmware is too old"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Flashing went OK"), std::string::npos) << seen;
  }
}

// A download killed at a random moment of its memory read leaves a command log from which
// the records read so far are rebuilt, in order, none doubled.
TEST_F(CliE2E, KilledDownloadRebuildsFromItsCommandLog) {
  const auto series = Series("kvr4");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(0, 2000);
  for (int round = 0; round < 3; ++round) {
    const auto home = dir / std::to_string(round);
    const int ms = delay(random);
    SCOPED_TRACE(ms);
    {
      Process download({Cli(), "download", "--simulate", "--wire-timing", "--home", home.string(), "--out", (home / "data").string()});
      while (const auto line = download.ReadErrorLine(20s)) {
        if (line->starts_with("reading ")) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      download.Signal(SIGKILL);
      download.Wait(10s);
    }
    std::vector<std::filesystem::path> logs;
    for (const auto& e : std::filesystem::directory_iterator(home / "data"))
      if (e.path().filename().string().starts_with("command_")) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    const auto r = RunToEnd({Cli(), "rebuild", logs[0].string(), "--out", (home / "rebuilt").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& [file, lines] : Saved(r.out)) ExpectPrefixOf(series, file);
  }
}

}  // namespace
}  // namespace quern::test
