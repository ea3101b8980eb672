// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/reader_settings.h"

#include <fmt/format.h>

#include "analysis/date_format.h"

namespace quern {

void RefuseUnreadableDateTimeFormats(config::TIniLoad& ini) {
  const config::TIniSettings defaults;
  const auto refuse = [&ini](std::string& format, const std::string& fallback, std::string_view key) {
    if (DateTimeFormatRoundTrips(format)) return;
    ini.AddWarning(fmt::format("OPTIONS/{}: \"{}\" cannot be read back as the same time, using \"{}\"", key, format,
                               fallback));
    format = fallback;
  };
  refuse(ini.DateTimeFormat, defaults.DateTimeFormat, "DATETIMEFORMAT");
  refuse(ini.DateTimeFormatVarnek, defaults.DateTimeFormatVarnek, "DateTimeExperiment");
}

void ApplyDataFileSettings(const config::TIniSettings& ini, Tdmd& dmd) {
  if (!ini.LogFolder.empty()) dmd.SetLogFolder(ini.LogFolder);
  dmd.SetDateTimeFormat(ini.DateTimeFormat);
  dmd.SetDateTimeFormatVarnek(ini.DateTimeFormatVarnek);
  dmd.SetFloatSeparator(ini.FloatSeparator.empty() ? std::string(".") : ini.FloatSeparator);
  dmd.SetFileMask(ini.FileMask);
  dmd.SetPoly(ini.polyA, ini.polyB, ini.polyC);
}

void ApplyParserSettings(const config::TIniSettings& ini, TSchrott& sch) {
  sch.SetShowMicro(ini.ShowMicro);
  sch.SetMicrometreLine(ini.MicroSlope, ini.MicroInter);
  sch.SetTmpNan(ini.TmpNan);
  sch.SetHumNan(ini.HumNan);
  sch.SetMvcNan(ini.MvcNan);
}

}  // namespace quern
