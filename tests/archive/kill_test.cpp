// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed (kill -9) at any moment of an import leaves the archive as before or
// after the file; the status and a re-import then give what one clean import gives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "archive/status.h"
#include "tests/archive/fixture.h"

namespace quern::archive {
namespace {

constexpr int kFullMemory = 524287;

class ArchiveKillTest : public ::testing::TestWithParam<std::string> {};

// What an archive holds, compared whole.
struct Snapshot {
  std::vector<TRecord> series;
  std::string status;
  std::size_t files = 0;
};
Snapshot Take(const std::string& url, const std::string& serial) {
  TArchive a = TArchive::Open(url);
  Snapshot s;
  s.series = a.Series(serial);
  if (auto l = a.Logger(serial)) {
    s.status = StatusLine(*l, *l->lastDownload);
    s.files = static_cast<std::size_t>(l->files);
  }
  return s;
}
bool Same(const std::vector<TRecord>& a, const std::vector<TRecord>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const TRecord& x, const TRecord& y) {
           // File ids may differ: a killed PostgreSQL transaction still used up its id.
           return x.time == y.time && x.SameValues(y);
         });
}

TEST_P(ArchiveKillTest, KilledImportLeavesBeforeOrAfter) {
  QUERN_NEED_BACKEND(GetParam());
  test::TempDir dir;
  const std::string serial = "94000042";
  // The last download's first half is already archived, as after an earlier download.
  const auto half = test::WriteDataFile(dir.path(), serial, "half", 0, kFullMemory / 2);
  const auto full = test::WriteDataFile(dir.path(), serial, "full", 0, kFullMemory - 1);
  config::TIniSettings ini;

  const std::string cleanUrl = test::ArchiveUrlFor(GetParam(), dir.path() / "clean");
  std::filesystem::create_directories(dir.path() / "clean");
  auto clean = std::chrono::steady_clock::duration{};
  {
    TArchive a = TArchive::Open(cleanUrl);
    ASSERT_EQ(ImportFile(a, half, ini, dir.path()).error, "");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ImportFile(a, full, ini, dir.path()).error, "");
    clean = std::chrono::steady_clock::now() - start;
  }
  const Snapshot want = Take(cleanUrl, serial);
  ASSERT_EQ(want.series.size(), static_cast<std::size_t>(kFullMemory));

  const std::string url = test::ArchiveUrlFor(GetParam(), dir.path());
  {
    TArchive a = TArchive::Open(url);
    ASSERT_EQ(ImportFile(a, half, ini, dir.path()).error, "");
  }
  const Snapshot before = Take(url, serial);
  std::mt19937 random(20240301);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(clean).count();
  for (int round = 0; round < 6; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        TArchive a = TArchive::Open(url);
        ImportFile(a, full, ini, dir.path());
      } catch (...) {
      }
      ::_exit(0);
    }
    const auto delay = std::uniform_int_distribution<long>(0, span)(random);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const Snapshot now = Take(url, serial);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    const bool isBefore = Same(now.series, before.series) && now.files == before.files && now.status == before.status;
    const bool isAfter = now.series.size() == want.series.size() && now.files == want.files;
    EXPECT_TRUE(isBefore || isAfter) << now.series.size() << " records, " << now.files << " files";
    if (isAfter) break;
  }
  // The import again: done once, whatever the kills left.
  {
    TArchive a = TArchive::Open(url);
    const TPathImport imp = ImportFile(a, full, ini, dir.path());
    ASSERT_EQ(imp.error, "");
  }
  const Snapshot got = Take(url, serial);
  EXPECT_TRUE(Same(got.series, want.series));
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.files, want.files);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveKillTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace quern::archive
