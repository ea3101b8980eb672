// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL back end over libpq: a team shares one archive on a server.
#include <libpq-fe.h>

#include <charconv>
#include <cstring>

#include "archive/db.h"

namespace quern::archive {

namespace {

// "?" parameters become "$1", "$2", ... (no statement here has a "?" in a literal).
std::string Numbered(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  for (char c : sql) {
    if (c == '?') out += "$" + std::to_string(++n);
    else out += c;
  }
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kBytea = 17,
              kBool = 16;

class TPgDb final : public TDb {
 public:
  explicit TPgDb(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // libpq's message names host and user, never the password.
      std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      PQfinish(conn_);
      conn_ = nullptr;
      throw EArchiveError("cannot open the archive " + RedactedUrl(uri) + ": " + why);
    }
    Exec("SET client_min_messages = warning");
  }
  ~TPgDb() override { PQfinish(conn_); }

  TDialect Dialect() const override { return TDialect::PostgreSQL; }

  std::vector<TDbRow> Query(std::string_view sql, const std::vector<TDbValue>& params) override {
    const std::string text = Numbered(sql);
    std::vector<std::string> values(params.size());
    std::vector<const char*> ptrs(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0), formats(params.size(), 0);
    std::vector<Oid> types(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const TDbValue& v = params[i];
      if (IsNull(v)) continue;
      if (auto b = std::get_if<TBlob>(&v)) {
        values[i].assign(b->begin(), b->end());
        formats[i] = 1;
        lengths[i] = static_cast<int>(b->size());
        types[i] = kBytea;
      } else if (auto n = std::get_if<std::int64_t>(&v)) {
        values[i] = std::to_string(*n);
        types[i] = kInt8;
      } else if (auto d = std::get_if<double>(&v)) {
        char buf[40];
        auto r = std::to_chars(buf, buf + sizeof buf, *d);
        values[i].assign(buf, r.ptr);
        types[i] = kFloat8;
      } else {
        values[i] = std::get<std::string>(v);
      }
      ptrs[i] = values[i].data();
      if (formats[i] == 0) lengths[i] = static_cast<int>(values[i].size());
    }
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), types.data(), ptrs.data(),
                                 lengths.data(), formats.data(), 0);
    const ExecStatusType st = PQresultStatus(res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::string why = PQresultErrorMessage(res);
      if (why.empty()) why = PQerrorMessage(conn_);
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      PQclear(res);
      throw EArchiveError("archive: " + why);
    }
    std::vector<TDbRow> rows;
    const int nrows = PQntuples(res), ncols = PQnfields(res);
    rows.reserve(static_cast<std::size_t>(nrows));
    for (int r = 0; r < nrows; ++r) {
      TDbRow row(static_cast<std::size_t>(ncols));
      for (int c = 0; c < ncols; ++c) {
        if (PQgetisnull(res, r, c)) continue;
        const char* s = PQgetvalue(res, r, c);
        const std::size_t len = static_cast<std::size_t>(PQgetlength(res, r, c));
        TDbValue& out = row[static_cast<std::size_t>(c)];
        switch (PQftype(res, c)) {
          case kInt2:
          case kInt4:
          case kInt8: {
            std::int64_t n = 0;
            std::from_chars(s, s + len, n);
            out = n;
            break;
          }
          case kBool: out = std::int64_t{s[0] == 't'}; break;
          case kFloat4:
          case kFloat8:
          case kNumeric: {
            double d = 0;
            std::from_chars(s, s + len, d);
            out = d;
            break;
          }
          case kBytea: {
            TBlob b;
            if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
              b.reserve((len - 2) / 2);
              for (std::size_t i = 2; i + 1 < len; i += 2)
                b.push_back(static_cast<std::uint8_t>(Hex(s[i]) * 16 + Hex(s[i + 1])));
            }
            out = std::move(b);
            break;
          }
          default: out = std::string(s, len);
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(res);
    return rows;
  }

 private:
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<TDb> OpenPostgresDb(const std::string& uri) { return std::make_unique<TPgDb>(uri); }

}  // namespace quern::archive
