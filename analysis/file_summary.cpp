// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/file_summary.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <span>
#include <system_error>

#include "analysis/date_format.h"
#include "analysis/viewer_line.h"
#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "model/format_datetime.h"
#include "model/mereni.h"
#include "store/file_error.h"
#include "store/partial_downloads.h"
#include "store/text_lines.h"

namespace quern {

namespace {

TDateTime ParseOrZero(std::string_view text, const TFormatSettings& fs) {
  TDateTime dt = 0;
  if (!TryStrToDateTime(text, dt, fs) || dt < MinDateTime || dt > MaxDateTime) return 0;
  return dt;
}

TDateTime LocalWriteTime(const std::filesystem::path& file) {
  std::error_code ec;
  const auto ft = std::filesystem::last_write_time(file, ec);
  if (ec) return 0;
  // file_clock and system_clock differ by a fixed offset; take it from "now" of both.
  const auto sys = std::chrono::system_clock::now() + (ft - std::filesystem::file_time_type::clock::now());
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  return UtcToLocal(UnixToDateTime(secs));
}

int Compare(TDateTime a, TDateTime b) { return a < b ? -1 : 1; }

std::int64_t SerialNumber(const std::string& s) {
  std::int32_t v = 0;
  return TryStrToInt(s, v) ? v : 0;
}

}  // namespace

namespace {

// What a summary needs of a file's lines: the date samples (every 96th line), the last
// line with a character (from line 1 on; line 1 when all are empty) and the count.
struct TSummaryLines {
  std::vector<std::string> samples;  // of the lines that are not blank
  std::string last;
  bool lastSet = false;
  std::size_t count = 0;
  std::size_t filled = 0;  // lines that are not blank

  // The last line is copied once a batch, not line by line.
  void Add(std::span<const std::string_view> lines) {
    const std::string_view* lastOfBatch = nullptr;
    for (const std::string_view& line : lines) {
      if (!IsBlankLine(line) && filled++ % kDateSampleStep == 0) samples.emplace_back(line);
      if (count == 1 || (count > 1 && !line.empty())) lastOfBatch = &line;
      ++count;
    }
    if (lastOfBatch != nullptr) {
      last.assign(*lastOfBatch);
      lastSet = true;
    }
  }
};

TFileSummary Summarise(const TSummaryLines& in, const TFormatSettings& fallback) {
  TFileSummary out;
  out.format = fallback;
  out.lines = in.count;
  if (!in.samples.empty()) out.firstLine = in.samples[0];
  if (in.count < 2 || in.samples.empty()) return out;
  const std::string_view line0 = in.samples[0];
  const std::vector<std::string_view> f0 = SplitFields(line0, DetectFieldSeparator(line0));
  if (f0.size() < 2) return out;
  TFormatSettings fs = fallback;
  const std::vector<std::string_view> samples(in.samples.begin(), in.samples.end());
  out.formatDetected = DetectDateFormatSamples(samples, in.filled, fs);
  if (!out.formatDetected) GuessDateFormat(f0[1], fs);
  out.format = fs;
  out.node.dataFrom = ParseOrZero(f0[1], fs);
  const std::vector<std::string_view> fl = SplitFields(in.last, DetectFieldSeparator(in.last));
  if (fl.size() >= 2) {
    out.node.dataTo = ParseOrZero(fl[1], fs);
    TMereni m;
    ParseViewerLine(line0, fs, m);
    out.node.devId = m.mvs < 201 ? static_cast<std::uint8_t>(1) : static_cast<std::uint8_t>((m.mvs - 200) & 0xFF);
    out.node.count = static_cast<std::int32_t>(in.count);
  }
  return out;
}

}  // namespace

TFileSummary SummariseLines(const std::vector<std::string_view>& lines, const TFormatSettings& fallback) {
  TSummaryLines in;
  in.Add(lines);
  return Summarise(in, fallback);
}

TFileSummary ReadFileSummary(const std::filesystem::path& file, const TFormatSettings& fallback,
                             const std::function<bool()>& keepGoing) {
  // Streamed: a summary of a full memory holds a few thousand sample lines, not the file.
  // A file that cannot be read has no summary: zeros would pass for an empty file.
  TSummaryLines in;
  if (!ReadLineBatches(file, [&](std::span<const std::string_view> lines) {
        in.Add(lines);
        return !keepGoing || keepGoing();
      })) {
    TFileSummary out;
    out.cancelled = true;
    return out;
  }
  TFileSummary out = Summarise(in, fallback);
  out.node.filename = file.filename().string();
  for (const std::string_view prefix : {"data_", "binary_"})
    if (out.node.filename.starts_with(prefix)) out.node.serial = out.node.filename.substr(prefix.size(), 8);
  out.node.created = LocalWriteTime(file);
  return out;
}

std::string_view DevIdText(std::uint8_t devId) {
  static constexpr std::string_view kTexts[] = {"Unkn", "Qrn3", "Qrn4", "Varnek", "Ther", "denH", "denU", "Qr97"};
  return devId < std::size(kTexts) ? kTexts[devId] : std::string_view();
}

std::string FileColumnText(const RFileNode& n, TFileColumn column) {
  switch (column) {
    case TFileColumn::serial: return n.serial;
    case TFileColumn::count: return std::to_string(n.count);
    case TFileColumn::filename: return n.filename;
    case TFileColumn::dataFrom: return FormatDateTime("dd.mm.yyyy", n.dataFrom);
    case TFileColumn::dataInto: return FormatDateTime("dd.mm.yyyy", n.dataTo);
    case TFileColumn::created: return FormatDateTime("dd.mm.yyyy hh:nn", n.created);
    case TFileColumn::devId: return std::string(DevIdText(n.devId));
  }
  return {};
}

std::string FileListLine(const RFileNode& n) {
  std::string line;
  for (int c = 0; c <= static_cast<int>(TFileColumn::devId); ++c) {
    if (c > 0) line += ';';
    line += FileColumnText(n, static_cast<TFileColumn>(c));
  }
  return line;
}

void SortFileList(std::vector<RFileNode>& list, TFileColumn column, bool ascending) {
  if (column == TFileColumn::filename) return;
  const auto cmp = [column](const RFileNode& a, const RFileNode& b) -> std::int64_t {
    switch (column) {
      case TFileColumn::serial: return SerialNumber(a.serial) - SerialNumber(b.serial);
      case TFileColumn::count: return std::int64_t{a.count} - b.count;
      case TFileColumn::dataFrom: return Compare(a.dataFrom, b.dataFrom);
      case TFileColumn::dataInto: return Compare(a.dataTo, b.dataTo);
      case TFileColumn::created: return Compare(a.created, b.created);
      case TFileColumn::devId: return std::int64_t{a.devId} - b.devId;
      case TFileColumn::filename: break;
    }
    return 0;
  };
  // The date comparisons never say "equal", so a strict order is derived from "<".
  std::stable_sort(list.begin(), list.end(), [&](const RFileNode& a, const RFileNode& b) {
    return ascending ? cmp(a, b) < 0 && !(cmp(b, a) < 0) : cmp(b, a) < 0 && !(cmp(a, b) < 0);
  });
}

TScanResult ScanFolder(const std::filesystem::path& folder, const TFormatSettings& fallback,
                       const TScanOptions& options) {
  TScanResult out;
  out.format = fallback;
  const std::string prefix = options.binary ? "binary_" : "data_";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  std::int32_t n = 0;
  const std::set<std::string> partial = PartialFiles(folder);
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory(ec)) continue;
    if (name.size() < prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".csv")) continue;
    if (options.progress && !options.progress(static_cast<std::size_t>(n), 0)) break;
    ++n;
    out.names.push_back(name);
    RFileNode node;
    try {
      if (options.known && options.known->filename == name) {
        node = *options.known;
      } else {
        TFileSummary s = ReadFileSummary(it->path(), out.format);
        out.format = s.format;
        node = s.node;
      }
    } catch (const std::exception& e) {
      out.errors.push_back(name + ": " + e.what());
      node.filename = name;
      node.error = e.what();
      node.created = LocalWriteTime(it->path());
    }
    node.index = n;
    node.partial = partial.contains(name);
    node.serial = name.substr(prefix.size(), 8);  // also for a file read as binary_
    if (options.eachFile) options.eachFile(it->path());
    out.list.insert(out.list.begin(), node);
  }
  return out;
}

}  // namespace quern
