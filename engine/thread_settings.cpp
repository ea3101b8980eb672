// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/thread_settings.h"

#include "store/text_file.h"


namespace quern {

TThrSettings ThreadSettings(const config::TIniLoad& ini, const std::filesystem::path& home) {
  TThrSettings s;
  s.ComPort = ini.ComPort;
  s.ReadDevice = ini.ReadData;
  s.CreateBookMark = ini.CreateBookMark;
  s.ReadFromBookMark = ini.ReadFromBookMark;
  s.ReadFromDate = ini.ReadFromDate;
  s.ReadDate = ini.ReadDate;
  s.proSetTime = ini.SetTimeSetup;  // SETTIME is kept for the file only
  s.SafeMode = ini.SafeMode;
  s.EMode = ini.EMode;
  s.RepairMode = ini.RepairMode;
  s.DeadDevMode = ini.DeadDevMode;
  s.FlashFirmware = ini.FlashFirmware;
  s.ForceKVRFw = ini.ForceKVRFirmware;
  s.ForceJXAFw = ini.ForceFlashJXA;
  s.CanUpdateFirmware = ini.UpdateFirmware;
  s.KvrFirmware = ini.KvrFirmware;
  s.Kvr3Firmware = ini.Kvr3Firmware;
  s.T97Firmware = ini.Kvr97;
  s.F97 = ini.F97;
  s.JxaFirmware = ini.Tau1;
  s.FirmwarePassphrase = ini.FirmwarePassphrase;
  s.UpdateHost = ini.UpdateHost;
  s.UpdateHostChina = ini.UpdateHostChina;
  s.PrivateUpdateHost = ini.PrivateUpdateHost;
  s.UpdateCaFile = ini.UpdateCaFile;
  s.ChangeMode = ini.ChangeMode;
  s.LedDiodeOff = ini.LedDiodeOff;
  s.SetupAD = ini.SetupAD;
  s.ShowMicro = ini.ShowMicro;
  s.MicroSlope = ini.MicroSlope;
  s.MicroInter = ini.MicroInter;
  s.TmpNan = ini.TmpNan;
  s.HumNan = ini.HumNan;
  s.MvcNan = ini.MvcNan;
  s.TimeFormat = ini.TimeFormat;
  s.TimeZoneFromIni = ini.TimeZoneFromIni;
  s.ExplicitTimeZone = ini.ExplicitTimeZone;
  s.SaveFolder = ini.SaveFolder.empty() ? (home / "data").string() : ini.SaveFolder;
  s.FileMask = ini.FileMask;
  s.JumpOverFFFF = ini.JumpOverFFFF;
  s.CheckOverFlow = ini.CheckOverFlow;
  s.DownloadInterval = ini.DownloadInterval;
  s.MirageSleep = ini.MirageSleep;
  s.EnableProduction = ini.EnableProduction;
  s.MeteoIndex = ini.ModeCode();
  return s;
}

std::unique_ptr<Tdmd> MakeDataModule(const config::TIniLoad& ini, const std::filesystem::path& home,
                                     const std::string& saveFolder) {
  auto dmd = std::make_unique<Tdmd>(home);
  dmd->SetSaveFolder(saveFolder);
  // What a killed program left half written; an hour untouched, no write still runs.
  if (!saveFolder.empty()) RemoveStaleTemporaries(saveFolder, std::chrono::hours(1));
  if (!ini.LogFolder.empty()) dmd->SetLogFolder(ini.LogFolder);
  dmd->SetDateTimeFormat(ini.DateTimeFormat);
  dmd->SetDateTimeFormatVarnek(ini.DateTimeFormatVarnek);
  dmd->SetFloatSeparator(ini.FloatSeparator);
  dmd->SetFileMask(ini.FileMask);
  dmd->SetPoly(ini.polyA, ini.polyB, ini.polyC);
  return dmd;
}

}  // namespace quern
