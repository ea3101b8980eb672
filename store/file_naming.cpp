// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/file_naming.h"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

namespace quern {

namespace {

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
}

void ReplaceFirst(std::string& text, std::string_view what, std::string_view with) {
  if (std::size_t pos = text.find(what); pos != std::string::npos) text.replace(pos, what.size(), with);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

bool IsFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

TLocalStamp LocalStampNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::filesystem::path ChooseFolder(const std::filesystem::path& saveFolder,
                                   const std::filesystem::path& logFolder, std::string_view kind) {
  std::error_code ec;
  if (!logFolder.empty() && std::filesystem::is_directory(logFolder, ec) &&
      kind.find("data") == std::string_view::npos)
    return logFolder;
  return saveFolder;
}

std::string ApplyFileMask(std::string_view mask, std::string_view kind, std::string_view serialName,
                          int counter, const TLocalStamp& now) {
  std::string name(mask);
  ReplaceAll(name, "%TYP%", kind);
  ReplaceAll(name, "%DATE%", fmt::format("{:04}_{:02}_{:02}", now.year, now.month, now.day));
  ReplaceFirst(name, "%TIME%", fmt::format("{:02}{:02}{:02}", now.hour, now.minute, now.second));
  ReplaceFirst(name, "%SERIAL%", Trim(serialName) == "0" ? std::string_view{} : serialName);
  ReplaceFirst(name, "%ID%", std::to_string(counter));
  if (name.size() < 2) name = fmt::format("{}_{}_{}", kind, serialName, counter);
  return name;
}

std::optional<std::filesystem::path> FindFreeFileName(const std::filesystem::path& folder,
                                                      std::string_view mask, std::string_view kind,
                                                      std::string_view serialName,
                                                      const TLocalStamp& now, int maxTries) {
  std::string previous;
  for (int i = 0; i < maxTries; ++i) {
    std::string name = ApplyFileMask(mask, kind, serialName, i, now);
    if (i > 0 && name == previous) return std::nullopt;  // the counter does not reach the name
    std::filesystem::path candidate = folder / (name + ".csv");
    if (!IsFile(candidate)) return candidate;
    previous = std::move(name);
  }
  return std::nullopt;
}

}  // namespace quern
