// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/file_import.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "analysis/command_file.h"
#include "analysis/data_file_reader.h"
#include "analysis/date_format.h"
#include "model/field_split.h"
#include "model/measured_value.h"
#include "analysis/reader_settings.h"
#include "model/clock_text.h"
#include "model/text_search.h"
#include "store/data_line.h"
#include "store/file_error.h"

namespace quern::archive {

namespace {

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder of its own for the rebuilt files, removed again.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quern-archive-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw EArchiveError("archive: cannot make a temporary folder");
    path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

TPlaceholders PlaceholdersOf(const config::TIniSettings& ini) {
  return {static_cast<double>(ini.TmpNan), static_cast<double>(ini.HumNan)};
}

std::string Sha256OfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EFileError("cannot read", file);
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = in.gcount();
    if (n > 0) sha256_update(&ctx, static_cast<std::size_t>(n), reinterpret_cast<const std::uint8_t*>(buf.data()));
  }
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) out += hex[b >> 4], out += hex[b & 15];
  return out;
}

std::int64_t UnixSeconds(double dateTime) {
  const std::int64_t ms = DateTimeToMilliseconds(dateTime) - DateTimeToMilliseconds(UnixDateDelta);
  return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

double DateTimeOfUnix(std::int64_t seconds) {
  return MillisecondsToDateTime(DateTimeToMilliseconds(UnixDateDelta) + seconds * 1000);
}

TFileRecords ReadDataFileRecords(const std::filesystem::path& file, const config::TIniSettings& ini,
                                 const std::filesystem::path& home, TReadNotes& notes, std::string sha256) {
  TFileRecords out;
  out.path = std::filesystem::absolute(file);
  out.name = file.filename().string();
  out.serial = SerialOfDataFileName(out.name);
  if (out.serial == "0" || !IsDigits(out.serial))
    throw EArchiveError(out.name + ": no logger serial in the file name (data_SERIAL_...)");
  Tdmd dmd(home);
  ApplyDataFileSettings(ini, dmd);
  TLoadOptions o;
  o.fillTable = false;
  o.onInRange = [&](const TMereni& m) {
    if (!HasDate(m)) return;  // counted by the reader
    if (!YearInRange(m.year)) return;
    TRecord r;
    r.time = UnixSeconds(m.dateTime);
    r.zone = m.gtm;
    r.t1 = m.t1;
    r.t2 = m.t2;
    r.t3 = m.t3;
    r.hum = m.hum;
    r.mvs = m.mvs;
    r.flag = m.ErFlag;
    out.records.push_back(r);
  };
  // As a click on the file does: when the lines do not tell the date layout, the guess
  // from the first date is the fallback.
  TFormatSettings fallback = DefaultFormatSettings();
  {
    std::ifstream in(out.path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    const auto fields = SplitFields(first, DetectFieldSeparator(first));
    if (fields.size() > 1) GuessDateFormat(fields[1], fallback);
  }
  const TLoadResult r = LoadDataFile(out.path, dmd, o, fallback);
  out.kind = r.deviceType;
  // Placeholders and values no sensor of the kind gives are no measurements: missing.
  auto keep = [&](std::optional<double>& v, TValueColumn column) {
    if (v && !IsMeasurement(out.kind, column, *v)) {
      v.reset();
      ++notes.placeholders;
    }
  };
  for (TRecord& rec : out.records) {
    keep(rec.t1, TValueColumn::t1);
    keep(rec.t2, TValueColumn::t2);
    keep(rec.t3, TValueColumn::t3);
    keep(rec.hum, TValueColumn::hum);
  }
  notes.skipped += r.skipped;
  notes.undated += r.undated;
  notes.outOfRange += r.outOfRange;
  if (!r.dateGuess.empty()) notes.dateGuess = r.dateGuess;
  out.sha256 = sha256.empty() ? Sha256OfFile(out.path) : std::move(sha256);
  return out;
}

std::vector<TClockSet> ClockSetsOfCommandLog(const std::filesystem::path& log, const std::string& serial) {
  std::vector<TClockSet> out;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  double read = 0;  // the last clock the logger reported; 0 when none since the last set
  std::string current;  // the logger on the adapter
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    RDateTime R;
    if (const THeaderSerial h = SerialOfHeaderReply(line); !h.serial.empty()) {
      if (h.serial != current) read = 0;
      current = h.serial;
    } else if (!serial.empty() && current != serial) {
      continue;
    } else if (line.starts_with("<<@C=")) {
      ExtractDateTime(line.substr(3), '=', R);
      const double t = R.Result ? ClockToDateTime(R) : 0;
      read = t > 0 ? t : 0;
    } else if (line.starts_with(">> C=") && read > 0) {
      ExtractDateTime(line.substr(3), '=', R);
      const double set = R.Result ? ClockToDateTime(R) : 0;
      if (set > 0) out.push_back({UnixSeconds(set), UnixSeconds(read) - UnixSeconds(set)});
      read = 0;
    }
  }
  return out;
}

std::vector<TFileRecords> ReadCommandLogRecords(const std::filesystem::path& log, const config::TIniSettings& ini,
                                                const std::filesystem::path& home, TReadNotes& notes) {
  const std::filesystem::path path = std::filesystem::absolute(log);
  const std::string sha = Sha256OfFile(path);

  TTempFolder temp;
  Tdmd dmd(home);
  ApplyDataFileSettings(ini, dmd);
  dmd.SetSaveFolder(temp.path().string());
  TSchrott sch;
  ApplyParserSettings(ini, sch);
  TCommandFileLoader loader(dmd, sch);
  const TRebuildResult rebuilt = loader.LoadCommandFile(path);
  std::vector<TFileRecords> out;
  for (const TSavedFile& saved : rebuilt.saved) {
    TFileRecords f = ReadDataFileRecords(saved.path, ini, home, notes);
    f.path = path;
    f.name = path.filename().string();
    f.source = "command";
    // One log may hold several loggers: each is one file of the archive.
    f.sha256 = sha + ":" + f.serial;
    f.facts.clockSets = ClockSetsOfCommandLog(path, f.serial);
    out.push_back(std::move(f));
  }
  return out;
}

bool IsCommandLogName(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  return name.starts_with("command_") && name.ends_with(".csv");
}

}  // namespace quern::archive
