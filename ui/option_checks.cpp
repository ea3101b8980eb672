#include "ui/option_checks.h"

#include "analysis/date_format.h"
#include "model/format_datetime.h"
#include "model/program_file.h"

namespace quern::ui {

bool IsDecimalSeparator(std::string_view s) { return s == "." || s == ","; }

bool DateTimeFormatRoundTrips(std::string_view format) {
  if (format.empty()) return false;
  // Day above 12 and a four-digit year, so the reader can tell day, month and year apart.
  const TDateTime sample = EncodeDateTime(2031, 11, 23, 17, 45, 0, 0);
  std::string text;
  try {
    text = FormatDateTime(format, sample);
  } catch (const std::exception&) {
    return false;
  }
  // As the viewer reads a data file: the day found from the dates, else a guess.
  TFormatSettings fs = DefaultFormatSettings();
  try {
    const std::string line = "1;" + text + ";0";  // the time is a data line's second field
    const std::vector<std::string_view> lines{line};
    if (!DetectDateFormat(lines, fs)) GuessDateFormat(text, fs);
  } catch (const EDateFormatError&) {
    return false;
  }
  TDateTime back = 0;
  if (!TryStrToDateTime(text, back, fs)) return false;
  return DateTimeToMilliseconds(back) / 60000 == DateTimeToMilliseconds(sample) / 60000;
}

std::filesystem::path SaveFolderPath(const std::string& setting, const std::filesystem::path& home) {
  if (setting.empty()) return home / "data";
  return std::filesystem::path(PathInFolder(setting, home.string()));
}

}  // namespace quern::ui
