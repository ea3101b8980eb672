// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/datetime.h"

namespace quern::config {

class TIniFile;

inline constexpr int kButtonCount = 20;
// Longer setting values are refused on load: no path is longer, and no format or mask
// comes near the shorter limit.
inline constexpr std::size_t kMaxSettingChars = 4096;
inline constexpr std::size_t kMaxFormatChars = 256;

// Every stored setting with its default. Field names are the names the rest of the
// program uses for them; the INI key is given where it differs.
struct TIniSettings {
  // BUTTONS
  std::string TestBut = "$55;$40;$25";   // TEST
  std::string AutoTest = "$55;$40;$25";  // AUTOTEST
  std::array<std::string, kButtonCount> fButtonName{};   // NAMEi, default "i"
  std::array<std::string, kButtonCount> fButtonOrder{};  // ORDERi
  std::array<std::string, kButtonCount> fButtonSmallOrder{};  // never stored
  std::array<std::string, kButtonCount> fButtonSmallCount{};  // never stored

  // HISTORY: recently used files (Ai, Bi), without the "DEFAULTi" placeholders.
  std::vector<std::string> Atx;
  std::vector<std::string> Btx;

  // ADAPTER
  int32_t Port = 3;
  int32_t Baud = 9600;
  std::vector<std::string> BaudRates;  // BAUDRATES split at ";"
  std::string D2xxLibrary = "libquern-ftd2xx.so";  // driver library the D2XX link opens
  std::string SerialDevice = "/dev/ttyUSB%d";      // device path of port number %d
  int32_t LatencyTimer = 2;  // ms the adapter's chip keeps a partly filled packet (1 to 16)
  std::string TraceFile;     // every exchange on the adapter link is traced into it; empty: none
  std::string FirmwarePassphrase = "qwhtzkmrvbnxlcpdgjysfeuaoi";  // never log it
  std::string UpdateHost;       // scheme and host of the update server; empty: none
  std::string UpdateHostChina;  // the same for the China region
  std::string PrivateUpdateHost;  // the one update host that may be asked over http://
  std::string UpdateCaFile;       // trust anchors (PEM) of a private update host
  std::string PingHost;         // host of the reachability probe; empty: none

  // FILES ("\" in the logger firmware paths is read as "/")
  std::string Tau1 = "fw\\quern.tau";
  std::string Tau2 = "fw\\quern.tau";
  std::string End1 = "*";
  std::string End2 = "*";
  int32_t Idx1 = 0;
  int32_t Idx2 = 0;
  std::string Ascii1 = "fw/KVR3.txt";
  std::string AScii2 = "FWASCII_2.txt";
  std::string KvrFirmware = "fw/KVR.txt";
  std::string Kvr3Firmware = "fw/KVR3.txt";
  std::string Kvr97 = "fw/KVR97.txt";  // KVR97
  std::string ScriptFile1 = "script1.txt";  // SCRIPT1 ...
  std::string ScriptFile2 = "script2.txt";
  std::string ScriptFile3 = "script3.txt";
  std::string ScriptFile4 = "script4.txt";
  std::string ScriptName1 = "script1";
  std::string ScriptName2 = "script2";
  std::string ScriptName3 = "script3";
  std::string ScriptName4 = "script4";

  // CALIBRATION
  std::string CalibDb = "calib.db";  // DATABASE
  bool ShowCalib = false;
  bool CalibPlus = false;

  // OPTIONS: reading a logger
  int32_t Mode = 1;  // position in the mode list, from 1 ("Basic"); see ModeCode
  bool SetTime = true;
  bool SetTimeSetup = true;
  bool ChangeMode = true;  // SETMETEO
  bool ReadData = true;
  // ReadAll, BOOKMARK and ReadFromDate are one choice: after reading exactly one is true
  // (see TIniLoad::Load); the defaults apply only to a file without any of them.
  bool ReadAll = true;
  bool ReadFromBookMark = true;  // BOOKMARK
  bool ReadFromDate = false;
  TDateTime ReadDate = 0;  // stored as a day number; default: first day of the previous month
  bool CreateBookMark = true;
  bool ShowGraphAfterRead = true;
  bool GraphStopsComm = true;
  bool ValidateData = false;
  bool SafeMode = false;  // also on when PRODUCTION/SAFEMODE is
  bool RepairMode = false;
  bool EMode = false;
  int32_t DownloadInterval = 60;
  bool LedDiodeOff = false;
  bool TimeZoneFromIni = false;  // TimezoneFromIni
  int32_t ExplicitTimeZone = -255;  // hours; -255: not set
  bool DeadDevMode = false;
  bool ExperimentVarnek = false;
  int32_t TypZarizeni = 1;
  bool F97 = false;

  // OPTIONS: firmware and updates
  bool FlashFirmware = true;
  bool ForceKVRFirmware = false;
  bool ForceFlashJXA = false;
  bool UpdateFirmware = true;
  bool CheckUPdate = false;
  bool TabFirmware = false;
  int32_t MaxKvrFw = 51;

  // OPTIONS: data files and formats
  std::string SaveFolder;
  std::string LogFolder;
  std::string DateTimeFormat = "yyyy.mm.dd hh:nn";
  std::string DateTimeFormatVarnek = "dd.mm.yyyy hh:nn:ss";  // DateTimeExperiment
  std::string FloatSeparator = ".";
  std::string FileMask = "%TYP%_%SERIAL%_%DATE%_%ID%";
  std::string DecimalSeparator;
  // The field archive: a SQLite path (relative to the home folder; empty: archive.sqlite
  // there) or a postgresql:// URI; each download is imported into it when set.
  std::string ArchiveUrl;
  bool ArchiveAfterDownload = true;

  // OPTIONS: viewer and calibration
  bool AverageGraph = false;  // AvgGraph; false after every start
  int32_t AvgWindow = 1;      // 1 after every start
  bool SaveAverages = false;  // false after every start
  bool AutoSaveGraph = false;
  bool BetaFeatures = true;
  bool ShowMicro = true;
  double MicroSlope = 0.2716909629901287;
  int32_t MicroInter = 1279;  // MICROCROSS
  double polyA = -3e-9;       // FA
  double polyB = 0.000161192;   // FB
  double polyC = -0.109956505;  // FC

  // OPTIONS: live measurement loop
  int32_t MirageCount = 200;  // PTCOUNT
  int32_t MirageSleep = 120;  // PTSLEEP
  int32_t MirageW = 500;      // PTW
  int32_t MirageT1 = 20;      // PT1
  int32_t MirageT2 = 20;
  int32_t MirageT3 = 20;
  int32_t MirageHum = 400;  // PHUM
  int32_t MirageTemp = 1;   // PTEMP

  // OPTIONS: other
  bool BeatToLO = false;
  int32_t ComPort = -1;  // -1: none
  bool Pelko = false;
  int32_t Invent = 0;
  bool FormatTest = false;

  // PRODUCTION
  bool EnableProduction = false;
  int32_t SerialNumber = 92170001;
  std::string TimeFormat = "20yy'/'mm'/'dd,HH:MM:SS";
  bool DeleteDevice = false;
  std::string DeleteCommand = "@";
  bool AutoIncrement = false;
  bool SetSerial = false;
  bool SetupAD = false;
  int32_t FEAD = 0xFFFF;
  int32_t AdLow = 11500;
  int32_t AdHigh = 30000;
  int32_t Ad255 = 255;
  double TMin = 5.2;
  double TMax = 50.4;
  int32_t HMin = 100;
  int32_t HMax = 4096;
  double AvgTDev = 1.5;
  int32_t TmpNan = -200;
  int32_t HumNan = -200;
  int32_t MvcNan = -200;
  bool JumpOverFFFF = false;
  bool CheckOverFlow = false;
  bool BelgiumSerial = false;

  TIniSettings();

  // The mode code of the MODE position (1 Basic, 2 Meteo, 3 Smart, 4 Intensive,
  // 5 Experiment, 6 Hour); Basic for a position outside the list.
  std::uint8_t ModeCode() const;
};

// The program's settings in its INI file. Setting a field stores the value only;
// nothing reaches the file until SaveIni.
class TIniLoad : public TIniSettings {
 public:
  // Reads every setting from `iniPath`; a missing file or key gives the defaults.
  // `programFolder` (default: the INI's folder) anchors the firmware file paths.
  explicit TIniLoad(std::filesystem::path iniPath, std::filesystem::path programFolder = {},
                    TDateTime today = Today());

  const std::filesystem::path& DlfName() const { return dlfName_; }
  // Points at another INI file and reads every setting again from the defaults.
  void SetDlfName(std::filesystem::path iniPath, TDateTime today = Today());

  // Writes the stored settings into the file as it is on disk now, keeping every other
  // line. Throws std::system_error when the file cannot be read or replaced.
  void SaveIni() const;

  // Values that could not be used (a float that is not a number, an unreadable file),
  // each with its section and key; reading goes on with the default.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // A check made after loading (by a layer that knows more than the INI rules) adds its own.
  void AddWarning(std::string text) { warnings_.push_back(std::move(text)); }

  // Elements 1 to kButtonCount; any other index throws std::out_of_range.
  std::string& ButtonName(int i);
  std::string& ButtonOrder(int i);
  std::string& ButtonSmallOrder(int i);
  std::string& ButtonSmallCount(int i);
  const std::string& ButtonName(int i) const;
  const std::string& ButtonOrder(int i) const;

  // The first day of the month before `today`'s.
  static TDateTime DefaultReadDate(TDateTime today);

 private:
  void Load(TDateTime today);
  void ChooseReadStart(const TIniFile& ini);
  void RefuseFolders();

  std::filesystem::path dlfName_;
  std::filesystem::path programFolder_;
  std::vector<std::string> warnings_;
};

}  // namespace quern::config
