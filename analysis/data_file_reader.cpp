#include "analysis/data_file_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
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

// The whole file in one read (a full memory is tens of megabytes).
std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec) bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = ec ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  bytes.resize(got);
  // A file that grew while being read, or whose size is unknown, is read to its end.
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return std::nullopt;
  return bytes;
}

// The date-time format of a converted copy: the data module's, or for a file whose
// times have seconds the first of its formats that shows them.
std::string CopyDateTimeFormat(const Tdmd& dmd, bool seconds) {
  std::string format = dmd.DateTimeFormat();
  if (!seconds || FormatShowsSeconds(format)) return format;
  if (std::string varnek = dmd.DateTimeFormatVarnek(); FormatShowsSeconds(varnek)) return varnek;
  return format + ":ss";
}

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
  const std::optional<std::string> bytes = ReadWhole(file);
  if (!bytes) throw EFileError("Cannot read " + file.string(), file);
  const std::vector<std::string_view> lines = SplitLines(*bytes);
  out.lines = lines.size();
  if (lines.size() < 2) return out;

  TFormatSettings fs = fallback;
  if (!DetectDateFormat(lines, fs)) fs = fallback;
  out.format = fs;

  const auto firstLine = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !IsBlankLine(l); });
  const std::string_view line0 = firstLine == lines.end() ? std::string_view() : *firstLine;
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
  if (o.convert) converted.reserve(bytes->size() + bytes->size() / 8);
  // A kind that cannot be calibrated keeps its values.
  TCalib* const calib = o.calib != nullptr && CanCalibrate(out.deviceType) ? o.calib : nullptr;
  out.calibrated = calib != nullptr;
  // The data module's line format, as InfoToTable writes it, straight into the copy; a
  // file with seconds keeps them.
  const std::string floatSeparator = dmd.FloatSeparator();
  const TLineFormat lineFormat(CopyDateTimeFormat(dmd, HasSeconds(line0Date)),
                               floatSeparator.empty() ? '.' : floatSeparator[0]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (o.progress && !o.progress(i, lines.size() - 1)) {
      out.cancelled = true;
      return out;
    }
    TDateTime own = 0;
    if (ParseViewerLine(lines[i], fs, m, &own) < kViewerLineFields) {
      ++out.skipped;
      continue;
    }
    ++out.read;
    if (!HasDate(m)) {
      if (out.undated++ == 0) out.firstUndated = i + 1;
    } else if (!YearInRange(m.year)) {
      ++out.outOfRange;
    }
    m.idx = static_cast<std::int32_t>(i);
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
  }
  if (o.convert) {
    const std::filesystem::path folder = o.outFolder.empty() ? file.parent_path() : o.outFolder;
    out.converted = folder / ("conv_" + file.filename().string());
    WriteFileReplace(out.converted, converted);
  }
  return out;
}

}  // namespace quern
