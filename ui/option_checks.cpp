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
  const std::string_view date = DatePart(text);
  TFormatSettings fs = DefaultFormatSettings();
  const auto sep = date.find_first_not_of("0123456789");
  if (sep == std::string_view::npos) return false;
  fs.DateSeparator = date[sep];
  GuessDateFormat(text, fs);
  TDateTime back = 0;
  if (!TryStrToDateTime(text, back, fs)) return false;
  return DateTimeToMilliseconds(back) / 60000 == DateTimeToMilliseconds(sample) / 60000;
}

std::filesystem::path SaveFolderPath(const std::string& setting, const std::filesystem::path& home) {
  if (setting.empty()) return home / "data";
  return std::filesystem::path(PathInFolder(setting, home.string()));
}

}  // namespace quern::ui
