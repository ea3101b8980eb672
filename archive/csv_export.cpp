// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/csv_export.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "archive/series_summary.h"
#include "archive/status.h"
#include "archive/water_content.h"
#include "store/file_error.h"

namespace quern::archive {

namespace {

// One logger's series ready to write.
struct TExported {
  TLogger logger;
  std::vector<TRecord> series;
  std::vector<TRecordMarks> marks;
  std::vector<bool> conflict;  // another file holds a different record for this time
  std::optional<TWaterContent> water;  // for a KVR3/KVR4 with a soil, when asked for
};

std::string Number(double v) { return fmt::format("{:.15g}", v); }

std::string Flag(const TExported& e, std::size_t i) {
  std::string f;
  auto add = [&f](const char* w) {
    if (!f.empty()) f += ',';
    f += w;
  };
  if (e.marks[i].gap) add("gap");
  if (e.marks[i].suspect) add("suspect");
  if (e.conflict[i]) add("conflict");
  return f;
}

std::optional<double> Vwc(const TExported& e, const TRecord& r) {
  if (!e.water || !r.hum) return std::nullopt;
  return e.water->Percent(*r.hum);
}

// The quantities a logger's lines carry.
std::vector<std::string> Quantities(const TExported& e) {
  std::vector<std::string> q{"t1", "t2", "t3", "hum"};
  if (e.water) q.push_back("vwc");
  return q;
}

std::optional<double> Value(const TExported& e, const TRecord& r, const std::string& q) {
  if (q == "t1") return r.t1;
  if (q == "t2") return r.t2;
  if (q == "t3") return r.t3;
  if (q == "hum") return r.hum;
  return Vwc(e, r);
}

bool Wanted(const std::vector<std::string>& list, const std::string& v) {
  return list.empty() || std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::string IsoTime(std::int64_t utc, std::optional<std::int32_t> zone) {
  const std::int32_t z = zone.value_or(0);
  std::string t = FormatUtc(utc + std::int64_t{z} * 900);
  t[10] = 'T';
  if (!zone) return t + "Z";
  const std::int32_t minutes = std::abs(z) * 15;
  return t + fmt::format("{}{:02}:{:02}", z < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

TExportResult ExportCsv(TArchive& archive, const TExportOptions& o, const std::filesystem::path& out) {
  std::vector<TExported> loggers;
  for (const TLogger& l : archive.Loggers()) {
    if (!Wanted(o.serials, l.serial) || !Wanted(o.sites, l.site)) continue;
    TExported e;
    e.logger = l;
    e.series = archive.Series(l.serial, o.from.value_or(INT64_MIN), o.to.value_or(INT64_MAX));
    // Gaps by the interval of the whole series, not of the part exported.
    e.marks = MarkSeries(e.series, l.kind, l.interval.value_or(0));
    e.conflict.assign(e.series.size(), false);
    std::vector<std::int64_t> times;
    for (const TConflict& c : archive.Conflicts(l.serial)) times.push_back(c.time);
    for (std::size_t i = 0; i < e.series.size(); ++i)
      e.conflict[i] = std::binary_search(times.begin(), times.end(), e.series[i].time);
    if (o.calibrated) e.water = TWaterContent::Of(l);
    loggers.push_back(std::move(e));
  }

  const std::filesystem::path temp = out.string() + ".part";
  std::ofstream f(temp, std::ios::binary | std::ios::trunc);
  if (!f) throw EFileError("cannot write", temp);
  TExportResult result;
  result.loggers = loggers.size();
  auto line = [&](const std::string& s) {
    f << s << "\r\n";
    ++result.lines;
  };
  auto timeText = [&](const TRecord& r) { return IsoTime(r.time, o.local ? std::optional(r.zone) : std::nullopt); };

  if (o.format == TExportFormat::Long) {
    line("serial;site;time;quantity;value;flag");
    for (const TExported& e : loggers) {
      const auto qs = Quantities(e);
      for (std::size_t i = 0; i < e.series.size(); ++i) {
        const std::string head = e.logger.serial + ";" + e.logger.site + ";" + timeText(e.series[i]) + ";";
        const std::string flag = Flag(e, i);
        for (const std::string& q : qs)
          if (auto v = Value(e, e.series[i], q)) line(head + q + ";" + Number(*v) + ";" + flag);
      }
    }
  } else {
    std::string header = "time";
    for (const TExported& e : loggers) {
      for (const std::string& q : Quantities(e)) header += ";" + e.logger.serial + "_" + q;
      header += ";" + e.logger.serial + "_flag";
    }
    line(header);
    // Every time of any logger once, in order; a logger without a record there is empty.
    std::vector<std::size_t> pos(loggers.size(), 0);
    for (;;) {
      std::optional<std::int64_t> next;
      std::optional<std::int32_t> zone;
      for (std::size_t k = 0; k < loggers.size(); ++k)
        if (pos[k] < loggers[k].series.size()) {
          const TRecord& r = loggers[k].series[pos[k]];
          if (!next || r.time < *next) next = r.time, zone = r.zone;
        }
      if (!next) break;
      std::string s = IsoTime(*next, o.local ? zone : std::nullopt);
      for (std::size_t k = 0; k < loggers.size(); ++k) {
        const TExported& e = loggers[k];
        const bool here = pos[k] < e.series.size() && e.series[pos[k]].time == *next;
        for (const std::string& q : Quantities(e)) {
          s += ';';
          if (here)
            if (auto v = Value(e, e.series[pos[k]], q)) s += Number(*v);
        }
        s += ';';
        if (here) s += Flag(e, pos[k]++);
      }
      line(s);
    }
  }
  f.close();
  if (!f) throw EFileError("cannot write", temp);
  std::error_code ec;
  std::filesystem::rename(temp, out, ec);
  if (ec) throw EFileError("cannot write", out);
  return result;
}

}  // namespace quern::archive
