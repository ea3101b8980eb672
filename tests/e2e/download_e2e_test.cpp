// SPDX-License-Identifier: GPL-3.0-or-later
// Every simulator scenario downloaded through the reading loop, the receiving side and
// the data store, compared with the measurements written into the simulated memory.
#include <map>
#include <ostream>

#include "sim/firmware_files.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using DownloadE2E = SessionTest;

std::string TimeText(const sim::CivilTime& t, bool varnek) {
  if (varnek) return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute, t.second);
  return fmt::format("{:04}.{:02}.{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

bool MoistureIsCount(sim::SimDevice d) {
  return d == sim::SimDevice::Kvr3 || d == sim::SimDevice::Kvr4 || d == sim::SimDevice::Varnek ||
         d == sim::SimDevice::Kvr97;
}

// The data file of a logger holds its measurements from series[from] on, each once, in
// memory order.
void ExpectFileHoldsSeries(const std::filesystem::path& file, const sim::VirtualLogger& logger,
                           std::size_t from = 0) {
  SCOPED_TRACE(file.string());
  const auto lines = Lines(file);
  const auto& series = logger.Series();
  ASSERT_EQ(lines.size(), series.size() - from);
  const bool varnek = logger.Spec().device == sim::SimDevice::Varnek;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto f = Fields(lines[i]);
    ASSERT_GE(f.size(), 7u) << lines[i];
    ASSERT_EQ(f[1], TimeText(series[from + i].time, varnek)) << "line " << i;
    if (MoistureIsCount(logger.Spec().device)) {
      ASSERT_EQ(f[6], std::to_string(series[from + i].moisture)) << "line " << i;
    }
  }
}

struct Case {
  const char* scenario;
  int loggers;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.scenario; }

class ScenarioDownload : public DownloadE2E, public ::testing::WithParamInterface<Case> {};

TEST_P(ScenarioDownload, EveryMeasurementReachesTheDataFileOnce) {
  const Case c = GetParam();
  if (std::string_view(c.scenario) == "oldfw") sim::WriteDemoFirmware(dir / "fw");
  ASSERT_EQ(Run(c.scenario, c.loggers), kSessionOk);
  EXPECT_TRUE(Saw(tReadOK));
  EXPECT_FALSE(Saw(tSuperBlockError));
  EXPECT_FALSE(Saw(tError));

  std::vector<const sim::VirtualLogger*> loggers;
  for (const auto& l : api->Adapter().Lifted()) loggers.push_back(l.get());
  if (api->Adapter().Logger()) loggers.push_back(api->Adapter().Logger());
  ASSERT_EQ(static_cast<int>(loggers.size()), c.loggers);
  ASSERT_EQ(static_cast<int>(saved.size()), c.loggers);
  // The session hands every record on as it arrives (the CLI counts them for its bar).
  std::size_t lines = 0;
  for (const auto& f : saved) lines += Lines(f).size();
  EXPECT_GE(run->measurements, static_cast<std::int64_t>(lines));
  for (std::size_t i = 0; i < loggers.size(); ++i) {
    EXPECT_NE(saved[i].filename().string().find(loggers[i]->Serial()), std::string::npos) << saved[i];
    ExpectFileHoldsSeries(saved[i], *loggers[i]);
    // A download read to the end sets the bookmark there (the NB-IoT download sets none).
    if (loggers[i]->Spec().device != sim::SimDevice::Kvr97) {
      EXPECT_EQ(loggers[i]->Bookmark(), loggers[i]->Memory().EndPointer());
    }
    // Each logger has its command log.
    EXPECT_EQ(FilesStarting(dir, "command_" + loggers[i]->Serial()).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioDownload,
                         ::testing::Values(Case{"kvr4", 1}, Case{"kvr3", 1}, Case{"varnek", 1}, Case{"thermo", 1},
                                           Case{"dendro", 1}, Case{"nbiot", 1}, Case{"two", 2}, Case{"oldfw", 1},
                                           Case{"faults", 1}, Case{"erased", 1}, Case{"zero", 1}),
                         [](const auto& info) { return std::string(info.param.scenario); });

TEST_F(DownloadE2E, EachLoggerIsReadFromItsOwnStart) {
  // A second logger never starts where the first one's read left off: read from a date
  // in repair mode (which skips the date search), or an NB-IoT logger after a KVR4.
  struct Case {
    const char* name;
    const char* second;  // scenario of the second logger
    bool repairFromDate;
  };
  const Case cases[] = {{"repair mode from a date", "two", true}, {"NB-IoT after a KVR4", "nbiot", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    sim::Scenario s = *sim::FindScenario("two");
    s.loggers[1] = sim::FindScenario(c.second)->loggers.back();
    settings = TThrSettings{};
    settings.RepairMode = c.repairFromDate;
    settings.ReadFromDate = c.repairFromDate;
    settings.ReadDate = EncodeDate(2024, 3, 20);
    api = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(s));
    ASSERT_EQ(RunOn(api, 2), kSessionOk);
    ASSERT_EQ(saved.size(), 2u);
    const auto& lifted = api->Adapter().Lifted();
    ASSERT_EQ(lifted.size(), 1u);
    ExpectFileHoldsSeries(saved[0], *lifted[0]);
    ExpectFileHoldsSeries(saved[1], *api->Adapter().Logger());
    EXPECT_EQ(Lines(saved[1])[0].substr(0, 2), "0;");
  }
}

TEST_F(DownloadE2E, BookmarkDuringTheDayDatesEveryMeasurement) {
  // Date records come only at midnight: a read from a bookmark set during the day reads
  // back to the last one, so its first day is dated too, and sets the bookmark at the end.
  struct Case {
    const char* name;
    const char* scenario;
    bool eMode;
    sim::SlotKind at;  // the kind of record the bookmark points at
  };
  const Case cases[] = {{"raw", "kvr4", false, sim::SlotKind::Measurement},
                        {"decoded", "kvr4", true, sim::SlotKind::Measurement},
                        {"varnek", "varnek", false, sim::SlotKind::Varnek},
                        {"transport faults", "faults", false, sim::SlotKind::Measurement}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    sim::Scenario s = *sim::FindScenario(c.scenario);
    const auto probe = sim::MakeAdapter(s);
    const auto& series = probe->Logger()->Series();
    std::size_t from = series.size() - 150;
    while (series[from].kind != c.at || series[from].time.hour == 0) ++from;
    s.loggers[0].bookmark = series[from].address;
    settings = TThrSettings{};
    settings.ReadFromBookMark = true;
    settings.EMode = c.eMode;
    api = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(s));
    ASSERT_EQ(RunOn(api), kSessionOk);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(partial.empty());
    const sim::VirtualLogger& logger = *api->Adapter().Logger();
    ExpectFileHoldsSeries(saved[0], logger, from);
    EXPECT_EQ(logger.Bookmark(), logger.Memory().EndPointer());
  }
}

TEST_F(DownloadE2E, OldFirmwareIsFlashedBeforeTheRead) {
  sim::WriteDemoFirmware(dir / "fw");
  std::vector<std::string> texts;
  OnBar = [&](const TBar& b) {
    if (b.typ == tLog) texts.push_back(b.msg.str().empty() ? std::string(DevStateName(b.devState)) : b.msg.str());
  };
  ASSERT_EQ(Run("oldfw"), kSessionOk);
  EXPECT_EQ(api->Adapter().Logger()->Version(), sim::kCurrentLoggerFirmware);
  // The flash came before the memory was read, and the logger was identified anew.
  const auto flashed = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Flash ("); });
  const auto read = std::find(texts.begin(), texts.end(), "tStartReadData");
  ASSERT_NE(flashed, texts.end());
  EXPECT_LT(flashed, read);
  EXPECT_NE(std::find(flashed, read, "tSerial"), read);
}

TEST_F(DownloadE2E, FaultsGiveTheSameLinesAsTheCleanMemory) {
  const auto withoutIndex = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(l.substr(l.find(';')));
    return out;
  };
  ASSERT_EQ(Run("kvr4"), kSessionOk);
  ASSERT_EQ(saved.size(), 1u);
  const auto clean = withoutIndex(Lines(saved[0]));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(Run("faults"), kSessionOk);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_GT(api->Adapter().FaultsInjected(), 0);
  EXPECT_EQ(withoutIndex(Lines(saved[0])), clean);
}

TEST_F(DownloadE2E, RawAndDecodedReadsGiveTheSameLines) {
  // "D" replies carry the zone byte of the date records, "E" replies the zone of the
  // decoded date record: both are the logger's +1 h, 4 quarter hours. A Varnek record
  // carries no temperatures in either form (-100), also where it closes a "D" reply, and
  // its line keeps its seconds; a Thermochron has the moisture placeholder in both.
  struct Case {
    const char* scenario;
    std::size_t lines;
  };
  const Case cases[] = {{"kvr4", 5760}, {"varnek", 4032}, {"thermo", 0}, {"dendro", 0}, {"kvr3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    std::vector<std::string> byMode[2];
    for (const bool eMode : {false, true}) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      settings.EMode = eMode;
      ASSERT_EQ(Run(c.scenario), kSessionOk);
      ASSERT_EQ(saved.size(), 1u);
      byMode[eMode] = Lines(saved[0]);
      const auto& series = api->Adapter().Logger()->Series();
      ASSERT_EQ(byMode[eMode].size(), series.size());
      for (std::size_t i = 0; i < series.size(); ++i) {
        if (series[i].kind == sim::SlotKind::Varnek) {
          ASSERT_EQ(Fields(byMode[eMode][i])[3], "-100") << byMode[eMode][i];
        }
      }
    }
    if (c.lines > 0) {
      ASSERT_EQ(byMode[0].size(), c.lines);
    }
    EXPECT_EQ(Fields(byMode[0][0])[2], "4");
    EXPECT_EQ(byMode[1], byMode[0]);
  }
}

TEST_F(DownloadE2E, ZeroRecordIsLoggedAndTheDataReadBeforeItIsSavedAtOnce) {
  ASSERT_EQ(Run("zero"), kSessionOk);
  EXPECT_TRUE(Saw(tSStFastError));
  EXPECT_FALSE(Saw(tSSTError));
  const auto binary = Dmd().BinaryLines();
  ASSERT_EQ(binary.size(), 2u);
  EXPECT_NE(binary[0].find("<-@E=$000000 ERRROR"), std::string::npos) << binary[0];
  EXPECT_NE(binary[1].find("<-SST FAST ERRROR"), std::string::npos) << binary[1];
  // The files written at the fault hold what was committed up to it, a prefix of the
  // final file, and are announced as partial.
  ASSERT_EQ(saved.size(), 1u);
  const auto final = Lines(saved[0]);
  const auto files = FilesStarting(dir, "data_");
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(partial.size(), files.size() - 1);
  for (const auto& f : files) {
    if (f == saved[0]) continue;
    const auto early = Lines(f);
    EXPECT_GT(early.size(), 2000u);
    EXPECT_LT(early.size(), final.size());
    EXPECT_TRUE(std::equal(early.begin(), early.end(), final.begin())) << f;
  }
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

// With reading switched off a logger is handled once (clock, mode, LED), then the loop
// waits for another serial, as after a download, and the logger counts as done.
TEST_F(DownloadE2E, LoggerNotReadIsHandledOnceAndCounts) {
  settings.ReadDevice = false;
  const auto start = std::chrono::steady_clock::now();
  StopRequested = [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(6); };
  EXPECT_EQ(Run("kvr4", 0), kSessionOk);
  EXPECT_EQ(std::count(states.begin(), states.end(), tSetTimeOK), 1);
  EXPECT_TRUE(Saw(tReadSameDevice));
  EXPECT_FALSE(Saw(tStartReadData));
  EXPECT_EQ(run->session->Loggers(), 1);
  EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace quern::test
