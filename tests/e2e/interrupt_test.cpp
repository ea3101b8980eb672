// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads cut short: the logger taken off the platform, the adapter unplugged, the
// session stopped at random moments. What was committed is kept, the command log holds
// every reply received, and the next pass reads the logger completely.
#include <atomic>
#include <random>

#include "tests/e2e/plug_d2xx.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

class InterruptedDownload : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    api = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*sim::FindScenario("kvr4")));
    plug = std::make_shared<PlugD2xx>(api);
    plug->OnCommand = [this](const std::string& cmd) {
      if (cmd == "D") ++reads;
      if (OnCommand) OnCommand(cmd);
    };
  }
  const sim::VirtualLogger& Logger() { return *api->Adapter().Logger(); }

  // The lines are the logger's first measurements, in order, each once.
  void ExpectPrefixOfSeries(const std::vector<std::string>& lines) {
    const auto& series = Logger().Series();
    ASSERT_LE(lines.size(), series.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& t = series[i].time;
      ASSERT_EQ(Fields(lines[i])[1], fmt::format("{:04}.{:02}.{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute))
          << "line " << i;
    }
  }

  // After an interrupted pass, the logger back on a working adapter: a new pass reads
  // all of it.
  void ExpectNextPassReadsEverything() {
    plug->lifted = false;
    plug->unplugged = false;
    OnCommand = nullptr;
    StopRequested = nullptr;
    ASSERT_EQ(RunOn(plug), kSessionOk);
    ASSERT_EQ(saved.size(), 1u);
    const auto lines = Lines(saved[0]);
    EXPECT_EQ(lines.size(), Logger().Series().size());
    ExpectPrefixOfSeries(lines);
    EXPECT_EQ(Logger().Bookmark(), Logger().Memory().EndPointer());
  }

  std::shared_ptr<PlugD2xx> plug;
  std::atomic<int> reads{0};
  std::function<void(const std::string&)> OnCommand;
};

TEST_F(InterruptedDownload, LoggerTakenOffKeepsTheCommittedBlocks) {
  OnCommand = [this](const std::string&) {
    if (reads == 30) plug->lifted = true;
  };
  // The download ended early: what was committed is saved, as a partial file.
  EXPECT_EQ(RunOn(plug), kSessionFailed);
  EXPECT_TRUE(saved.empty());
  ASSERT_EQ(partial.size(), 1u);
  const auto lines = Lines(partial[0]);
  // 30 reads of 64 records, less the date records and the block that was cut.
  EXPECT_GT(lines.size(), 1500u);
  EXPECT_LT(lines.size(), Logger().Series().size());
  ExpectPrefixOfSeries(lines);
  // An incomplete download sets no bookmark.
  EXPECT_EQ(Logger().Bookmark(), 0u);
  ExpectNextPassReadsEverything();
}

TEST_F(InterruptedDownload, AdapterUnpluggedKeepsTheCommittedBlocks) {
  OnCommand = [this](const std::string&) {
    if (reads == 30) plug->unplugged = true;
  };
  // The failed write ends the device thread, which saves what was committed first and
  // records why in Exceptions.txt.
  EXPECT_EQ(RunOn(plug), kSessionFailed);
  EXPECT_TRUE(Saw(tError));
  EXPECT_TRUE(std::filesystem::exists(dir / "Exceptions.txt"));
  const auto files = FilesStarting(dir, "data_");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(partial, files);
  const auto lines = Lines(files[0]);
  EXPECT_GT(lines.size(), 1500u);
  EXPECT_LT(lines.size(), Logger().Series().size());
  ExpectPrefixOfSeries(lines);
  EXPECT_EQ(Logger().Bookmark(), 0u);
  ExpectNextPassReadsEverything();
}

// Whenever the session is stopped, every reply received before is already in the
// command log on disk (only the repeat count of the last poll line may lag), and what was
// committed is saved.
TEST_F(InterruptedDownload, StopAtRandomMomentsKeepsEveryReplyInTheCommandLog) {
  std::mt19937 random(20240301);
  // A whole kvr4 download sends about 120 logger commands.
  std::uniform_int_distribution<int> moment(1, 118);
  for (int round = 0; round < 4; ++round) {
    const int stopAt = moment(random);
    SCOPED_TRACE(stopAt);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    api = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*sim::FindScenario("kvr4")));
    auto fresh = std::make_shared<PlugD2xx>(api);
    fresh->OnCommand = plug->OnCommand;
    plug = fresh;
    std::atomic<int> commands{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> mismatches;
    OnCommand = [&](const std::string&) {
      ++commands;
      const auto file = run->dmd->CommandFile();
      // The first lines wait for the logger's serial, which names the file.
      if (stop || file.empty()) return;
      const auto inMemory = run->dmd->CommandLines();
      const auto onDisk = Lines(file);
      if (onDisk.empty()) return;
      const bool same = onDisk.size() == inMemory.size() &&
                        (inMemory.empty() || std::equal(inMemory.begin(), inMemory.end() - 1, onDisk.begin()));
      if (!same) mismatches.push_back(fmt::format("command {}: {} lines in memory, {} on disk", commands.load(), inMemory.size(), onDisk.size()));
      if (commands >= stopAt) stop = true;
    };
    StopRequested = [&] { return stop.load(); };
    RunOn(plug, 0);
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
    // What was saved is announced, as the command line prints it; only a download that
    // reached the end before the stop is whole.
    const auto files = FilesStarting(dir, "data_");
    EXPECT_EQ(run->announced, files);
    for (const auto& f : saved) EXPECT_EQ(Lines(f).size(), Logger().Series().size());
    for (const auto& f : partial) EXPECT_LT(Lines(f).size(), Logger().Series().size());
    for (const auto& f : files) ExpectPrefixOfSeries(Lines(f));
  }
}

}  // namespace
}  // namespace quern::test
