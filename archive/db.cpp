// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/db.h"

#include <filesystem>

namespace quern::archive {

bool IsNull(const TDbValue& v) { return std::holds_alternative<std::monostate>(v); }

std::int64_t AsInt(const TDbValue& v) {
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stoll(*s);
  return 0;
}

double AsReal(const TDbValue& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stod(*s);
  return 0;
}

std::string AsText(const TDbValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

const TBlob& AsBlob(const TDbValue& v) {
  static const TBlob empty;
  if (auto b = std::get_if<TBlob>(&v)) return *b;
  return empty;
}

void TDb::Rollback() noexcept {
  try {
    Exec("ROLLBACK");
  } catch (...) {
    // The connection is gone: the server or the journal drops the transaction.
  }
}

bool IsPostgresUrl(std::string_view url) {
  return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::string RedactedUrl(std::string_view url) {
  std::string out(url);
  if (!IsPostgresUrl(url)) return out;
  // postgresql://user:password@host/...
  const auto scheme = out.find("://") + 3;
  const auto at = out.find('@', scheme);
  if (at != std::string::npos) {
    const auto colon = out.find(':', scheme);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  // ...?password=secret&...
  for (std::size_t p = out.find("password=", scheme); p != std::string::npos; p = out.find("password=", p + 1)) {
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    const auto start = p + 9;
    const auto end = out.find('&', start);
    out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
  }
  return out;
}

std::string ResolveArchiveUrl(std::string_view commandLine, std::string_view setting, const std::string& home) {
  if (!commandLine.empty()) {
    if (IsPostgresUrl(commandLine)) return std::string(commandLine);
    return std::filesystem::absolute(std::filesystem::path(commandLine)).string();
  }
  if (!setting.empty()) {
    if (IsPostgresUrl(setting)) return std::string(setting);
    const std::filesystem::path p(setting);
    return (p.is_absolute() ? p : std::filesystem::path(home) / p).string();
  }
  return (std::filesystem::path(home) / "archive.sqlite").string();
}

std::unique_ptr<TDb> OpenDb(const std::string& url) {
  if (IsPostgresUrl(url)) return OpenPostgresDb(url);
  std::string path = url;
  if (path.starts_with("sqlite://")) path = path.substr(9);
  return OpenSqliteDb(path);
}

}  // namespace quern::archive
