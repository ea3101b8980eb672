// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two back ends the archive tests run against: a SQLite file in a temporary folder,
// and the PostgreSQL server of pg_server.h, one fresh database per test.
#include <gtest/gtest.h>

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

}  // namespace quern::test
