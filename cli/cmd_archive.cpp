// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli archive: the field archive (import, status, export, set, loggers).
#include <cstdio>
#include <exception>
#include <iostream>

#include <fmt/format.h>

#include "archive/csv_export.h"
#include "archive/import_paths.h"
#include "archive/status.h"
#include "calibration/calib_page.h"
#include "cli/command.h"
#include "cli/settings.h"
#include "model/decimal.h"
#include "store/dmd.h"

namespace quern::cli {

namespace {

using namespace quern::archive;

std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// "YYYY-MM-DD" or "YYYY-MM-DD hh:mm:ss", UTC; a date alone as --to means the day's end.
std::int64_t TimeOption(const std::string& name, const std::string& text, bool endOfDay) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  TDateTime date = 0, time = 0;
  if ((n != 3 && n != 6) || !TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time))
    throw UsageError("--" + name + " takes YYYY-MM-DD or \"YYYY-MM-DD hh:mm:ss\" (UTC)");
  const std::int64_t t = UnixSeconds(date + time);
  return n == 3 && endOfDay ? t + 86399 : t;
}

// A value of `archive set` that a status or export line must be able to carry.
std::string FieldText(const std::string& option, const std::string& value) {
  if (value.find_first_of(";\r\n") != std::string::npos)
    throw UsageError("--" + option + " cannot hold \";\" or a line break");
  return value;
}

double NumberOption(const std::string& option, const std::string& value, double min, double max) {
  double v = 0;
  if (!TryStrToFloat(value, v, '.') || v < min || v > max)
    throw UsageError(fmt::format("--{} takes a number from {} to {}", option, min, max));
  return v;
}

int Import(TArchive& archive, const Args& args, const config::TIniSettings& ini, const Context& ctx) {
  if (args.positional.size() < 2) throw UsageError("archive import needs a file or folder");
  int exit = kExitOk;
  for (std::size_t i = 1; i < args.positional.size(); ++i) {
    const std::filesystem::path path = std::filesystem::absolute(args.positional[i]);
    if (!std::filesystem::exists(path)) {
      std::cerr << "archive: no such file or folder: " << path.string() << '\n';
      exit = kExitFailed;
      continue;
    }
    for (const std::filesystem::path& file : ImportableFiles(path)) {
      const TPathImport imp = ImportFile(archive, file, ini, ctx.home);
      if (!imp.error.empty()) {
        std::cerr << "archive: " << file.string() << ": " << imp.error << '\n';
        exit = kExitFailed;
        continue;
      }
      for (const std::string& line : ImportLines(imp)) std::cout << line << '\n';
      if (imp.notes.undated > 0)
        std::cerr << "archive: " << file.string() << ": " << imp.notes.undated
                  << " lines without a readable date are not archived\n";
      if (imp.notes.outOfRange > 0)
        std::cerr << "archive: " << file.string() << ": " << imp.notes.outOfRange
                  << " lines dated outside 2001-2099 are not archived\n";
      if (!imp.notes.dateGuess.empty()) std::cerr << "archive: " << file.string() << ": " << imp.notes.dateGuess << '\n';
    }
  }
  return exit;
}

int Status(TArchive& archive, const Args& args) {
  const auto overdue = IntOption(args, "overdue", 0, 100000);
  const std::int64_t now = NowUtc();
  bool late = false;
  std::cout << StatusHeader() << '\n';
  for (const TLogger& l : archive.Loggers()) {
    std::cout << StatusLine(l, now) << '\n';
    if (overdue && IsOverdue(l, now, *overdue)) {
      late = true;
      std::cerr << "archive: " << l.serial << " was last downloaded "
                << (l.lastDownload ? std::to_string(DaysSince(l, now)) + " days ago" : std::string("never")) << '\n';
    }
  }
  return late ? 3 : kExitOk;
}

int Set(TArchive& archive, const Args& args, const Context& ctx) {
  if (args.positional.size() != 2) throw UsageError("archive set takes one SERIAL");
  const std::string& serial = args.positional[1];
  std::int64_t number = 0;
  if (!TryStrToInt64(serial, number) || number <= 0) throw UsageError("a logger serial is a number");
  TLoggerSettings s;
  if (auto v = args.value("site")) s.site = FieldText("site", *v);
  if (auto v = args.value("note")) s.note = FieldText("note", *v);
  if (auto v = args.value("lat")) s.lat = NumberOption("lat", *v, -90, 90);
  if (auto v = args.value("lon")) s.lon = NumberOption("lon", *v, -180, 180);
  if (auto v = args.value("soil")) {
    Tdmd dmd(ctx.home);
    if (auto file = args.value("profiles")) dmd.load_inter(std::filesystem::absolute(*file).string());
    else {
      TCalib calib;
      TCalibPage(calib, dmd).LoadProfiles(ctx.home, "");
    }
    const auto id = ProfileIdByName(dmd, *v);
    const TSandaRow* row = nullptr;
    for (const TSandaRow& r : dmd.kbSanda.Rows())
      if (id && r.id == *id) row = &r;
    if (!row) {
      std::cerr << "archive: no soil profile named '" << *v << "'\n";
      return kExitFailed;
    }
    s.soil = row->name;
    s.soilA = row->par_a;
    s.soilB = row->par_b;
    s.soilC = row->par_c;
  }
  if (!s.site && !s.note && !s.lat && !s.lon && !s.soil)
    throw UsageError("archive set needs --site, --soil, --lat, --lon or --note");
  archive.SetLogger(serial, s);
  return kExitOk;
}

int Loggers(TArchive& archive) {
  std::cout << "serial;kind;site;soil;lat;lon;note;files;records\n";
  auto num = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string(); };
  for (const TLogger& l : archive.Loggers())
    std::cout << fmt::format("{};{};{};{};{};{};{};{};{}\n", l.serial, KindName(l.kind), l.site, l.soil, num(l.lat),
                             num(l.lon), l.note, l.files, l.records);
  return kExitOk;
}

int Export(TArchive& archive, const Args& args) {
  if (args.positional.size() != 2) throw UsageError("archive export needs one OUT file");
  TExportOptions o;
  const std::string format = args.value("format").value_or("long");
  if (format == "long") o.format = TExportFormat::Long;
  else if (format == "wide") o.format = TExportFormat::Wide;
  else throw UsageError("--format is long or wide");
  if (args.has("utc") && args.has("local")) throw UsageError("--utc and --local exclude each other");
  o.local = args.has("local");
  o.calibrated = args.has("calibrated");
  if (auto v = args.value("serial")) o.serials = CommaList(*v);
  if (auto v = args.value("site")) o.sites = CommaList(*v);
  if (auto v = args.value("from")) o.from = TimeOption("from", *v, false);
  if (auto v = args.value("to")) o.to = TimeOption("to", *v, true);
  const std::filesystem::path out = std::filesystem::absolute(args.positional[1]);
  const TExportResult r = ExportCsv(archive, o, out);
  std::cout << "saved " << out.string() << ' ' << r.lines << " lines\n";
  if (r.loggers == 0) std::cerr << "archive: no logger matches\n";
  return kExitOk;
}

}  // namespace

int RunArchive(const Args& args, const Context& ctx) {
  if (args.positional.empty()) throw UsageError("archive needs import, status, export, set or loggers");
  const std::string& what = args.positional[0];
  if (what != "import" && what != "status" && what != "export" && what != "set" && what != "loggers")
    throw UsageError("unknown archive command '" + what + "'");
  const auto settings = ReadSettings(ctx, "archive");
  const std::string url = ResolveArchiveUrl(args.value("archive").value_or(""), settings->ArchiveUrl, ctx.home.string());
  try {
    TArchive archive = TArchive::Open(url);
    if (what == "import") return Import(archive, args, *settings, ctx);
    if (what == "status") return Status(archive, args);
    if (what == "set") return Set(archive, args, ctx);
    if (what == "loggers") return Loggers(archive);
    return Export(archive, args);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << "archive: " << e.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace quern::cli
