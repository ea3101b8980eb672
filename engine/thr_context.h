// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ThrContext: what the device thread offers the code that runs inside it (the memory
// download, the firmware checks, the loops). The thread (Thr) implements it; tests may
// implement it over a scripted link. Everything here is used only on the device thread,
// except where a member says otherwise.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_types.h"
#include "link/virt.h"
#include "model/cap_rec.h"
#include "model/clock_value.h"
#include "model/datetime.h"
#include "model/dev_state.h"
#include "model/firmware.h"
#include "model/firmware_state.h"
#include "model/mereni.h"
#include "store/dmd.h"

namespace quern {

// Loop run by the thread's dispatcher.
enum class TLoopType : std::uint8_t {
  ltNonex,
  ltLoop,        // reading loop
  ltHumLoop,     // live measurement loop
  ltProduction,  // production loop; the dispatcher ends after it
  ltBurnLoop,    // NB-IoT set-up loop
  ltOption,      // settings loop
  ltFin,         // ends the dispatcher
  ltAdaMan,
};

// Highest logger memory address.
inline constexpr std::uint32_t MAXADDRESS = 0x3FFFFF;

// The settings of the thread. The window hands over a whole copy (Thr::SetSettings),
// which the thread adopts at the start of its next pass; the thread's own changes (for
// example SafeMode forced on for an old hardware revision) go to its working copy.
struct TThrSettings {
  int32_t ComPort = -1;
  bool ReadDevice = true;  // download memory in the reading loop
  bool CreateBookMark = true;
  bool ReadFromBookMark = false;
  bool ReadFromDate = false;
  TDateTime ReadDate = 0;
  bool proSetTime = true;  // set the logger clock
  bool SafeMode = false;   // no bookmark and no clock set after a download
  bool EMode = false;      // read with "E"
  bool RepairMode = false;
  bool DeadDevMode = false;
  // A firmware gate is closed (firmware too old to read with): the reading loop keeps to
  // the adapter and sends nothing to a logger.
  bool GateClosed = false;
  // A logger whose firmware is too old to read closes the gate at once (the window, which
  // then waits for a flash); without it the loop tries the logger again each pass.
  bool CloseGateOnOldLogger = false;
  // Firmware.
  bool FlashFirmware = true;
  bool ForceKVRFw = false;
  bool ForceJXAFw = false;
  bool CanUpdateFirmware = true;
  bool ReflashFirmware = false;
  std::string KvrFirmware = "fw/KVR.txt";
  std::string Kvr3Firmware = "fw/KVR3.txt";
  std::string T97Firmware = "fw/KVR97.txt";
  bool F97 = false;
  std::string JxaFirmware;         // adapter firmware file; empty: <home>/FW/quern.tau
  std::string FirmwarePassphrase;  // passphrase of the adapter firmware file
  std::string UpdateHost;          // update server (scheme and host); empty: none
  std::string UpdateHostChina;
  std::string PrivateUpdateHost;   // the one update host that may be asked over http://
  std::string UpdateCaFile;        // trust anchors of a private update host; empty: the system's
  // Mode and LED.
  bool ChangeMode = false;
  int32_t MeteoIndex = 0;  // mode code; +128 for "off"
  bool SetVarnekMode = false;
  bool LedDiodeOff = false;
  bool WorkingZero = false;  // set the bookmark without downloading
  // Dendrometers.
  bool SetupAD = false;
  bool ShowMicro = false;
  double MicroSlope = 0.2716909629901287;
  double MicroInter = 0;
  // Placeholders for values a device kind does not have.
  int32_t TmpNan = -200;
  int32_t HumNan = -200;
  int32_t MvcNan = -200;
  // Clock.
  std::string TimeFormat = "20yy'/'mm'/'dd,HH:MM:SS";
  bool TimeZoneFromIni = false;
  int32_t ExplicitTimeZone = -255;  // hours; -255: not set, the local zone is used
  // Data files.
  std::string SaveFolder;
  std::string FileMask = "%TYP%_%SERIAL%_%DATE%_%ID%";
  bool AvgGraph = false;
  // Download.
  bool JumpOverFFFF = false;
  bool CheckOverFlow = false;
  // Stored only.
  bool HumTest = false;
  bool EnableProduction = false;
  bool EnableNbIot = false;
  int32_t DownloadInterval = 60;
  int32_t MirageSleep = 120;
  double ArtTime = 0;
  std::string VersionInfo;
  // Production.
  bool proSetupSerial = false;
  int32_t proSerialNumber = 92170001;
  bool proAutoIncrement = false;
  bool proDeleteDevice = false;
  bool proEraseConfirmed = false;  // the operator confirmed erasing a memory with data
  std::string proDeleteCommand = "@";
  int32_t proADLow = 11500;
  int32_t proADHigh = 30000;
  int32_t proAD255 = 255;
  double proTMin = 5.2;
  double proTMax = 50.4;
  int32_t proHMin = 100;
  int32_t proHMax = 4096;
  // Live loop and NB-IoT set-up.
  int32_t MirageCount = 10;
  bool MirageTemperature = false;
  int32_t DateFrom = 0;
  int32_t DateInto = 0;
  bool BeatIntoLO = false;
  std::string ExtCommand;
};

// The thread's state that the loops, the download and the firmware checks share. Only
// the device thread touches the plain fields; the atomics are also read (and some
// written) by the window.
struct TThrState {
  TMereni fInfo;        // the logger on the adapter
  TMereni fMereni;      // the record being decoded
  TMereni fStareMereni; // the previous decoded record
  TMereni fPredDat;     // the record before the last date record
  RFirmware fKvrHeader; // last decoded logger header
  TCapRec fCapRec;      // memory state of the logger
  // The date search for the logger being read (Result: the date was found, Addr: where
  // reading starts); emptied once its download began, so no other logger starts there.
  TCapRec fDateStart;
  TFirmwareState fFwState = fwNone;
  std::string fLastSerial;
  std::string fOldSerial;
  std::string fCisloAdapteru;
  std::string fAdapterVersion;  // "HW=$%s, FW=$%s"
  std::uint8_t fAdapterHw = 0;
  std::uint8_t fAdapterFW = 0;
  TDateTime fDeviceTime = 0;
  // Download state.
  std::atomic<std::int32_t> fBlockId{0};        // blocks committed in this download
  std::atomic<std::uint32_t> fLastBlockAddr{0}; // start of the last committed block
  std::int32_t fEventsCount = 0;
  std::uint8_t FFCount = 0;
  bool fWasData = false;
  std::string fCmdRead = "D";
  std::vector<TMereni> fArr;  // records of the running download
  TDateTime fDat = 0;         // date of the last date record
  bool fParserVarnek = false;
  bool fFw23Fix = false;
  // Files of the last download.
  std::filesystem::path DataFile;
  std::filesystem::path BinaryFile;
};

class ThrContext {
 public:
  virtual ~ThrContext() = default;

  // --- Logger commands (framed as "$55;$40;..." and written to the command log) ---
  // One exchange; true when it ended in xFinal.
  virtual bool LoggerCommand(std::string_view cmd, std::string& reply) = 0;
  // One exchange logged as two lines; the end state, with malformed final replies
  // turned into xErrorRespond.
  virtual rTux LoggerCommandState(std::string_view cmd, std::string& reply) = 0;
  // Repeats until it succeeds, the adapter is gone, or a stop is requested.
  virtual bool CommandUntilDone(std::string_view cmd, std::string& reply) = 0;
  // At most about 26 ms of attempts, none within 20 ms of the previous quick command.
  virtual bool CommandQuick(std::string_view cmd, std::string& reply) = 0;

  // --- Notices and records to the window ---
  // Also remembers the state and the text as the last notice.
  virtual void Report(TDevState state, std::string_view text = {}) = 0;
  // Reports the current DevState() with the text.
  virtual void LogMessage(std::string_view text) = 0;
  virtual void StatusText(std::int32_t panel, std::string_view text) = 0;
  virtual void Beat() = 0;
  // Below -1 sets the maximum to the absolute value, -1 ends, 0 and above the position.
  virtual void Progress(std::int32_t pos) = 0;
  // Records and block markers, kept in order; waits while the queue is full.
  virtual void PostMereni(const TMereni& m) = 0;
  // Returns once the receiving side has taken every record posted so far, so the
  // committed blocks are in the data store: call it before Dmd().SaveToCSV(). Returns
  // at once when no receiver is attached or the thread is being terminated.
  virtual void FlushRecords() = 0;
  virtual void RaiseError(std::string_view text) = 0;

  // --- Clock commands used at the end of a download ---
  // "C=" with the current UTC time and the zone; the reply decoded into r.
  virtual bool SetClock(RDateTime& r) = 0;

  // --- Pauses ---
  // Sleeps, but returns early when a stop is requested; false when it did.
  virtual bool Pause(std::chrono::milliseconds duration) = 0;

  // --- State ---
  virtual TThrSettings& Settings() = 0;
  virtual TThrState& State() = 0;
  virtual TDevState DevState() const = 0;  // atomic; the window may write it
  virtual void SetDevState(TDevState state) = 0;
  virtual bool RestartRequested() const = 0;  // fRestartLoop
  virtual void SetRestartLoop(bool on) = 0;
  virtual bool ThreadTerminated() const = 0;  // the thread's own stop request
  virtual TVirt& Nip() = 0;                   // the adapter link
  virtual Tdmd& Dmd() = 0;                    // the data module
  virtual const std::filesystem::path& Home() const = 0;  // program folder

  // True when the thread, the link or the state asks the running work to end.
  bool StopRequested() {
    return ThreadTerminated() || Nip().Terminated.load() || DevState() == tTerminated ||
           RestartRequested();
  }
};

// The dendrometer value in micrometres when ShowMicro is on (raw below 256: 8890, raw
// below 1280: 0), else the raw value.
inline std::int32_t AdToMicrometres(const TThrSettings& s, std::int32_t raw) {
  if (!s.ShowMicro) return raw;
  if (raw < 256) return 8890;
  if (raw < 1280) return 0;
  return static_cast<std::int32_t>((raw - s.MicroInter) * s.MicroSlope + 0.5);
}

}  // namespace quern
