// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/data_file_reader.h"

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "analysis/date_format.h"
#include "analysis/viewer_line.h"
#include "calibration/calib.h"
#include "model/decimal.h"
#include "model/field_split.h"
#include "store/data_line.h"
#include "store/file_error.h"
#include "store/text_file.h"
#include "store/text_lines.h"

namespace quern {

namespace {

// The date-time format of a converted copy: the data module's, or for a file whose
// times have seconds the first of its formats that shows them.
std::string CopyDateTimeFormat(const Tdmd& dmd, bool seconds) {
  std::string format = dmd.DateTimeFormat();
  if (!seconds || FormatShowsSeconds(format)) return format;
  if (std::string varnek = dmd.DateTimeFormatVarnek(); FormatShowsSeconds(varnek)) return varnek;
  return format + ":ss";
}

// Reading the lines is most of a load: the lines of a piece of the file are read side by
// side while the piece before is applied, in order, on a thread of its own.
template <typename Apply>
class TSideBySide {
 public:
  TSideBySide(const TFormatSettings& fs, const Apply& apply) : fs_(fs), apply_(apply) {
    threads_ = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  }

  // false when the applying stopped (the lines before were applied).
  bool Add(std::span<const std::string_view> lines) {
    std::vector<TViewerLine>& parsed = buffers_[next_];
    parsed.resize(lines.size());
    // Below a few thousand lines a thread costs more than it saves.
    const std::size_t parts = lines.size() < 8192 ? 1 : threads_;
    const std::size_t step = (lines.size() + parts - 1) / parts;
    const auto read = [this, lines, step, &parsed](std::size_t from) {
      for (std::size_t i = from; i < std::min(lines.size(), from + step); ++i) parsed[i] = ReadViewerLine(lines[i], fs_);
    };
    std::vector<std::future<void>> others;
    for (std::size_t from = step; from < lines.size(); from += step) others.push_back(std::async(std::launch::async, read, from));
    read(0);
    for (std::future<void>& f : others) f.get();
    if (!Finish()) return false;
    applying_ = std::async(std::launch::async, [this, &parsed] {
      for (const TViewerLine& line : parsed)
        if (!apply_(line)) return false;
      return true;
    });
    next_ ^= 1;
    return true;
  }

  // Waits until every line added is applied; false when the applying stopped.
  bool Finish() { return !applying_.valid() || applying_.get(); }

 private:
  const TFormatSettings& fs_;
  const Apply& apply_;
  std::size_t threads_ = 1;
  std::array<std::vector<TViewerLine>, 2> buffers_;
  std::size_t next_ = 0;
  std::future<bool> applying_;  // last: it is waited for before the buffers go
};

}  // namespace

std::string SerialOfDataFileName(std::string_view name) {
  const auto p = name.find("data_");
  if (p == std::string_view::npos) return "0";
  const std::string_view s = name.substr(p + 5, 8);
  std::int32_t v = 0;
  if (s.size() != 8 || !TryStrToInt(s, v)) return "0";
  return std::string(s);
}

TLoadResult LoadDataFile(const std::filesystem::path& file, Tdmd& dmd, const TLoadOptions& o,
                         const TFormatSettings& fallback) {
  TLoadResult out;
  out.format = fallback;
  if (o.fillTable) dmd.kmMereni.Empty();
  out.serial = SerialOfDataFileName(file.filename().string());
  // Only a regular file of a sane size is read (a FIFO or /dev/zero would hang or fill
  // the memory); Cancel is heard on both passes.
  const auto keepGoing = [&o] { return !o.progress || o.progress(0, 0); };
  out.summary = ReadFileSummary(file, fallback, keepGoing);
  if (out.summary.cancelled) {
    out.cancelled = true;
    return out;
  }
  out.lines = out.summary.lines;
  if (out.lines < 2) return out;
  // The layout the lines show, else the fallback (the summary would guess instead).
  const TFormatSettings fs = out.summary.formatDetected ? out.summary.format : fallback;
  out.format = fs;

  // The first line that is not blank (the summary pass kept it) names the device kind
  // and how a two-digit year was read; blank lines before it carry nothing.
  const std::string_view line0 = out.summary.firstLine;
  std::string_view line0Date;
  if (const auto first = SplitFields(line0, DetectFieldSeparator(line0)); first.size() > 1) {
    line0Date = first[1];
    out.dateGuess = TwoDigitYearNote(line0Date, fs);
  }
  TMereni m;
  ParseViewerLine(line0, fs, m);
  out.deviceType = m.mvs < 201 ? dQuern3 : static_cast<TDeviceType>((m.mvs - 200) & 0xFF);
  m = TMereni{};
  m.DeviceType = out.deviceType;  // the averages pick their medians by it
  const bool useRange = o.from >= 0 && o.to >= 0;
  std::int64_t fromMs = 0, toMs = 0;
  if (useRange) {
    // Range ends on the ms time line: one minute before "from" is out, 59 s before in.
    fromMs = DateTimeToMilliseconds(o.from) - 60'000;
    toMs = DateTimeToMilliseconds(o.to) + static_cast<std::int64_t>(0.9999 * MSecsPerDay);
  }
  std::string converted;
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(file, ec); o.convert && !ec) converted.reserve(size + size / 8);
  // A kind that cannot be calibrated keeps its values.
  TCalib* const calib = o.calib != nullptr && CanCalibrate(out.deviceType) ? o.calib : nullptr;
  out.calibrated = calib != nullptr;
  // The data module's line format, as InfoToTable writes it, straight into the copy; a
  // file with seconds keeps them.
  const std::string floatSeparator = dmd.FloatSeparator();
  const TLineFormat lineFormat(CopyDateTimeFormat(dmd, HasSeconds(line0Date)),
                               floatSeparator.empty() ? '.' : floatSeparator[0]);
  const std::size_t last = out.lines - 1;
  std::size_t i = 0;
  const auto apply = [&](const TViewerLine& line) {
    if (o.progress && !o.progress(i, last)) return false;
    const std::size_t index = i++;
    TDateTime own = 0;
    if (ApplyViewerLine(line, m, &own) < kViewerLineFields) {
      ++out.skipped;
      return true;
    }
    ++out.read;
    if (!HasDate(m)) {
      if (out.undated++ == 0) out.firstUndated = index + 1;
    } else if (!YearInRange(m.year)) {
      ++out.outOfRange;
    }
    m.idx = static_cast<std::int32_t>(index);
    if (m.hum > 0) {
      out.minTick = std::min(out.minTick, m.hum);
      out.maxTick = std::max(out.maxTick, m.hum);
    }
    bool inRange = !useRange;
    if (useRange && m.dateTime > 0) {
      const std::int64_t ms = DateTimeToMilliseconds(m.dateTime);
      inRange = ms > fromMs && ms < toMs;
    }
    if (inRange) {
      ++out.inRange;
      if (o.onInRange) o.onInRange(m);
    }
    if (calib) {
      calib->conv_mereni(m);
      if (o.zeroShift) m.v_full = m.v_full_plus;
    }
    if (o.convert) {
      // The line's own time: the graph may keep the previous line's, the copy never.
      const TDateTime shown = m.dateTime;
      m.dateTime = own;
      if (CheckMereni(m)) AppendDataLine(converted, m, calib != nullptr, lineFormat);
      m.dateTime = shown;
      converted += "\r\n";
      ++out.convertedLines;
    }
    if (o.fillTable) dmd.AppendToMereni(oAppend, m, dmd.kmMereni);
    return true;
  };
  TSideBySide reader(fs, apply);
  const bool whole =
      ReadLineBatches(file, [&](std::span<const std::string_view> lines) { return reader.Add(lines); }, 4 << 20) &&
      reader.Finish();
  if (!whole) {
    out.cancelled = true;
    return out;
  }
  if (o.convert) {
    const std::filesystem::path folder = o.outFolder.empty() ? file.parent_path() : o.outFolder;
    out.converted = folder / ("conv_" + file.filename().string());
    WriteFileReplace(out.converted, converted);
  }
  return out;
}

}  // namespace quern
