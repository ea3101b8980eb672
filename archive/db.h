// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database under the archive: one small interface with a SQLite and a PostgreSQL
// back end. Statements are written once with "?" parameters; outside input only ever
// travels as a parameter.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quern::archive {

class EArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TBlob = std::vector<std::uint8_t>;
// NULL, integer, real, text, blob.
using TDbValue = std::variant<std::monostate, std::int64_t, double, std::string, TBlob>;
using TDbRow = std::vector<TDbValue>;

bool IsNull(const TDbValue& v);
std::int64_t AsInt(const TDbValue& v);  // 0 for NULL
double AsReal(const TDbValue& v);
std::string AsText(const TDbValue& v);
const TBlob& AsBlob(const TDbValue& v);

enum class TDialect { SQLite, PostgreSQL };

class TDb {
 public:
  virtual ~TDb() = default;
  virtual TDialect Dialect() const = 0;
  // Runs one statement; its rows, if any.
  virtual std::vector<TDbRow> Query(std::string_view sql, const std::vector<TDbValue>& params = {}) = 0;
  void Exec(std::string_view sql, const std::vector<TDbValue>& params = {}) { Query(sql, params); }

  // One transaction: every write of an import happens between Begin and Commit, so a
  // process killed in between leaves the archive as it was.
  void Begin() { Exec(BeginText()); }
  void Commit() { Exec("COMMIT"); }
  void Rollback() noexcept;

 protected:
  virtual std::string_view BeginText() const { return "BEGIN"; }
};

// Commits when Commit() was called, rolls back otherwise (an exception on the way).
class TTransaction {
 public:
  explicit TTransaction(TDb& db) : db_(db) { db_.Begin(); }
  ~TTransaction() {
    if (!done_) db_.Rollback();
  }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  void Commit() {
    db_.Commit();
    done_ = true;
  }

 private:
  TDb& db_;
  bool done_ = false;
};

// True for a postgresql:// or postgres:// URI.
bool IsPostgresUrl(std::string_view url);
// The URL as it may be shown: a password in it becomes "***".
std::string RedactedUrl(std::string_view url);

// The archive to open: the command line's URL (a path relative to the current folder),
// else the setting (a path relative to home), else <home>/archive.sqlite.
std::string ResolveArchiveUrl(std::string_view commandLine, std::string_view setting, const std::string& home);

// Opens the archive database named by url (a SQLite path or a postgresql:// URI).
// EArchiveError when it cannot be opened.
std::unique_ptr<TDb> OpenDb(const std::string& url);

std::unique_ptr<TDb> OpenSqliteDb(const std::string& path);
std::unique_ptr<TDb> OpenPostgresDb(const std::string& uri);

}  // namespace quern::archive
