#include "analysis/reader_settings.h"

namespace quern {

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
