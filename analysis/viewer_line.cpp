#include "analysis/viewer_line.h"

#include <vector>

#include "model/datetime.h"
#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "model/float_any_sep.h"
#include "model/format_datetime.h"

namespace quern {

namespace {

std::int32_t IntOrZero(std::string_view s) {
  std::int32_t v = 0;
  return TryStrToInt(s, v) ? v : 0;
}

}  // namespace

std::size_t ParseViewerLine(std::string_view line, const TFormatSettings& fs, TMereni& m) {
  thread_local std::vector<std::string_view> f;
  SplitFields(line, DetectFieldSeparator(line), f);
  if (f.size() < 2) return f.size();
  const auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };

  TDateTime dt = 0;
  if (!TryStrToDateTime(field(1), dt, fs)) dt = 0;
  if (dt > 3000 && dt <= MaxDateTime) m.dateTime = dt;
  // The parts follow the date-time kept, so a line with an unreadable date keeps the
  // previous line's date instead of falling out of the year range.
  if (m.dateTime > 0 && m.dateTime <= MaxDateTime) {
    const TDateTimeFields p = DecodeDateTime(m.dateTime);
    m.year = static_cast<std::uint16_t>(p.year);
    m.month = static_cast<std::uint8_t>(p.month);
    m.day = static_cast<std::uint8_t>(p.day);
    m.hh = static_cast<std::uint8_t>(p.hour);
    m.mm = static_cast<std::uint8_t>(p.minute);
    m.ss = static_cast<std::uint8_t>(p.second);
  }
  m.gtm = IntOrZero(field(2));
  double* const temps[] = {&m.t1, &m.t2, &m.t3};
  for (std::size_t i = 0; i < 3; ++i) {
    char sep = '.';
    if (!TryParseFloatAnySep(field(3 + i), *temps[i], sep)) *temps[i] = kNoTemperature;
  }
  m.hum = IntOrZero(field(6));
  m.mvs = IntOrZero(field(7));
  m.ErFlag = 0;
  std::int32_t flag = 0;
  if (f.size() > 8 && TryStrToInt(field(8), flag) && flag >= 0 && flag <= 255)
    m.ErFlag = static_cast<std::uint8_t>(flag);
  return f.size();
}

}  // namespace quern
