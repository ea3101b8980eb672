// SPDX-License-Identifier: GPL-3.0-or-later
// What quern-cli tells its user and its scripts: every file written, exit codes that say
// how a download ended, sentences instead of state names, paths from the current folder,
// and clear refusals of profiles and files it cannot use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/ranges.h>

#include "tests/e2e/cli.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using namespace std::chrono_literals;

using CliOutput = TempDirTest;

std::size_t Occurrences(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// A download with a flash read fault writes data files on the way, which are partial;
// each file it writes is announced with its true line count.
TEST_F(CliOutput, DownloadAnnouncesEveryFileItWrites) {
  const auto r = RunToEnd({Cli(), "download", "--simulate=zero", "--count", "1", "--home", dir.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto files = SavedLines(r.out);
  std::set<std::string> announced;
  std::vector<SavedLine> data;
  for (const SavedLine& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_TRUE(announced.insert(f.path).second) << "announced twice";
    EXPECT_EQ(Lines(f.path).size(), f.lines);
    if (std::filesystem::path(f.path).filename().string().starts_with("data_")) data.push_back(f);
    else EXPECT_FALSE(f.partial);
  }
  // Every file in the save folder, and nothing else.
  std::set<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(dir / "data")) written.insert(e.path().string());
  EXPECT_EQ(announced, written);
  EXPECT_TRUE(written.contains((dir / "data" / "logsave.csv").string()));
  EXPECT_EQ(FilesStarting(dir / "data", "command_").size(), 1u);
  EXPECT_EQ(FilesStarting(dir / "data", "diagnostic_").size(), 1u);
  ASSERT_GE(data.size(), 2u);
  EXPECT_FALSE(data.back().partial);
  for (std::size_t i = 0; i + 1 < data.size(); ++i) EXPECT_TRUE(data[i].partial) << data[i].path;
}

// Exit codes: 0 for a complete read, 130 for Ctrl-C (after saving; a download it cut is
// partial), 4 when the files cannot be written, 2 for a number out of range.
TEST_F(CliOutput, ExitCodeTellsHowTheDownloadEnded) {
  std::filesystem::create_directories(dir / "home");
  WriteText(dir / "a_file", "x");
  const std::string home = dir.string() + "/home";
  // A file mask without a counter whose one name is taken.
  WriteText(dir / "mask.ini", "[OPTIONS]\r\nFileMask=%TYP%_%SERIAL%\r\n");
  std::filesystem::create_directories(dir / "taken");
  WriteText(dir / "taken" / "data_94012345.csv", "an earlier download\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* interruptAfter;  // a line on stderr after which Ctrl-C is pressed
    int code;
    int dataFiles;  // announced; -1: not checked
    bool partial;
    const char* error;  // a text on stderr
  };
  const Case cases[] = {
      {"complete", {"--simulate", "--count", "1"}, nullptr, 0, 1, false, ""},
      {"Ctrl-C while reading", {"--simulate", "--wire-timing"}, "reading ", 130, 1, true, ""},
      {"Ctrl-C while waiting", {"--simulate=empty"}, "waiting for a logger on the adapter", 130, 0, false, ""},
      {"save folder is a file", {"--simulate", "--out", (dir / "a_file").string()}, nullptr, 4, 0, false, "a_file"},
      {"file name taken",
       {"--simulate", "--count", "1", "--ini", (dir / "mask.ini").string(), "--out", (dir / "taken").string()}, nullptr,
       4, 0, false, "error: No free file name: the file mask \"%TYP%_%SERIAL%\" gives only names that exist"},
      {"count out of range", {"--simulate", "--count", "99999999999999999999"}, nullptr, 2, 0, false, "--count"},
      {"count not a number", {"--simulate", "--count", "x"}, nullptr, 2, 0, false, "--count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{Cli(), "download", "--home", home};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process p(argv);
    ASSERT_TRUE(p.Started());
    if (c.interruptAfter) {
      while (const auto line = p.ReadErrorLine(20s))
        if (line->starts_with(c.interruptAfter)) break;
      std::this_thread::sleep_for(1s);  // a read has committed blocks by then
      p.Signal(SIGINT);
    }
    EXPECT_EQ(p.Wait(60s), c.code) << p.Stderr();
    const auto data = SavedDataFiles(p.Stdout());
    if (c.dataFiles >= 0) {
      EXPECT_EQ(static_cast<int>(data.size()), c.dataFiles) << p.Stdout();
    }
    for (const SavedLine& f : data) EXPECT_EQ(f.partial, c.partial) << f.path;
    EXPECT_NE(p.Stderr().find(c.error), std::string::npos) << p.Stderr();
    EXPECT_EQ(p.Stderr().find("stoi"), std::string::npos);
  }
}

// State changes are short sentences, each said once (the waiting is repeated every poll);
// the state names only with --verbose; settings problems of quern.ini on stderr.
TEST_F(CliOutput, MessagesAreSentencesSaidOnce) {
  WriteText(dir / "quern.ini", "[OPTIONS]\r\nFA=abc\r\n");
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    // Two loggers asked for, one on the adapter: it waits for another.
    std::vector<std::string> argv{Cli(), "download", "--simulate", "--count", "2", "--home", dir.string()};
    if (verbose) argv.push_back("--verbose");
    Process p(argv);
    std::string err;  // all of stderr
    while (const auto line = p.ReadErrorLine(20s)) {
      err += *line + "\n";
      if (*line == "waiting for another logger") break;
    }
    std::this_thread::sleep_for(2s);  // several polls of the same logger
    p.Signal(SIGINT);
    EXPECT_EQ(p.Wait(60s), 130);
    err += p.Stderr();
    const std::vector<std::string> sentences = {
        "adapter 00-000012345678*73 HW $D1 FW $25\n", "logger 94012345 KVR4 firmware 1.40\n", "clock set\n",
        "press Ctrl-C to stop reading\n", "reading 46 632 bytes\n", "read to the end of the memory\n"};
    for (const std::string& s : sentences) EXPECT_EQ(Occurrences(err, s), 1u) << s << err;
    EXPECT_EQ(Occurrences(err, "waiting for another logger\n"), 1u) << err;
    EXPECT_NE(err.find("OPTIONS/FA: \"abc\" is not a number"), std::string::npos) << err;
    if (verbose) {
      EXPECT_GE(Occurrences(err, "tReadSameDevice\n"), 2u) << err;
    } else {
      EXPECT_EQ(err.find("tHead"), std::string::npos) << err;
      EXPECT_EQ(err.find("Esc"), std::string::npos) << err;
    }
  }
}

TEST_F(CliOutput, SimulationEndsWhenEachLoggerWasRead) {
  const auto r = RunToEnd({Cli(), "download", "--simulate=two", "--home", dir.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SavedDataFiles(r.out).size(), 2u) << r.out;
}

// Paths on the command line are taken from the current folder, those of quern.ini from
// the home folder.
TEST_F(CliOutput, RelativePathsAreTakenFromTheCurrentFolder) {
  std::filesystem::create_directories(dir / "work");
  WriteText(dir / "home" / "quern.ini", "[OPTIONS]\r\nSAVEFOLDER=kept\r\n");
  struct Case {
    std::vector<std::string> options;
    std::filesystem::path folder;
  };
  const Case cases[] = {{{"--out", "here"}, dir / "work" / "here"}, {{}, dir / "home" / "kept"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    std::vector<std::string> argv{Cli(), "download", "--simulate", "--count", "1", "--home", "../home"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const auto r = RunToEnd(argv, 60s, {}, (dir / "work").string());
    ASSERT_EQ(r.code, 0) << r.err;
    const auto data = SavedDataFiles(r.out);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(std::filesystem::path(data[0].path).parent_path(), c.folder);
  }
}

// Soil profiles are found by name without their quotes and in any case, or by id; an
// unknown one and a file without profiles are refused with exit 1 and a reason.
TEST_F(CliOutput, CalibrationProfilesAreFoundOrRefusedClearly) {
  WriteText(dir / "data_94000017_x.csv",
            "0;2024.03.13 00:00;0;1;1;1;1000;202;0;\r\n1;2024.03.13 00:15;0;2;2;2;2000;202;0;\r\n");
  WriteText(dir / "empty.txt", "id;name;par_a;par_b;par_c;dens_q;perc_clay;perc_silt;perc_salt;zero\r\n");
  const std::string file = (dir / "data_94000017_x.csv").string();
  const std::string empty = (dir / "empty.txt").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  const Case cases[] = {
      {{"convert", file, "--calibrate", "Sand"}, 0, "calibrating with 'Sand'"},
      {{"convert", file, "--calibrate", "sandy loam a"}, 0, "calibrating with 'Sandy loam A'"},
      {{"convert", file, "--calibrate", "9"}, 0, "calibrating with 'Sand'"},
      {{"convert", file, "--calibrate", "42"}, 1, "idx: 42 not found"},
      {{"convert", file, "--calibrate", "Peat"}, 1, "no soil profile named 'Peat'"},
      {{"convert", file, "--calibrate", "Sand", "--profiles", empty}, 1, "empty.txt: no soil profile in the file"},
      {{"profiles", "--file", empty}, 1, "empty.txt: no soil profile in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    std::vector<std::string> argv{Cli()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--home", dir.string()});
    const auto r = RunToEnd(argv);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// What the download says about where it starts is what it does: a date before the first
// record reads the whole memory, and a bookmark at the end leaves nothing to read.
TEST_F(CliOutput, StartOfTheReadIsSaidAsItIs) {
  Process simulator({Cli(), "simulate", "--pty"});
  ASSERT_TRUE(simulator.Started());
  const auto first = simulator.ReadLine(10s);
  ASSERT_TRUE(first && first->starts_with("pty ")) << first.value_or("(nothing)");
  const std::string pty = first->substr(4);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string said;     // on stderr
    std::string notSaid;  // nowhere on stderr
  };
  const Case cases[] = {
      // Each download sets the bookmark at the end of the memory.
      {"a bookmark at the start", {"--bookmark"}, "reading 46 632 bytes\n", "Nothing new"},
      {"a bookmark at the end", {"--bookmark"}, "Nothing new since the bookmark\n", "\nreading "},
      {"a date before the first record", {"--from", "2024-02-01"},
       "No record of 2024.02.01 was found: the whole memory is read\n", "Found date"},
      {"a date inside the memory", {"--from", "2024-03-10"}, "Found date 2024.03.10 beginning on Address=", "No record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{Cli(), "download", "--port", pty, "--count", "1", "--home", dir.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunToEnd(argv);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.notSaid), std::string::npos) << r.err;
  }
  simulator.Signal(SIGTERM);
  EXPECT_EQ(simulator.Wait(10s), 0);
}

// Output that cannot be written fails every command, with the reason on stderr.
TEST_F(CliOutput, OutputThatCannotBeWrittenFails) {
  WriteText(dir / "data_94000017_x.csv",
            "0;2024.03.13 00:00;0;1;1;1;1000;202;0;\r\n1;2024.03.13 00:15;0;2;2;2;2000;202;0;\r\n");
  const std::string file = (dir / "data_94000017_x.csv").string();
  const std::vector<std::vector<std::string>> commands = {
      {"--version"},
      {"--help"},
      {"simulate", "--list"},
      {"simulate", "--pty"},
      {"profiles"},
      {"summary", file},
      {"download", "--simulate", "--count", "1"},
      {"live", "--simulate"},
      {"setup", "--simulate", "--count", "1"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", Cli()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (args.front() != "--version" && args.front() != "--help") argv.insert(argv.end(), {"--home", dir.string()});
    const auto r = RunToEnd(argv);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("the output could not be written: No space left on device"), std::string::npos) << r.err;
  }
}

// A file that cannot be read has no summary line; the other paths are still summarised.
TEST_F(CliOutput, SummaryOfAnUnreadableFileSaysSo) {
  WriteText(dir / "data_94000017_x.csv",
            "0;2024.03.13 00:00;0;1;1;1;1000;202;0;\r\n1;2024.03.13 00:15;0;2;2;2;2000;202;0;\r\n");
  // Root reads any file whatever its mode; the memory file of a process reads for nobody.
  std::filesystem::path unreadable = dir / "data_94000018_y.csv";
  WriteText(unreadable, "0;2024.03.13 00:00;0;1;1;1;1000;202;0;\r\n");
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  if (::geteuid() == 0) unreadable = "/proc/self/mem";
  const auto missing = dir / "data_94000019_z.csv";
  const auto r = RunToEnd({Cli(), "summary", unreadable.string(), missing.string(), (dir / "data_94000017_x.csv").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot read " + unreadable.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Cannot read " + missing.string() + ": no such file or folder"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.rfind("94000017;2;data_94000017_x.csv;", 0), 0u) << r.out;
  EXPECT_EQ(Occurrences(r.out, "\n"), 1u) << r.out;
}

}  // namespace
}  // namespace quern::test
