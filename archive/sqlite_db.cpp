// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite back end: one file, write-ahead log, one writer at a time.
#include <sqlite3.h>

#include <map>

#include "archive/db.h"

namespace quern::archive {

namespace {

class TSqliteDb final : public TDb {
 public:
  explicit TSqliteDb(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw EArchiveError("cannot open the archive " + path + ": " + why);
    }
    // A second writer waits for the first instead of failing at once.
    sqlite3_busy_timeout(db_, 30000);
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL keeps every committed transaction whole across a killed
    // process; only a power cut may lose the last one.
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
  }
  ~TSqliteDb() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  TDialect Dialect() const override { return TDialect::SQLite; }

  std::vector<TDbRow> Query(std::string_view sql, const std::vector<TDbValue>& params) override {
    sqlite3_stmt* st = Prepare(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (std::size_t i = 0; i < params.size(); ++i) Bind(st, static_cast<int>(i + 1), params[i]);
    std::vector<TDbRow> rows;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        std::string why = sqlite3_errmsg(db_);
        sqlite3_reset(st);
        throw EArchiveError("archive: " + why);
      }
      const int n = sqlite3_column_count(st);
      TDbRow row(static_cast<std::size_t>(n));
      for (int c = 0; c < n; ++c) row[static_cast<std::size_t>(c)] = Column(st, c);
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

 protected:
  // The write lock is taken at the start, so two imports never interleave.
  std::string_view BeginText() const override { return "BEGIN IMMEDIATE"; }

 private:
  sqlite3_stmt* Prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      throw EArchiveError("archive: " + std::string(sqlite3_errmsg(db_)));
    cache_.emplace(std::string(sql), st);
    return st;
  }

  static void Bind(sqlite3_stmt* st, int i, const TDbValue& v) {
    if (auto n = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(st, i, *n);
    else if (auto d = std::get_if<double>(&v)) sqlite3_bind_double(st, i, *d);
    else if (auto s = std::get_if<std::string>(&v))
      sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (auto b = std::get_if<TBlob>(&v))
      sqlite3_bind_blob(st, i, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, i);
  }

  static TDbValue Column(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(st, c)};
      case SQLITE_FLOAT: return sqlite3_column_double(st, c);
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
        return TBlob(p, p + sqlite3_column_bytes(st, c));
      }
      default: return std::monostate{};
    }
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

}  // namespace

std::unique_ptr<TDb> OpenSqliteDb(const std::string& path) { return std::make_unique<TSqliteDb>(path); }

}  // namespace quern::archive
