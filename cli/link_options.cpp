#include "cli/link_options.h"

#include "config/home.h"
#include "link/d2x.h"
#include "link/make_link.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"

namespace quern::cli {

LinkChoice ParseLinkChoice(const Args& args) {
  LinkChoice c;
  if (args.has("simulate")) {
    c.simulate = true;
    c.scenario = args.value("simulate").value_or("");
    if (c.scenario.empty()) c.scenario = std::string(sim::kDefaultScenario);
    if (!sim::FindScenario(c.scenario)) throw UsageError("unknown scenario: " + c.scenario);
  }
  if (auto port = args.value("port")) c.port = *port;
  if (c.simulate && !c.port.empty()) throw UsageError("--simulate and --port exclude each other");
  c.wireTiming = args.has("wire-timing");
  if (c.wireTiming && !c.simulate) throw UsageError("--wire-timing needs --simulate");
  return c;
}

ChosenLink MakeChosenLink(const LinkChoice& choice, const config::TIniLoad& ini,
                          const std::filesystem::path& home) {
  ChosenLink out;
  try {
    if (choice.simulate) {
      auto api = std::make_shared<sim::SimD2xx>(
          sim::MakeAdapter(*sim::FindScenario(choice.scenario), choice.wireTiming));
      out.sim = &api->Adapter();
      out.link = std::make_unique<TD2X>(api, home);
      return out;
    }
    TLinkSettings ls;
    ls.d2xxLibrary = ini.D2xxLibrary;
    ls.serialDevice = ini.SerialDevice;
    ls.executableFolder = config::ExecutablePath(nullptr).parent_path();
    ls.programFolder = home;
    out.link = choice.port.empty() ? MakeLink(-1, ls) : MakeSerialLink(choice.port, ls);
  } catch (const std::exception& e) {
    out.link.reset();
    out.error = e.what();
  }
  if (!out.link && out.error.empty()) out.error = "no adapter link";
  return out;
}

std::string NoAdapterText(const TVirt& link) {
  const std::string cause = link.OpenFailure();
  if (cause.empty()) return "no adapter";
  std::string text = "no adapter: " + cause;
  if (cause.find("permission denied") != std::string::npos)
    text +=
        "\n  Either install the udev rule (README, \"Adapter access\"): sudo cp 99-quern-jxa.rules "
        "/etc/udev/rules.d/ && sudo udevadm control --reload, then plug the adapter in again;"
        "\n  or use the serial link (Port setting, --port /dev/ttyUSB0) as a member of the dialout group: "
        "sudo usermod -aG dialout $USER, then log in again.";
  else if (cause.find("busy") != std::string::npos)
    text += "\n  Another program holds the adapter: close it (another quern, a serial terminal) and try again.";
  return text;
}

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
  if (!ini.LogFolder.empty()) dmd->SetLogFolder(ini.LogFolder);
  dmd->SetDateTimeFormat(ini.DateTimeFormat);
  dmd->SetDateTimeFormatVarnek(ini.DateTimeFormatVarnek);
  dmd->SetFloatSeparator(ini.FloatSeparator);
  dmd->SetFileMask(ini.FileMask);
  dmd->SetPoly(ini.polyA, ini.polyB, ini.polyC);
  return dmd;
}

}  // namespace quern::cli
