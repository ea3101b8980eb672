// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ini_load.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/ini_file.h"
#include "model/mode_text.h"
#include "model/program_file.h"

namespace fs = std::filesystem;

namespace quern::config {

namespace {

constexpr const char* kButtons = "BUTTONS";
constexpr const char* kHistory = "HISTORY";
constexpr const char* kAdapter = "ADAPTER";
constexpr const char* kFiles = "FILES";
constexpr const char* kCalibration = "CALIBRATION";
constexpr const char* kOptions = "OPTIONS";
constexpr const char* kProduction = "PRODUCTION";

// The order of one blank is stored under this name, which survives editors that trim.
constexpr const char* kSpaceOrder = "!SPACE";

std::string SlashPath(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t semi = s.find(';', pos);
    if (semi == std::string::npos) semi = s.size();
    if (semi > pos) out.push_back(s.substr(pos, semi - pos));
    pos = semi + 1;
  }
  return out;
}

int32_t DayNumber(TDateTime d) {
  double t = std::trunc(d);
  if (!std::isfinite(t) || t < INT32_MIN || t > INT32_MAX) return 0;
  return static_cast<int32_t>(t);
}

// Reads keys with the field's current value as the default.
class Reader {
 public:
  Reader(const TIniFile& ini, std::vector<std::string>& warnings) : ini_(ini), warnings_(warnings) {}

  // A value longer than any real one (a path, a format, a mask) keeps the default.
  void operator()(const char* section, const char* key, std::string& v,
                  std::size_t limit = kMaxSettingChars) const {
    std::string text = ini_.ReadString(section, key, v);
    if (text.size() > limit) {
      warnings_.push_back(fmt::format("{}/{}: {} characters, longer than any real value (at most {}), using the default",
                                      section, key, text.size(), limit));
      return;
    }
    v = std::move(text);
  }
  // A value that is not a number keeps the default and is reported.
  void operator()(const char* section, const char* key, int32_t& v) const {
    CheckNumber(section, key, std::to_string(v));
    v = ini_.ReadInteger(section, key, v);
  }
  void operator()(const char* section, const char* key, bool& v) const {
    CheckNumber(section, key, v ? "1" : "0");
    v = ini_.ReadBool(section, key, v);
  }
  // A float that is not a number keeps its default and is reported.
  void operator()(const char* section, const char* key, double& v) const {
    std::string text = ini_.ReadString(section, key, FormatIniFloat(v));
    if (auto parsed = ParseIniFloat(text)) {
      v = *parsed;
    } else {
      warnings_.push_back(fmt::format("{}/{}: \"{}\" is not a number, using {}", section, key, text,
                                      FormatIniFloat(v)));
    }
  }
  void Date(const char* section, const char* key, TDateTime& v) const {
    CheckNumber(section, key, std::to_string(DayNumber(v)));
    v = ini_.ReadInteger(section, key, DayNumber(v));
  }

 private:
  void CheckNumber(const char* section, const char* key, const std::string& def) const {
    if (!ini_.ValueExists(section, key)) return;
    const std::string text = ini_.ReadString(section, key, "");
    if (!text.empty() && !ParseIniInteger(text))
      warnings_.push_back(fmt::format("{}/{}: \"{}\" is not a number, using {}", section, key, text, def));
  }

  const TIniFile& ini_;
  std::vector<std::string>& warnings_;
};

template <class Array>
auto& Element(Array& a, int i) {
  if (i < 1 || i > kButtonCount) throw std::out_of_range(fmt::format("button index {} out of 1..{}", i, kButtonCount));
  return a[static_cast<size_t>(i - 1)];
}

// The file names a setting of this name holds must not name a folder.
bool NamesAFolder(const std::string& value, const fs::path& programFolder) {
  if (value.empty()) return false;
  if (value.back() == '/' || value.back() == '\\') return true;
  std::error_code ec;
  return fs::is_directory(FirmwarePath(programFolder, value), ec);
}

constexpr const char* kBaudRates = "600;1200;2400;4800;9600;14400;19200;38400;57600;115200;230400;460800";

}  // namespace

TIniSettings::TIniSettings() {
  static constexpr const char* kOrders[] = {"!SPACE", "S=$000000", "E", "D", "P", "G", "H",
                                            "W",      "Q",         "C", "#", "M", "M=01"};
  for (int i = 0; i < kButtonCount; ++i) {
    fButtonName[static_cast<size_t>(i)] = std::to_string(i + 1);
    if (static_cast<size_t>(i) < std::size(kOrders)) fButtonOrder[static_cast<size_t>(i)] = kOrders[i];
  }
  BaudRates = SplitList(kBaudRates);
}

TIniLoad::TIniLoad(fs::path iniPath, fs::path programFolder, TDateTime today)
    : programFolder_(std::move(programFolder)) {
  SetDlfName(std::move(iniPath), today);
}

void TIniLoad::SetDlfName(fs::path iniPath, TDateTime today) {
  dlfName_ = std::move(iniPath);
  if (programFolder_.empty()) programFolder_ = dlfName_.parent_path();
  Load(today);
}

TDateTime TIniLoad::DefaultReadDate(TDateTime today) {
  int y = 0, m = 0, d = 0;
  DecodeDate(today, y, m, d);
  if (m == 1) return EncodeDate(y - 1, 12, 1);
  return EncodeDate(y, m - 1, 1);
}

void TIniLoad::Load(TDateTime today) {
  static_cast<TIniSettings&>(*this) = TIniSettings{};
  ReadDate = DefaultReadDate(today);
  warnings_.clear();

  TIniFile ini;
  try {
    ini = TIniFile::FromFile(dlfName_);
  } catch (const std::system_error& e) {
    warnings_.push_back(fmt::format("{}: {}, using the defaults", dlfName_.string(), e.what()));
  }
  Reader read(ini, warnings_);

  read(kButtons, "TEST", TestBut);
  read(kButtons, "AUTOTEST", AutoTest);
  for (int i = 1; i <= 5; ++i) {
    for (auto [key, list] : {std::pair{"A", &Atx}, std::pair{"B", &Btx}}) {
      std::string v = ini.ReadString(kHistory, fmt::format("{}{}", key, i), fmt::format("DEFAULT{}", i));
      if (v.find("DEFAULT") == std::string::npos) list->push_back(v);
    }
  }
  for (int i = 1; i <= kButtonCount; ++i) {
    read(kButtons, fmt::format("NAME{}", i).c_str(), ButtonName(i));
    read(kButtons, fmt::format("ORDER{}", i).c_str(), ButtonOrder(i));
    if (ButtonOrder(i) == kSpaceOrder) {
      ButtonOrder(i) = " ";
      ButtonName(i) = "MEZERA";
    }
  }
  read(kOptions, "BeatToLO", BeatToLO);
  read(kOptions, "FlashFirmware", FlashFirmware);
  read(kOptions, "ForceKVRFirmware", ForceKVRFirmware);

  read(kCalibration, "DATABASE", CalibDb);
  read(kCalibration, "SHOWCALIB", ShowCalib);
  read(kCalibration, "CALIBPLUS", CalibPlus);

  read(kAdapter, "PORT", Port);
  read(kAdapter, "BAUD", Baud);

  read(kFiles, "TAU1", Tau1);
  read(kFiles, "TAU2", Tau2);
  read(kFiles, "END1", End1);
  read(kFiles, "END2", End2);
  read(kFiles, "IDX1", Idx1);
  read(kFiles, "IDX2", Idx2);
  read(kFiles, "ASCII1", Ascii1);
  read(kFiles, "ASCII2", AScii2);
  read(kFiles, "KvrFirmware", KvrFirmware);
  read(kFiles, "Kvr3Firmware", Kvr3Firmware);
  read(kFiles, "KVR97", Kvr97);
  for (std::string* p : {&Ascii1, &AScii2, &KvrFirmware, &Kvr3Firmware, &Kvr97}) *p = SlashPath(*p);
  {
    std::error_code ec;
    if (!Ascii1.empty() && !fs::exists(Ascii1, ec) && fs::exists(programFolder_ / Ascii1, ec))
      Ascii1 = (programFolder_ / Ascii1).string();
  }
  std::string* scriptFiles[] = {&ScriptFile1, &ScriptFile2, &ScriptFile3, &ScriptFile4};
  std::string* scriptNames[] = {&ScriptName1, &ScriptName2, &ScriptName3, &ScriptName4};
  for (int i = 0; i < 4; ++i) {
    read(kFiles, fmt::format("SCRIPT{}", i + 1).c_str(), *scriptFiles[i]);
    read(kFiles, fmt::format("ScriptName{}", i + 1).c_str(), *scriptNames[i]);
  }

  BaudRates = SplitList(ini.ReadString(kAdapter, "BAUDRATES", kBaudRates));
  read(kAdapter, "D2xxLibrary", D2xxLibrary);
  read(kAdapter, "SerialDevice", SerialDevice);
  read(kAdapter, "LatencyTimer", LatencyTimer);
  read(kAdapter, "TraceFile", TraceFile);
  if (LatencyTimer < 1 || LatencyTimer > 16) {
    warnings_.push_back(fmt::format("[ADAPTER] LatencyTimer={} is outside 1 to 16 ms, using 2", LatencyTimer));
    LatencyTimer = 2;
  }
  read(kAdapter, "FirmwarePassphrase", FirmwarePassphrase);
  read(kAdapter, "UpdateHost", UpdateHost);
  read(kAdapter, "UpdateHostChina", UpdateHostChina);
  read(kAdapter, "PrivateUpdateHost", PrivateUpdateHost);
  read(kAdapter, "UpdateCaFile", UpdateCaFile);
  read(kAdapter, "PingHost", PingHost);

  // Averaging is a per-session choice: read, then reset.
  read(kOptions, "AvgGraph", AverageGraph);
  read(kOptions, "AvgWindow", AvgWindow);
  read(kOptions, "SaveAverages", SaveAverages);
  AverageGraph = false;
  AvgWindow = 1;
  SaveAverages = false;
  read(kOptions, "AutoSaveGraph", AutoSaveGraph);
  read(kOptions, "BetaFeatures", BetaFeatures);

  read(kOptions, "MODE", Mode);
  read(kOptions, "SETTIME", SetTime);
  read(kOptions, "SetTimeSetup", SetTimeSetup);
  read(kOptions, "SETMETEO", ChangeMode);
  read(kOptions, "READDATA", ReadData);
  read(kOptions, "ReadAll", ReadAll);
  read(kOptions, "BOOKMARK", ReadFromBookMark);
  read(kOptions, "ReadFromDate", ReadFromDate);
  ChooseReadStart(ini);
  read(kOptions, "CreateBookMark", CreateBookMark);
  read(kOptions, "ShowGraphAfterRead", ShowGraphAfterRead);
  read(kOptions, "GraphStopsComm", GraphStopsComm);
  read(kOptions, "DownloadInterval", DownloadInterval);
  read(kOptions, "LedDiodeOff", LedDiodeOff);
  read(kOptions, "TimezoneFromIni", TimeZoneFromIni);
  read(kOptions, "ExplicitTimeZone", ExplicitTimeZone);
  read(kOptions, "DeadDevMode", DeadDevMode);
  read(kOptions, "ExperimentVarnek", ExperimentVarnek);
  read(kOptions, "TYPZARIZENI", TypZarizeni);
  read(kOptions, "F97", F97);
  read(kOptions, "UpdateFirmware", UpdateFirmware);
  read(kOptions, "CHECKUPDATE", CheckUPdate);
  read(kOptions, "TabFirmware", TabFirmware);
  read(kOptions, "MaxKVRFW", MaxKvrFw);
  read(kOptions, "ForceFlashJXA", ForceFlashJXA);

  read(kOptions, "PTCOUNT", MirageCount);
  read(kOptions, "PTSLEEP", MirageSleep);
  read(kOptions, "PTW", MirageW);
  read(kOptions, "PT1", MirageT1);
  read(kOptions, "PT2", MirageT2);
  read(kOptions, "PT3", MirageT3);
  read(kOptions, "PHUM", MirageHum);
  read(kOptions, "PTEMP", MirageTemp);
  read(kOptions, "COMPORT", ComPort);
  read(kOptions, "Pelko", Pelko);
  read(kOptions, "INVENT", Invent);
  read(kOptions, "FormatTest", FormatTest);

  read(kProduction, "EnableProduction", EnableProduction);
  read(kProduction, "SerialNumber", SerialNumber);
  read(kProduction, "TIMEFORMAT", TimeFormat, kMaxFormatChars);
  read(kProduction, "DeleteDevice", DeleteDevice);
  read(kProduction, "DeleteCommand", DeleteCommand);
  read(kProduction, "AutoIncrement", AutoIncrement);
  read(kProduction, "SetSerial", SetSerial);
  read(kProduction, "SetupAD", SetupAD);
  read(kProduction, "FEAD", FEAD);
  read(kProduction, "ADLOW", AdLow);
  read(kProduction, "ADHIGH", AdHigh);
  read(kProduction, "AD255", Ad255);
  read(kProduction, "TMIN", TMin);
  read(kProduction, "TMAX", TMax);
  read(kProduction, "HMIN", HMin);
  read(kProduction, "HMAX", HMax);
  read(kProduction, "AVGTDEV", AvgTDev);
  read(kProduction, "TMPNan", TmpNan);
  read(kProduction, "HumNan", HumNan);
  read(kProduction, "MvcNan", MvcNan);
  read(kProduction, "JumpOverFFFF", JumpOverFFFF);
  read(kProduction, "CheckOverFlow", CheckOverFlow);
  read(kProduction, "BelgiumSerial", BelgiumSerial);
  bool productionSafeMode = false;
  read(kProduction, "SAFEMODE", productionSafeMode);

  read.Date(kOptions, "ReadDate", ReadDate);
  read(kOptions, "SAVEFOLDER", SaveFolder);
  read(kOptions, "LOGFOLDER", LogFolder);
  read(kOptions, "DATETIMEFORMAT", DateTimeFormat, kMaxFormatChars);
  read(kOptions, "DateTimeExperiment", DateTimeFormatVarnek, kMaxFormatChars);
  read(kOptions, "FLOATSEPARATOR", FloatSeparator, kMaxFormatChars);
  read(kOptions, "FileMask", FileMask, kMaxFormatChars);
  read(kOptions, "DecimalSeparator", DecimalSeparator);
  read(kOptions, "ArchiveUrl", ArchiveUrl);
  read(kOptions, "ArchiveAfterDownload", ArchiveAfterDownload);
  read(kOptions, "SAFEMODE", SafeMode);
  SafeMode = SafeMode || productionSafeMode;
  read(kOptions, "REPAIRMODE", RepairMode);
  read(kOptions, "EMODE", EMode);
  read(kOptions, "SHOWMICRO", ShowMicro);
  read(kOptions, "MICROSLOPE", MicroSlope);
  read(kOptions, "MICROCROSS", MicroInter);
  read(kOptions, "FA", polyA);
  read(kOptions, "FB", polyB);
  read(kOptions, "FC", polyC);
  read(kOptions, "ValidateData", ValidateData);
  RefuseFolders();
  if (Mode < 1 || Mode > 6)
    warnings_.push_back(fmt::format("{}/MODE: {} is not a position in the mode list (1 Basic, 2 Meteo, 3 Smart, "
                                    "4 Intensive, 5 Experiment, 6 Hour), using 1 (Basic)",
                                    kOptions, Mode));
}

void TIniLoad::RefuseFolders() {
  // Every setting that names a file: a folder there would stop whatever opens it.
  const TIniSettings defaults;
  const struct {
    const char* key;
    std::string TIniSettings::*field;
  } files[] = {
      {"FILES/TAU1", &TIniSettings::Tau1},           {"FILES/TAU2", &TIniSettings::Tau2},
      {"FILES/ASCII1", &TIniSettings::Ascii1},       {"FILES/ASCII2", &TIniSettings::AScii2},
      {"FILES/KvrFirmware", &TIniSettings::KvrFirmware}, {"FILES/Kvr3Firmware", &TIniSettings::Kvr3Firmware},
      {"FILES/KVR97", &TIniSettings::Kvr97},         {"FILES/SCRIPT1", &TIniSettings::ScriptFile1},
      {"FILES/SCRIPT2", &TIniSettings::ScriptFile2}, {"FILES/SCRIPT3", &TIniSettings::ScriptFile3},
      {"FILES/SCRIPT4", &TIniSettings::ScriptFile4}, {"CALIBRATION/DATABASE", &TIniSettings::CalibDb},
      {"ADAPTER/D2xxLibrary", &TIniSettings::D2xxLibrary}, {"ADAPTER/UpdateCaFile", &TIniSettings::UpdateCaFile},
  };
  for (const auto& f : files) {
    std::string& value = this->*f.field;
    if (!NamesAFolder(value, programFolder_)) continue;
    warnings_.push_back(fmt::format("{}: \"{}\" is a folder, not a file, using \"{}\"", f.key, value, defaults.*f.field));
    value = defaults.*f.field;
  }
  for (const auto& history : {std::pair{"HISTORY/A", &Atx}, std::pair{"HISTORY/B", &Btx}}) {
    const char* key = history.first;
    std::erase_if(*history.second, [&](const std::string& v) {
      const bool folder = NamesAFolder(v, programFolder_) || v.size() > kMaxSettingChars;
      if (folder) warnings_.push_back(fmt::format("{}: a recent file that is a folder or too long is dropped", key));
      return folder;
    });
  }
}

void TIniLoad::ChooseReadStart(const TIniFile& ini) {
  // A key stored true picks the choice, whatever the defaults of the other two; with none,
  // the whole memory is read. Of several, the narrowest wins.
  const auto on = [&](const char* key) { return ini.ValueExists(kOptions, key) && ini.ReadBool(kOptions, key, false); };
  const bool all = on("ReadAll"), bookmark = on("BOOKMARK"), date = on("ReadFromDate");
  ReadFromDate = date;
  ReadFromBookMark = bookmark && !date;
  ReadAll = !ReadFromDate && !ReadFromBookMark;
  if (all + bookmark + date > 1)
    warnings_.push_back(fmt::format("{}/ReadAll, BOOKMARK, ReadFromDate: more than one is on, reading {}", kOptions,
                                    date ? "from ReadDate" : "from the bookmark"));
}

std::uint8_t TIniSettings::ModeCode() const { return Mode >= 1 && Mode <= 6 ? ModeFromIndex(Mode - 1) : ModeFromIndex(0); }

void TIniLoad::SaveIni() const {
  // Re-read the file so lines written by others since start-up are kept.
  TIniFile ini = TIniFile::FromFile(dlfName_);
  auto relative = [&](const std::string& path) {
    fs::path p(path);
    if (!p.is_absolute() || programFolder_.empty()) return path;
    fs::path rel = p.lexically_relative(programFolder_);
    return rel.empty() ? path : rel.generic_string();
  };

  ini.WriteBool(kCalibration, "SHOWCALIB", ShowCalib);
  ini.WriteBool(kCalibration, "CALIBPLUS", CalibPlus);

  ini.WriteBool(kOptions, "SETTIME", SetTime);
  ini.WriteBool(kOptions, "SetTimeSetup", SetTimeSetup);
  ini.WriteBool(kOptions, "SETMETEO", ChangeMode);
  ini.WriteBool(kOptions, "READDATA", ReadData);
  ini.WriteBool(kOptions, "SaveAverages", SaveAverages);
  ini.WriteBool(kOptions, "AvgGraph", AverageGraph);
  ini.WriteBool(kOptions, "ReadAll", ReadAll);
  ini.WriteBool(kOptions, "BOOKMARK", ReadFromBookMark);
  ini.WriteBool(kOptions, "CreateBookMark", CreateBookMark);
  ini.WriteInteger(kOptions, "MODE", Mode);
  ini.WriteString(kOptions, "SAVEFOLDER", SaveFolder);
  if (!ArchiveUrl.empty()) ini.WriteString(kOptions, "ArchiveUrl", ArchiveUrl);
  ini.WriteBool(kOptions, "ArchiveAfterDownload", ArchiveAfterDownload);
  ini.WriteBool(kOptions, "ShowGraphAfterRead", ShowGraphAfterRead);
  ini.WriteString(kOptions, "FLOATSEPARATOR", FloatSeparator);
  ini.WriteBool(kOptions, "CHECKUPDATE", CheckUPdate);
  ini.WriteBool(kOptions, "ReadFromDate", ReadFromDate);
  ini.WriteBool(kOptions, "BetaFeatures", BetaFeatures);
  ini.WriteBool(kOptions, "SafeMode", SafeMode);
  ini.WriteBool(kOptions, "EMODE", EMode);
  ini.WriteString(kOptions, "DATETIMEFORMAT", DateTimeFormat);
  ini.WriteInteger(kOptions, "ReadDate", DayNumber(ReadDate));

  ini.WriteInteger(kAdapter, "PORT", Port);
  ini.WriteInteger(kAdapter, "BAUD", Baud);

  ini.WriteString(kFiles, "TAU1", Tau1);
  ini.WriteString(kFiles, "ASCII1", relative(Ascii1));
  ini.WriteString(kFiles, "ASCII2", relative(AScii2));

  ini.WriteBool(kOptions, "TimezoneFromIni", TimeZoneFromIni);
  ini.WriteInteger(kOptions, "ExplicitTimeZone", ExplicitTimeZone);
  ini.WriteInteger(kOptions, "DownloadInterval", DownloadInterval);
  ini.WriteBool(kOptions, "SAFEMODE", SafeMode);
  ini.WriteBool(kOptions, "REPAIRMODE", RepairMode);
  ini.WriteBool(kOptions, "FlashFirmware", FlashFirmware);
  ini.WriteBool(kOptions, "LedDiodeOff", LedDiodeOff);
  ini.WriteBool(kOptions, "ExperimentVarnek", ExperimentVarnek);
  ini.WriteInteger(kOptions, "TYPZARIZENI", TypZarizeni);
  ini.WriteBool(kOptions, "SHOWMICRO", ShowMicro);
  ini.WriteBool(kOptions, "BetaFeatures", BetaFeatures);
  ini.WriteBool(kOptions, "AutoSaveGraph", AutoSaveGraph);
  ini.WriteInteger(kOptions, "PTCOUNT", MirageCount);
  ini.WriteInteger(kOptions, "PTSLEEP", MirageSleep);
  ini.WriteInteger(kOptions, "PTW", MirageW);
  ini.WriteInteger(kOptions, "PTEMP", MirageTemp);
  ini.WriteBool(kOptions, "BEATTOLO", BeatToLO);
  ini.WriteBool(kOptions, "F97", F97);
  ini.WriteBool(kOptions, "ValidateData", ValidateData);

  // A key past the end of its list is set back to its placeholder: left as it was, an
  // old entry would come back as a second copy on the next start.
  for (auto [key, list] : {std::pair{"A", &Atx}, std::pair{"B", &Btx}}) {
    for (size_t i = 0; i < 5; ++i) {
      std::string name = fmt::format("{}{}", key, i + 1);
      if (i < list->size()) ini.WriteString(kHistory, name, (*list)[i]);
      else if (ini.ValueExists(kHistory, name)) ini.WriteString(kHistory, name, fmt::format("DEFAULT{}", i + 1));
    }
  }

  for (int i = 1; i <= kButtonCount; ++i) {
    ini.WriteString(kButtons, fmt::format("NAME{}", i), ButtonName(i));
    const std::string& order = ButtonOrder(i);
    ini.WriteString(kButtons, fmt::format("ORDER{}", i), order == " " ? kSpaceOrder : order);
  }

  ini.WriteFloat(kOptions, "FA", polyA);
  ini.WriteFloat(kOptions, "FB", polyB);
  ini.WriteFloat(kOptions, "FC", polyC);

  ini.WriteString(kAdapter, "D2xxLibrary", D2xxLibrary);
  ini.WriteString(kAdapter, "SerialDevice", SerialDevice);
  ini.WriteInteger(kAdapter, "LatencyTimer", LatencyTimer);
  ini.WriteString(kAdapter, "TraceFile", TraceFile);
  ini.WriteString(kAdapter, "FirmwarePassphrase", FirmwarePassphrase);
  ini.WriteString(kAdapter, "UpdateHost", UpdateHost);
  ini.WriteString(kAdapter, "UpdateHostChina", UpdateHostChina);
  ini.WriteString(kAdapter, "PingHost", PingHost);

  ini.SaveToFile(dlfName_);
}

std::string& TIniLoad::ButtonName(int i) { return Element(fButtonName, i); }
std::string& TIniLoad::ButtonOrder(int i) { return Element(fButtonOrder, i); }
std::string& TIniLoad::ButtonSmallOrder(int i) { return Element(fButtonSmallOrder, i); }
std::string& TIniLoad::ButtonSmallCount(int i) { return Element(fButtonSmallCount, i); }
const std::string& TIniLoad::ButtonName(int i) const { return Element(fButtonName, i); }
const std::string& TIniLoad::ButtonOrder(int i) const { return Element(fButtonOrder, i); }

}  // namespace quern::config
