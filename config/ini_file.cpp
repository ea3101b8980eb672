// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ini_file.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "model/decimal.h"

namespace fs = std::filesystem;

namespace quern::config {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The section name of a "[name]" line, if it is one.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// The key of a "key=value" line; comments (";") and lines without "=" have none.
std::optional<std::string_view> KeyName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

// The value as the profile functions return it: trimmed, one pair of enclosing quotes
// removed.
std::string_view ValueOf(std::string_view line) {
  std::string_view v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

// A line break inside a value would start a new line of the file (and could inject a
// key or section), so it is stored as a blank.
std::string OneLine(std::string_view value) {
  std::string s(value);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TIniFile TIniFile::FromBytes(std::string_view bytes) {
  TIniFile ini;
  // A UTF-8 byte-order mark an editor put first would hide the first section.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ini.lines_.emplace_back(line);
    pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
  }
  return ini;
}

TIniFile TIniFile::FromFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    throw std::system_error(std::make_error_code(std::errc::permission_denied),
                            "cannot read " + path.string());
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(std::make_error_code(std::errc::io_error), "cannot read " + path.string());
  return FromBytes(bytes);
}

std::string TIniFile::ToBytes() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

void TIniFile::SaveToFile(const fs::path& path) const {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::system_error(ec, "cannot create " + dir.string());

  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) ThrowErrno("cannot create a temporary file in " + dir.string());
  auto fail = [&](const std::string& what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    errno = err;
    ThrowErrno(what);
  };

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) fail("cannot set the mode of " + tmpl);

  const std::string bytes = ToBytes();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + tmpl);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) fail("cannot write " + tmpl);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    errno = err;
    ThrowErrno("cannot write " + tmpl);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    errno = err;
    ThrowErrno("cannot replace " + path.string());
  }
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::optional<TIniFile::Range> TIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i]);
    if (!name || !SameName(*name, Trim(section))) continue;
    size_t end = i + 1;
    while (end < lines_.size() && !SectionName(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> TIniFile::FindKey(const Range& r, std::string_view key) const {
  key = Trim(key);
  for (size_t i = r.header + 1; i < r.end; ++i) {
    auto k = KeyName(lines_[i]);
    if (k && SameName(*k, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> TIniFile::RawValue(std::string_view section, std::string_view key) const {
  auto r = FindSection(section);
  if (!r) return std::nullopt;
  auto i = FindKey(*r, key);
  if (!i) return std::nullopt;
  return ValueOf(lines_[*i]);
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section).has_value(); }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return RawValue(section, key).has_value();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = RawValue(section, key);
  return std::string(v ? *v : def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  auto v = RawValue(section, key);
  if (!v) return def;
  return ParseIniInteger(*v).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  auto v = RawValue(section, key);
  if (!v) return def;
  return ParseIniFloat(*v).value_or(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string text = OneLine(value);
  auto r = FindSection(section);
  if (!r) {
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(std::string(Trim(key)) + "=" + text);
    return;
  }
  if (auto i = FindKey(*r, key)) {
    std::string& line = lines_[*i];
    line = std::string(Trim(line.substr(0, line.find('=')))) + "=" + text;
    return;
  }
  // After the last non-blank line, so blank lines before the next section stay there.
  size_t at = r->end;
  while (at > r->header + 1 && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(Trim(key)) + "=" + text);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FormatIniFloat(value));
}

void TIniFile::EraseSection(std::string_view section) {
  while (auto r = FindSection(section))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(r->end));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  auto r = FindSection(section);
  if (!r) return;
  if (auto i = FindKey(*r, key)) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  auto r = FindSection(section);
  if (!r) return keys;
  for (size_t i = r->header + 1; i < r->end; ++i) {
    auto k = KeyName(lines_[i]);
    if (!k) continue;
    bool seen = false;
    for (const auto& s : keys) seen = seen || SameName(s, *k);
    if (!seen) keys.emplace_back(*k);
  }
  return keys;
}

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) return std::nullopt;
  return v;
}

std::optional<double> ParseIniFloat(std::string_view text) {
  double v = 0;
  const char sep = text.find(',') != std::string_view::npos ? ',' : '.';
  if (!TryStrToFloat(text, v, sep) || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string FormatIniFloat(double value) { return fmt::format("{}", value); }

}  // namespace quern::config
