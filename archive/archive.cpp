// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "archive/schema.h"
#include "archive/series_codec.h"
#include "archive/series_summary.h"

namespace quern::archive {

namespace {

TDbValue Opt(const std::optional<std::int64_t>& v) { return v ? TDbValue{*v} : TDbValue{}; }
TDbValue Opt(const std::optional<double>& v) { return v ? TDbValue{*v} : TDbValue{}; }
std::optional<std::int64_t> OptInt(const TDbValue& v) {
  return IsNull(v) ? std::nullopt : std::optional<std::int64_t>(AsInt(v));
}
std::optional<double> OptReal(const TDbValue& v) { return IsNull(v) ? std::nullopt : std::optional<double>(AsReal(v)); }

std::int64_t FileTime(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return NowUtc();
  return static_cast<std::int64_t>(st.st_mtime);
}

constexpr const char* kLoggerColumns =
    "l.id, l.serial, l.kind, l.zone, l.site, l.soil, l.note, l.soil_a, l.soil_b, l.soil_c, l.lat, l.lon,"
    " l.first_time, l.last_time, l.interval_s, l.last_download, l.battery, l.capacity,"
    " l.records, l.gaps, l.gap_time, l.conflicts, l.suspect,"
    " (SELECT COUNT(*) FROM files f WHERE f.logger = l.id)";

TLogger LoggerOfRow(const TDbRow& r) {
  TLogger l;
  l.id = AsInt(r[0]);
  l.serial = AsText(r[1]);
  l.kind = static_cast<TDeviceType>(AsInt(r[2]));
  l.zone = OptInt(r[3]);
  l.site = AsText(r[4]);
  l.soil = AsText(r[5]);
  l.note = AsText(r[6]);
  l.soilA = OptReal(r[7]);
  l.soilB = OptReal(r[8]);
  l.soilC = OptReal(r[9]);
  l.lat = OptReal(r[10]);
  l.lon = OptReal(r[11]);
  l.first = OptInt(r[12]);
  l.last = OptInt(r[13]);
  l.interval = OptInt(r[14]);
  l.lastDownload = OptInt(r[15]);
  l.battery = OptInt(r[16]);
  l.capacity = OptInt(r[17]);
  l.records = AsInt(r[18]);
  l.gaps = AsInt(r[19]);
  l.gapTime = AsInt(r[20]);
  l.conflicts = AsInt(r[21]);
  l.suspect = AsInt(r[22]);
  l.files = AsInt(r[23]);
  return l;
}

}  // namespace

std::int64_t NowUtc() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TArchive::TArchive(std::unique_ptr<TDb> db) : db_(std::move(db)) { Migrate(*db_); }

std::optional<std::string> TArchive::FileBySha(const std::string& sha256) {
  const auto rows = db_->Query("SELECT name FROM files WHERE sha256 = ?", {sha256});
  if (rows.empty()) return std::nullopt;
  return AsText(rows[0][0]);
}

std::int64_t TArchive::LoggerId(const std::string& serial, TDeviceType kind, bool create) {
  auto rows = db_->Query("SELECT id, kind FROM loggers WHERE serial = ?", {serial});
  if (!rows.empty()) {
    const std::int64_t id = AsInt(rows[0][0]);
    if (kind != dUnknown && AsInt(rows[0][1]) != kind)
      db_->Exec("UPDATE loggers SET kind = ? WHERE id = ?", {std::int64_t{kind}, id});
    return id;
  }
  if (!create) return 0;
  rows = db_->Query("INSERT INTO loggers (serial, kind) VALUES (?, ?) RETURNING id", {serial, std::int64_t{kind}});
  return AsInt(rows.at(0).at(0));
}

std::vector<TRecord> TArchive::LoadSeries(std::int64_t logger, std::int64_t from, std::int64_t to) {
  std::vector<TRecord> out;
  const auto rows = db_->Query(
      "SELECT data FROM chunks WHERE logger = ? AND end_time >= ? AND start_time <= ? ORDER BY start_time",
      {logger, from, to});
  for (const TDbRow& r : rows) DecodeRecords(AsBlob(r[0]), out);
  return out;
}

void TArchive::WriteChunks(std::int64_t logger, const std::vector<TRecord>& records) {
  for (std::size_t i = 0; i < records.size(); i += kChunkRecords) {
    const std::size_t n = std::min(kChunkRecords, records.size() - i);
    const std::span<const TRecord> run(records.data() + i, n);
    db_->Exec("INSERT INTO chunks (logger, start_time, end_time, count, data) VALUES (?, ?, ?, ?, ?)",
              {logger, run.front().time, run.back().time, static_cast<std::int64_t>(n), EncodeRecords(run)});
  }
}

void TArchive::UpdateSummary(std::int64_t logger, const std::vector<TRecord>* whole) {
  const auto kindRows = db_->Query("SELECT kind FROM loggers WHERE id = ?", {logger});
  const auto kind = static_cast<TDeviceType>(AsInt(kindRows.at(0).at(0)));
  const TSeriesSummary s = SummarizeSeries(whole ? *whole : LoadSeries(logger, INT64_MIN, INT64_MAX), kind);
  const auto conflicts = db_->Query("SELECT COUNT(DISTINCT time) FROM conflicts WHERE logger = ?", {logger});
  // The last download: the file downloaded last (imported last when the times agree).
  const auto last = db_->Query(
      "SELECT downloaded, battery, capacity FROM files WHERE logger = ? ORDER BY downloaded DESC, id DESC LIMIT 1",
      {logger});
  TDbValue downloaded, battery, capacity;
  if (!last.empty()) downloaded = last[0][0], battery = last[0][1], capacity = last[0][2];
  const auto zone = db_->Query(
      "SELECT data FROM chunks WHERE logger = ? ORDER BY start_time DESC LIMIT 1", {logger});
  TDbValue zoneValue;
  if (!zone.empty()) {
    std::vector<TRecord> tail;
    DecodeRecords(AsBlob(zone[0][0]), tail);
    if (!tail.empty()) zoneValue = std::int64_t{tail.back().zone};
  }
  auto orNull = [&](std::int64_t v) { return s.records > 0 ? TDbValue{v} : TDbValue{}; };
  db_->Exec(
      "UPDATE loggers SET records = ?, first_time = ?, last_time = ?, interval_s = ?, gaps = ?, gap_time = ?,"
      " suspect = ?, conflicts = ?, last_download = ?, battery = ?, capacity = ?, zone = ? WHERE id = ?",
      {s.records, orNull(s.first), orNull(s.last), orNull(s.interval), s.gaps, s.gapTime, s.suspect,
       AsInt(conflicts.at(0).at(0)), downloaded, battery, capacity, zoneValue, logger});
}

TImportResult TArchive::Import(TFileRecords f) {
  TImportResult r;
  r.serial = f.serial;
  r.records = static_cast<std::int64_t>(f.records.size());
  TTransaction t(*db_);
  if (auto name = FileBySha(f.sha256)) {
    r.already = true;
    r.alreadyAs = *name;
    return r;
  }
  const std::int64_t logger = LoggerId(f.serial, f.kind, true);
  const std::int64_t downloaded = f.facts.downloaded.value_or(FileTime(f.path));
  std::vector<TRecord> incoming = std::move(f.records);
  const auto fileRows = db_->Query(
      "INSERT INTO files (sha256, logger, name, path, source, downloaded, imported, first_time, last_time, records,"
      " new_records, battery, capacity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?) RETURNING id",
      {f.sha256, logger, f.name, f.path.string(), f.source, downloaded, NowUtc(),
       incoming.empty() ? TDbValue{} : TDbValue{std::min_element(incoming.begin(), incoming.end(), [](auto& a, auto& b) { return a.time < b.time; })->time},
       incoming.empty() ? TDbValue{} : TDbValue{std::max_element(incoming.begin(), incoming.end(), [](auto& a, auto& b) { return a.time < b.time; })->time},
       r.records, Opt(f.facts.battery), Opt(f.facts.capacity)});
  const std::int64_t fileId = AsInt(fileRows.at(0).at(0));
  r.fileId = fileId;
  for (TRecord& rec : incoming) rec.file = fileId;
  const auto byTime = [](const TRecord& a, const TRecord& b) { return a.time < b.time; };
  if (!std::is_sorted(incoming.begin(), incoming.end(), byTime)) std::stable_sort(incoming.begin(), incoming.end(), byTime);

  std::map<std::int64_t, TConflictReport> reports;  // by other file
  auto conflict = [&](const TRecord& kept, const TRecord& other) {
    db_->Exec(
        "INSERT INTO conflicts (logger, time, file, other_file, zone, t1, t2, t3, hum, mvs, flag)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
        {logger, other.time, fileId, kept.file, std::int64_t{other.zone}, Opt(other.t1), Opt(other.t2),
         Opt(other.t3), Opt(other.hum), std::int64_t{other.mvs}, std::int64_t{other.flag}});
    ++r.conflicts;
    TConflictReport& rep = reports[kept.file];
    if (rep.count++ == 0) rep.first = other.time;
  };

  std::optional<std::vector<TRecord>> whole;
  if (!incoming.empty()) {
    const std::int64_t from = incoming.front().time, to = incoming.back().time;
    const std::vector<TRecord> existing = LoadSeries(logger, from, to);
    std::vector<TRecord> merged;
    merged.reserve(existing.size() + incoming.size());
    const bool repeats = std::adjacent_find(incoming.begin(), incoming.end(), [](const TRecord& a, const TRecord& b) {
                           return a.time == b.time;
                         }) != incoming.end();
    if (existing.empty() && !repeats) {
      // Nothing held in this time span: the file's records as they are.
      r.added = static_cast<std::int64_t>(incoming.size());
      merged = std::move(incoming);
      incoming.clear();
    }
    std::size_t i = 0, j = 0;
    while (i < existing.size() || j < incoming.size()) {
      if (j == incoming.size() || (i < existing.size() && existing[i].time < incoming[j].time)) {
        merged.push_back(existing[i++]);
        continue;
      }
      const TRecord& in = incoming[j++];
      // The series already holds a record for this time: from another file, or a line
      // of this file with the same time.
      const bool held = !merged.empty() && merged.back().time == in.time;
      const TRecord* kept = held ? &merged.back()
                                 : (i < existing.size() && existing[i].time == in.time ? &existing[i] : nullptr);
      if (!kept) {
        merged.push_back(in);
        ++r.added;
        continue;
      }
      if (!held) merged.push_back(existing[i++]);
      if (merged.back().SameValues(in)) ++r.same;
      else conflict(merged.back(), in);
    }
    db_->Exec("DELETE FROM chunks WHERE logger = ? AND end_time >= ? AND start_time <= ?", {logger, from, to});
    WriteChunks(logger, merged);
    // Nothing held outside this file's time span: the merged records are the whole
    // series, and the summary need not read it back.
    const auto outside = db_->Query("SELECT COUNT(*) FROM chunks WHERE logger = ? AND (end_time < ? OR start_time > ?)",
                                    {logger, from, to});
    if (AsInt(outside.at(0).at(0)) == 0) whole = std::move(merged);
  }
  InsertClockSets(logger, fileId, f.facts.clockSets);
  db_->Exec("UPDATE files SET new_records = ? WHERE id = ?", {r.added, fileId});
  UpdateSummary(logger, whole ? &*whole : nullptr);
  for (auto& [other, rep] : reports) {
    rep.otherFile = FileName(other);
    r.conflictFiles.push_back(rep);
  }
  t.Commit();
  return r;
}

void TArchive::InsertClockSets(std::int64_t logger, std::int64_t fileId, const std::vector<TClockSet>& sets) {
  for (const TClockSet& c : sets)
    db_->Exec("INSERT INTO clock_sets (logger, file, time, offset_s) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
              {logger, fileId, c.time, c.offset});
}

void TArchive::AddClockSets(std::int64_t fileId, const std::vector<TClockSet>& sets) {
  TTransaction t(*db_);
  const auto rows = db_->Query("SELECT logger FROM files WHERE id = ?", {fileId});
  if (rows.empty()) return;
  InsertClockSets(AsInt(rows[0][0]), fileId, sets);
  t.Commit();
}

void TArchive::SetLogger(const std::string& serial, const TLoggerSettings& s) {
  TTransaction t(*db_);
  const std::int64_t id = LoggerId(serial, dUnknown, true);
  auto set = [&](const char* column, const TDbValue& v) {
    db_->Exec(std::string("UPDATE loggers SET ") + column + " = ? WHERE id = ?", {v, id});
  };
  if (s.site) set("site", *s.site);
  if (s.note) set("note", *s.note);
  if (s.soil) {
    set("soil", *s.soil);
    set("soil_a", Opt(s.soilA));
    set("soil_b", Opt(s.soilB));
    set("soil_c", Opt(s.soilC));
  }
  if (s.lat) set("lat", *s.lat);
  if (s.lon) set("lon", *s.lon);
  t.Commit();
}

std::vector<TLogger> TArchive::Loggers() {
  std::vector<TLogger> out;
  for (const TDbRow& r : db_->Query(std::string("SELECT ") + kLoggerColumns + " FROM loggers l ORDER BY l.serial"))
    out.push_back(LoggerOfRow(r));
  return out;
}

std::optional<TLogger> TArchive::Logger(const std::string& serial) {
  const auto rows = db_->Query(std::string("SELECT ") + kLoggerColumns + " FROM loggers l WHERE l.serial = ?", {serial});
  if (rows.empty()) return std::nullopt;
  return LoggerOfRow(rows[0]);
}

std::vector<TRecord> TArchive::Series(const std::string& serial, std::int64_t from, std::int64_t to) {
  const std::int64_t id = LoggerId(serial, dUnknown, false);
  if (id == 0) return {};
  std::vector<TRecord> all = LoadSeries(id, from, to);
  std::erase_if(all, [&](const TRecord& r) { return r.time < from || r.time > to; });
  return all;
}

void TArchive::VisitSeries(const std::vector<std::string>& serials, std::int64_t from, std::int64_t to,
                           const TSeriesVisit& visit) {
  if (serials.empty()) return;
  // One parameter per serial: only the count of "?" is built here.
  std::string sql =
      "SELECT l.serial, c.data FROM chunks c JOIN loggers l ON l.id = c.logger"
      " WHERE c.end_time >= ? AND c.start_time <= ? AND l.serial IN (?";
  for (std::size_t i = 1; i < serials.size(); ++i) sql += ", ?";
  sql += ") ORDER BY l.serial, c.start_time";
  std::vector<TDbValue> params{from, to};
  params.insert(params.end(), serials.begin(), serials.end());
  std::vector<TRecord> run;
  for (const TDbRow& r : db_->Query(sql, params)) {
    run.clear();
    DecodeRecords(AsBlob(r[1]), run);
    std::span<const TRecord> inside(run);
    // Only the first and last run of a range reach beyond it.
    while (!inside.empty() && inside.front().time < from) inside = inside.subspan(1);
    while (!inside.empty() && inside.back().time > to) inside = inside.first(inside.size() - 1);
    if (!inside.empty() && !visit(AsText(r[0]), inside)) return;
  }
}

std::vector<TConflict> TArchive::Conflicts(const std::string& serial) {
  std::vector<TConflict> out;
  const auto rows = db_->Query(
      "SELECT c.time, c.file, c.other_file, c.zone, c.t1, c.t2, c.t3, c.hum, c.mvs, c.flag FROM conflicts c"
      " JOIN loggers l ON l.id = c.logger WHERE l.serial = ? ORDER BY c.time, c.file",
      {serial});
  for (const TDbRow& r : rows) {
    TConflict c;
    c.time = AsInt(r[0]);
    c.record.time = c.time;
    c.record.file = AsInt(r[1]);
    c.otherFile = AsInt(r[2]);
    c.record.zone = static_cast<std::int32_t>(AsInt(r[3]));
    c.record.t1 = OptReal(r[4]);
    c.record.t2 = OptReal(r[5]);
    c.record.t3 = OptReal(r[6]);
    c.record.hum = OptReal(r[7]);
    c.record.mvs = static_cast<std::int32_t>(AsInt(r[8]));
    c.record.flag = static_cast<std::int32_t>(AsInt(r[9]));
    out.push_back(c);
  }
  return out;
}

std::vector<TClockSet> TArchive::ClockSets(const std::string& serial) {
  std::vector<TClockSet> out;
  for (const TDbRow& r : db_->Query("SELECT c.time, c.offset_s FROM clock_sets c JOIN loggers l ON l.id = c.logger"
                                    " WHERE l.serial = ? ORDER BY c.time",
                                    {serial}))
    out.push_back({AsInt(r[0]), AsInt(r[1])});
  return out;
}

std::string TArchive::FileName(std::int64_t fileId) {
  const auto rows = db_->Query("SELECT name FROM files WHERE id = ?", {fileId});
  return rows.empty() ? std::string() : AsText(rows[0][0]);
}

}  // namespace quern::archive
