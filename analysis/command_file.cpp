#include "analysis/command_file.h"

#include <cctype>
#include <exception>

#include <fmt/format.h>

#include "model/decimal.h"
#include "store/file_error.h"
#include "store/text_lines.h"

namespace quern {

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string SerialOfPollLine(std::string_view line) {
  const auto p = line.find("#@#=");
  if (p == std::string_view::npos) return {};
  std::string digits;
  for (std::size_t i = p + 4; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
    digits += line[i];
  std::int32_t v = 0;
  if (digits.empty() || !TryStrToInt(digits, v)) return {};
  return digits;
}

TCommandFileLoader::TCommandFileLoader(Tdmd& dmd, TSchrott& parser) : dmd_(dmd), sch_(parser) {}

bool TCommandFileLoader::FlushSerialData(const std::string& serial, TRebuildResult& result) {
  if (dmd_.TsDataCount() == 0 || serial.empty()) return false;
  TSavedFile saved;
  saved.lines = dmd_.TsDataCount();
  saved.path = dmd_.SaveToCSV();
  saved.serial = serial;
  dmd_.TsDataClear();
  listAll_.clear();
  result.saved.push_back(std::move(saved));
  return true;
}

TRebuildResult TCommandFileLoader::LoadCommandFile(const std::filesystem::path& file) {
  TRebuildResult result;
  const std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) throw EFileError("Cannot read " + file.string(), file);
  const std::vector<std::string_view> lines = SplitLines(*bytes);

  sch_.SetOnMereni([this, &result](const TMereni& m) {
    if (m.BlockOper != 0) return;
    dmd_.PridejMereni(m);
    ++result.measurements;
    if (keepList) listAll_.push_back(m);
    if (onMereni) onMereni(m);
  });
  // Each log starts without a date: a date of another log or logger must not reach
  // these records.
  sch_.ResetDate();
  std::int32_t check = 0, addr = 0, idx = 0, count = 0;
  const std::int32_t skippedBefore = sch_.SkippedChunks();
  std::string serial;
  bool packetNext = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (progress && !progress(i, lines.size())) {
      result.cancelled = true;
      break;
    }
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    if (packetNext && line.starts_with("<<")) {
      packetNext = false;
      ++result.replies;
      try {
        sch_.DPacket(line.substr(2), check, addr, idx, count);
      } catch (const std::exception& e) {
        ++result.skippedLines;
        result.errors.push_back(fmt::format("line {}: {}", i + 1, e.what()));
        if (addr < 0) addr = 0;
      }
      continue;
    }
    packetNext = false;
    if (line.find(">> #@#") != std::string_view::npos) {
      const std::string next = SerialOfPollLine(line);
      if (next.empty()) {
        ++result.skippedLines;
        result.errors.push_back(fmt::format("line {}: no serial number", i + 1));
        continue;
      }
      FlushSerialData(serial, result);
      if (next != serial) sch_.ResetDate();
      serial = next;
      dmd_.SetSerial(StrToInt(serial));
      sch_.SetSerial(serial);
      continue;
    }
    if (line.find(">> D") != std::string_view::npos) packetNext = true;
  }
  // Replies before any serial poll are kept too, under the data module's serial.
  FlushSerialData(serial.empty() ? std::to_string(dmd_.Serial()) : serial, result);
  result.skippedChunks = static_cast<std::size_t>(sch_.SkippedChunks() - skippedBefore);
  sch_.SetOnMereni({});
  return result;
}

}  // namespace quern
