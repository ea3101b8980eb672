// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two back ends the archive tests run against: a SQLite file in a temporary folder,
// and the PostgreSQL server of pg_server.h, one fresh database per test.
#include <gtest/gtest.h>

#include <memory>

#include "archive/archive.h"
#include "tests/archive/pg_server.h"

namespace quern::test {

// The back end a test runs on: an archive URL of its own.
inline std::string ArchiveUrlFor(const std::string& backend, const std::filesystem::path& folder) {
  if (backend == "sqlite") return (folder / "archive.sqlite").string();
  std::string why;
  PostgresServer* server = PostgresServer::Get(why);
  return server ? server->NewDatabase() : std::string();
}

// Skips a PostgreSQL test with the reason when the server cannot run here.
#define QUERN_NEED_BACKEND(backend)                                           \
  do {                                                                        \
    if ((backend) == "postgresql") {                                          \
      std::string why;                                                        \
      if (!::quern::test::PostgresServer::Get(why)) GTEST_SKIP() << why;      \
    }                                                                         \
  } while (0)

// A test on the back end its parameter names, with an empty archive of its own.
class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QUERN_NEED_BACKEND(GetParam());
    url_ = ArchiveUrlFor(GetParam(), dir_.path());
    ASSERT_FALSE(url_.empty());
    archive_ = std::make_unique<archive::TArchive>(archive::TArchive::Open(url_));
  }

  TempDir dir_;
  std::string url_;
  std::unique_ptr<archive::TArchive> archive_;
};

}  // namespace quern::test
