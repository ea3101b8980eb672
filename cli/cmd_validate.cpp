#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

#include "analysis/data_file_reader.h"
#include "analysis/dataset_checks.h"
#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"
#include "cli/command.h"
#include "config/ini_load.h"
#include "model/decimal.h"
#include "store/text_lines.h"

namespace quern::cli {

namespace {

// "YYYY-MM-DD hh:mm:ss"
bool ParseNow(const std::string& text, TDateTime& out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  return TryEncodeDateTime(y, mo, d, h, mi, s, 0, out);
}

}  // namespace

// The dataset checks on a data file; a duplicate-free copy "_<name>" beside it when
// the file holds duplicates.
int RunValidate(const Args& args, const Context& ctx) {
  if (args.positional.size() != 1) throw UsageError("give one data file");
  TDateTime now = NowUTC();
  if (auto text = args.value("now"))
    if (!ParseNow(*text, now)) throw UsageError("--now needs \"YYYY-MM-DD hh:mm:ss\"");
  const config::TIniLoad ini(ctx.ini, ctx.home);
  const std::filesystem::path file = std::filesystem::absolute(args.positional[0]);
  Tdmd dmd(ctx.home);
  ApplyDataFileSettings(ini, dmd);
  std::vector<TMereni> list;
  TLoadOptions options;
  options.fillTable = false;
  options.onInRange = [&list](const TMereni& m) { list.push_back(m); };
  const TLoadResult r = LoadDataFile(file, dmd, options, ReadFileSummary(file, DefaultFormatSettings()).format);
  // A data file does not record the logger's mode, which the interval check needs: take
  // the one given, else the mode the settings put loggers into.
  int mode = ini.Mode;
  if (auto text = args.value("mode")) {
    if (!TryStrToInt(*text, mode) || mode < 0 || mode > 255) throw UsageError("--mode needs a mode code 0..255");
  }
  for (TMereni& m : list)
    if (m.fMode == 0) m.SetMode(static_cast<std::uint8_t>(mode));
  if (r.skipped > 0) std::cerr << "validate: " << file.string() << ": skipped " << r.skipped << " lines\n";
  if (!r.dateGuess.empty()) std::cerr << "validate: " << file.string() << ": " << r.dateGuess << '\n';
  TDatasetCheck check;
  check.LastFileEvent = Tdmd::loadLastLine(file, r.format);
  check.DataFile = file.string();
  check.DataFolder = file.parent_path();
  check.DeviceType = r.deviceType;
  check.DateTimeFormat = ini.DateTimeFormat;
  check.DecimalSeparator = ini.FloatSeparator.empty() ? '.' : ini.FloatSeparator[0];
  std::vector<TEvent> events;
  try {
    events = check.DoAnalysis(&list, now);
  } catch (const EDatasetCheckError& e) {
    std::cerr << "validate: " << file.string() << ": " << e.what() << '\n';
    return kExitFailed;
  }
  bool passed = true;
  for (const TEvent& e : events) {
    std::cout << FormatEvent(e) << '\n';
    passed = passed && e.Passed();
  }
  if (!check.SavedCopy().empty()) {
    const auto bytes = ReadFileBytes(check.SavedCopy());
    std::cout << "saved " << check.SavedCopy().string() << ' ' << (bytes ? SplitLines(*bytes).size() : 0) << " lines\n";
  }
  return passed ? kExitOk : kExitFailed;
}

}  // namespace quern::cli
