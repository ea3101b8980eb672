// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

#include "analysis/file_check.h"
#include "cli/command.h"
#include "cli/settings.h"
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
  const auto settings = ReadSettings(ctx, "validate");
  const config::TIniLoad& ini = *settings;
  const std::filesystem::path file = std::filesystem::absolute(args.positional[0]);
  // A data file does not record the logger's mode, which the interval check needs: take
  // the one given, else the mode the settings put loggers into.
  const int mode = static_cast<int>(IntOption(args, "mode", 0, 255).value_or(ini.ModeCode()));
  TFileCheck check;
  try {
    check = CheckDataFile(file, ini, static_cast<std::uint8_t>(mode), now);
  } catch (const EDatasetCheckError& e) {
    std::cerr << "validate: " << file.string() << ": " << e.what() << '\n';
    return kExitFailed;
  }
  if (check.load.skipped > 0)
    std::cerr << "validate: " << file.string() << ": skipped " << check.load.skipped << " lines\n";
  if (!check.load.dateGuess.empty()) std::cerr << "validate: " << file.string() << ": " << check.load.dateGuess << '\n';
  const std::vector<TEvent>& events = check.events;
  bool passed = true;
  for (const TEvent& e : events) {
    std::cout << FormatEvent(e) << '\n';
    passed = passed && e.Passed();
  }
  if (!check.savedCopy.empty()) {
    const auto bytes = ReadFileBytes(check.savedCopy);
    std::cout << "saved " << check.savedCopy.string() << ' ' << (bytes ? SplitLines(*bytes).size() : 0) << " lines\n";
  }
  return passed ? kExitOk : kExitFailed;
}

}  // namespace quern::cli
