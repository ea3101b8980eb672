// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thr: the one worker thread that talks to loggers. It owns the adapter link, runs the
// loop chosen by its loop type, walks through the device states and reports every step
// through its two queues (TThrQueues); what it stores goes through the data module.
//
// The window steers it through DevState, LoopType, RestartLoop, Stop, the settings and
// the link's stop flag; each is safe to set from any thread and acted on at the next pass.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/thr_context.h"
#include "engine/thr_queues.h"
#include "link/make_link.h"
#include "link/virt.h"
#include "store/dmd.h"

namespace quern {

class TMemoryDownload;

// One entry of the list of settings done: the state that did it and its text (at most
// 39 characters).
struct TSetState {
  TDevState State = tInit;
  std::string Msg;
};

class Thr final : public ThrContext {
 public:
  // `home` is the program folder ("Exceptions.txt", "FW/quern.tau", relative files).
  Thr(Tdmd& dmd, std::filesystem::path home);
  ~Thr() override;
  Thr(const Thr&) = delete;
  Thr& operator=(const Thr&) = delete;

  // --- Life cycle ---
  // The adapter link (the ComPort setter): set before Start.
  void SetLink(std::unique_ptr<TVirt> link);
  void SetComPort(int comPort, const TLinkSettings& settings);
  // Starts the thread; when it runs already, DevState := tStart.
  void Start();
  // A job run once on the device thread in place of the loops, after which the thread
  // ends (the firmware commands of the command line). Set before Start.
  void SetTask(std::function<void()> task) { task_ = std::move(task); }
  // Stop request of the thread; also stops the link.
  void Terminate();
  // Waits until the thread has ended.
  void Join();
  bool Finished() const { return finished_.load(); }

  // --- Steering (any thread) ---
  void SetLoopType(TLoopType type) { fLoopType.store(type); }
  TLoopType LoopType() const { return fLoopType.load(); }
  TDevState DevState() const override { return fDevState.load(); }
  // tTerminated also stops the link.
  void SetDevState(TDevState state) override;
  // Ends the current pass: the link stops, the state becomes tEndThread.
  void RestartLoop();
  // Holds the reading loop at its next pass while on.
  void SetStop(bool on);
  bool Stop() const { return fStop.load(); }
  void SetTerminateNip(bool on);
  // "Read again": forget the serial downloaded in this run of the loop.
  void ClearOldSerial() { clearOldSerial_.store(true); }
  // Back to the reading loop from another loop without reading the logger of the last
  // pass once more: the loop waits for a logger with another serial, as after a download
  // ("Read again" still reads it).
  void ResumeReading();
  // A whole copy of the settings, adopted at the start of the next pass.
  void SetSettings(const TThrSettings& settings);
  // Stores a command for tNBCommand: the settings and NB-IoT loops send it once and
  // report the reply with a tNBCommand notice.
  void CommandAndWait(const std::string& cmd);
  // The state the next loop entered starts in instead of its own (the command line
  // starts a settings chain or the adapter at once). Set before the loop is entered.
  void SetEntryState(TDevState state);

  TThrQueues& Queues() { return queues_; }

  // Raised on the device thread with an error text ("Adapter not found", ...); set it
  // before Start.
  std::function<void(const std::string&)> OnError;
  // Called on the device thread by the production loop once before it writes a serial
  // number into a logger: empty when the number is recorded as given, else why not
  // (then nothing is sent). Set before Start.
  std::function<std::string(const std::string&)> ReserveSerial;

  // --- Results (any thread; copies taken when the thread last reported) ---
  TMereni Info() const;
  std::string CisloAdapteru() const;
  // "HW=$D1, FW=$25" of the adapter as last read.
  std::string AdapterVersion() const;
  std::int32_t LastBlockId() const { return state_.fBlockId.load(); }
  std::uint32_t LastBlockAddr() const { return state_.fLastBlockAddr.load(); }
  // Results of the last adapter and logger firmware checks (fwNone before the first).
  TFirmwareState JxaFirmwareState() const { return jxaState_.load(); }
  TFirmwareState KvrFirmwareState() const { return kvrState_.load(); }
  // The last logger flash failed after the logger entered its loader: it must be flashed again.
  bool KvrLeftInLoader() const { return kvrLeftInLoader_.load(); }
  // The last memory download read up to the logger's end pointer (false while one runs).
  bool LastDownloadComplete() const { return downloadComplete_.load(); }
  // Measurements of the last download that no date record dated (it is then not complete).
  std::int32_t LastDownloadUndated() const { return downloadUndated_.load(); }
  // The receiver's answer to tReadOK; acted on only while the thread waits for it.
  bool AnswerReadOK(bool confirmed);
  // The texts of the settings done by the last settings chain, each followed by CR LF
  // (also the text of the tAllSet notice).
  std::string WhatWasSet() const;
  // The start/stop text last sent to an NB-IoT logger ("P01E240101F241231").
  std::string P97StartStop() const;

  // --- ThrContext ---
  bool LoggerCommand(std::string_view cmd, std::string& reply) override;
  rTux LoggerCommandState(std::string_view cmd, std::string& reply) override;
  bool CommandUntilDone(std::string_view cmd, std::string& reply) override;
  bool CommandQuick(std::string_view cmd, std::string& reply) override;
  void Report(TDevState state, std::string_view text = {}) override;
  void LogMessage(std::string_view text) override;
  void StatusText(std::int32_t panel, std::string_view text) override;
  void Beat() override;
  void Progress(std::int32_t pos) override;
  void PostMereni(const TMereni& m) override;
  void FlushRecords() override;
  void RaiseError(std::string_view text) override;
  bool SetClock(RDateTime& r) override;
  bool Pause(std::chrono::milliseconds duration) override;
  TThrSettings& Settings() override { return settings_; }
  TThrState& State() override { return state_; }
  bool RestartRequested() const override { return fRestartLoop.load(); }
  void SetRestartLoop(bool on) override { fRestartLoop.store(on); }
  bool ThreadTerminated() const override { return terminated_.load(); }
  TVirt& Nip() override { return *fNip; }
  Tdmd& Dmd() override { return dmd_; }
  const std::filesystem::path& Home() const override { return home_; }

  // --- Adapter ---
  // 1 started and versions read; 0 started, versions not read; -1 no adapter; -2 the
  // link could not be opened; -3 an error was raised while opening.
  int StartAdapter();
  // The adapter step of the settings and NB-IoT loops: a missing adapter is reported once
  // and tried again after a pause; a found one leads to `next`.
  void StepStartAdapter(TDevState next);
  int StopAdapter();

  // --- Logger commands of the loops (device thread) ---
  // "#" until done: 1 a serial, 0 not a number (logged), -1 the exchange failed.
  int ReadSerialText(std::string& serial);
  bool ReadClock(RDateTime& r);              // "C" once
  bool ReadDeviceTime();
  void StoreDeviceTime(const RDateTime& r, TDateTime dt);  // into fDeviceTime and fInfo
  std::int32_t CompareClock();
  // Seconds between the computer's UTC clock and the logger's: 255 when the logger clock
  // is invalid or three days or more off; `read` false when "C" failed.
  std::int32_t ClockOffset(RDateTime& logger, bool& read);
  // "M" once; `replied` tells a failed exchange from an undecodable reply.
  bool ReadMode(bool* replied = nullptr);
  bool ReadLed();
  void ReadAdValue();
  void Read97State();
  void ReadEepromPage();

  // The reading loop (loop type ltLoop).
  void MLoop();
  // The live measurement loop (ltHumLoop), the settings loop (ltOption), the NB-IoT
  // set-up loop (ltBurnLoop) and the production loop (ltProduction).
  void MMirage();
  void OptionLoop();
  void NbIotLoop();
  void ProductionLoop();

  // --- Procedures of the settings, NB-IoT and production loops (device thread) ---
  // The header reply decoded into the header record and fInfo.
  void TakeHeader(std::string_view reply);
  // Header quick; false (after a pause) when no logger answered.
  bool ReadHeader();
  // "#" until done into the header and fInfo.serial; fInfo.Is97 from it.
  bool ReadSerial();
  // The logger on the adapter is `serial`: into fInfo, and to the data module at once,
  // so each logger's commands go to a command log of its own.
  void TakeSerial(std::string_view serial);
  bool SetClockAndRead();
  bool SetMode();
  bool SetLed();
  // "W"/"Q" current measurement, LED, KVR3 flash check, and the capacity when asked.
  bool ReadInfo(bool withCapacity);
  void AddWhatSet(TDevState state, std::string_view text);
  void ClearWhatSet();
  bool SetStartStop97(std::int32_t into, std::int32_t from);
  bool DoBeatIntoLiveObject();
  // The KVR3 flash check: tFlashZeroError or tOverFlowError, tInit when it passed or
  // could not be made.
  TDevState FlashCheck();
  // The firmware file chosen by the logger's serial, checked against the header reply
  // and flashed when newer; fwFileNotExists when that file is missing.
  TFirmwareState CheckLoggerFirmware(std::string_view header);

  // --- Firmware jobs (device thread; see SetTask) ---
  // Starts the adapter, waits up to `wait` for a logger and flashes `file` into it
  // without a version check; the result in KvrFirmwareState() (fwNone: no logger came).
  void FlashLogger(const std::filesystem::path& file, std::chrono::milliseconds wait);
  // "Flash KVR" of the settings: starts the adapter, waits up to `wait` for a logger and
  // checks it against the firmware file of its serial with ForceKVRFw on, so a logger
  // with that version or a newer one is not flashed (fwActual in KvrFirmwareState()).
  void CheckFlashLogger(std::chrono::milliseconds wait);
  // Starts the adapter and checks its firmware against the adapter firmware file,
  // flashing it when newer or forced; the result in JxaFirmwareState().
  void FlashAdapter(bool force);

  // Appends "<local date-time> <text>" to "Exceptions.txt" in the home folder.
  void LogException(std::string_view text);

 private:
  void Execute();
  bool Posting() const;  // notices are posted only while the link runs
  bool Waiting() const;  // a waiting poster gives up
  void PublishInfo();
  void AdoptSettings();
  void WaitWhileHeld();
  // The firmware jobs: the adapter started and a logger's header within `wait`, into the
  // header record and fInfo; false when no adapter or no logger came.
  bool AwaitLogger(std::chrono::milliseconds wait, std::string& reply);
  // The version a flashed logger reports after its restart, into fInfo.
  void ReadBackVersion();

  // Steps of the reading loop.
  void StepStart();
  void StepCheckJxaFirmware();
  void StepHead();
  void StepWaitForChangeSerial();
  bool StepSerial();  // false: the loop returns
  void StepGetTime();
  void StepCompareTime();
  void StepSetTime();
  bool StepCheckKvrFirmware();  // false: the loop returns
  void StepMeteo();
  void StepSetMeteo();
  void StepSetLed();
  void StepInfo();
  void StepSeekToDate();
  void StepReadData();
  bool PassEnds() const;
  bool GateClosed() const { return settings_.GateClosed || oldLoggerGate_; }
  void EndPass();
  void SendModeCommand(std::int32_t code, bool& ok);

  // The loops other than the reading loop.
  TDevState TakeEntryState(TDevState fallback);
  // Start of a pass: releases the hold, adopts the settings; false when the loop type
  // changed. A stopped link makes the state tTerminated.
  bool BeginPass(TLoopType loop);
  // A pause that ends early when a stop is asked for, the state changes or the loop
  // type does; false when it ended early.
  bool Idle(std::chrono::milliseconds duration);
  // Counts a failed attempt of the current step: true while it may be tried again
  // (after a short pause), false once the step has failed too often.
  bool Retry();
  void StepReset();  // a new step: attempts and remembered problems forgotten
  // The state becomes `to` unless someone changed it from `from` meanwhile.
  void NextIfStill(TDevState from, TDevState to);
  void StepOptionCheckKvrFirmware();
  void StepOptionSetTime();
  bool StepNbIotSerial();
  void StepNbIotDone(TDevState notice, std::string_view text);
  void StepNbCommand(TDevState next);
  void StepWaitForAnother(TDevState next);
  bool LiveFastRead();
  void ProductionStep();
  void ProductionFail(TDevState notice, std::string_view text);
  void ProductionCheckKvrFirmware(const std::string& header);
  void ProductionSetTime();
  bool ProductionInfo();
  void ProductionAd(TDevState step);
  bool ProductionGetTime();
  bool ProductionSetMeteo();
  bool ProductionSetSerial();
  bool ProductionDeleteData();
  bool ProductionTestAfterDelete();

  // The download and firmware code.
  void DoDownload(std::uint32_t start, bool resume = false);
  void DoDownload97(std::uint32_t start);
  void DoCapacity();  // capacity, battery and recording time into fInfo
  bool DoSeekToDate(TCapRec& r);  // and reports the date found, or that none was
  void DoSetBookmark(bool verbose);
  TFirmwareState DoCheckJxaFirmware(bool force);
  TFirmwareState DoCheckKvrFirmware(const std::filesystem::path& file, std::string_view header);
  TMemoryDownload& Download();

  Tdmd& dmd_;
  std::filesystem::path home_;
  std::unique_ptr<TVirt> fNip;
  TThrQueues queues_;
  std::thread thread_;
  std::function<void()> task_;
  std::unique_ptr<TMemoryDownload> download_;

  // Written from other threads.
  std::atomic<TLoopType> fLoopType{TLoopType::ltLoop};
  std::atomic<TDevState> fDevState{tInit};
  std::atomic<bool> fRestartLoop{false};
  std::atomic<bool> fStop{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> clearOldSerial_{false};
  std::atomic<bool> resumeReading_{false};
  std::atomic<TFirmwareState> jxaState_{fwNone};
  std::atomic<TFirmwareState> kvrState_{fwNone};
  std::atomic<bool> kvrLeftInLoader_{false};
  std::atomic<bool> downloadComplete_{false};
  std::atomic<std::int32_t> downloadUndated_{0};
  std::mutex stopMutex_;
  std::condition_variable stopEvent_;  // FStopEvent: signalled when the hold ends
  std::mutex settingsMutex_;
  std::unique_ptr<TThrSettings> pendingSettings_;
  std::string extCommand_;
  std::atomic<bool> hasEntryState_{false};
  std::atomic<TDevState> entryState_{tInit};

  // Device thread only.
  TThrSettings settings_;
  TThrState state_;
  TDevState fLogState = tInit;
  std::string fMessage;
  std::chrono::steady_clock::time_point fLast{};
  bool fWasRepeat = false;
  int j_ = 0;      // failed attempts of the reading loop
  int page_ = 0;   // EEPROM page of tReadEepromFull
  bool ledRead_ = false;
  bool loopReturn_ = false;
  bool downloading_ = false;  // a memory download is running
  bool oldLoggerGate_ = false;  // a logger too old to read closed the gate (CloseGateOnOldLogger)
  // The loops other than the reading loop.
  int tries_ = 0;                 // failed attempts of the current step
  TDevState stepState_ = tInit;   // the step the attempts belong to
  bool dedupe_ = false;           // a repeated notice of one step is posted once
  std::vector<std::pair<TDevState, std::string>> stepNotices_;
  bool adapterReported_ = false;  // the missing adapter was reported
  std::string doneSerial_;        // the logger the settings or NB-IoT loop finished
  std::chrono::steady_clock::time_point liveT0_{};  // last full measurement
  // Production.
  bool prodFailed_ = false;
  std::string prodVerdict_;
  int prodFlashes_ = 0;
  RDateTime prodClock_;           // the reference clock reply of the clock-running test
  std::chrono::steady_clock::time_point prodClockAt_{};
  bool prodClockSet_ = false;
  bool prodReserved_ = false;     // the serial number is recorded as given
  TDateTime prodEraseTime_ = 0;   // UTC of the erase

  // Published for other threads.
  mutable std::mutex infoMutex_;
  TMereni infoCopy_;
  std::string adapterCopy_;
  std::string adapterVersionCopy_;
  std::string whatSetCopy_;
  std::string p97Copy_;
  std::vector<TSetState> fWhatSet;  // device thread only
};

// The zone of a clock setting in quarter hours: the explicit zone (hours) when asked for
// and set (-255 means not set), else the computer's true local offset.
// The text of a tMirage notice: the logger's serial, UTC time with milliseconds, the raw
// value and, after a full measurement, the three temperatures.
std::string LiveReadingText(const TMereni& m, bool temperatures);
// The raw value of an "H" reply of the live loop; 0 when it is not a number.
std::int32_t LiveRawValue(std::string_view reply);

std::int32_t ClockZoneQuarters(const TThrSettings& s, TDateTime utcNow);
// An NB-IoT logger stores two-digit years: a start or stop day it can hold (2001..2099).
bool NbIotDateFits(std::int32_t day);
// The text of "C=" for `utcNow`: the time in `format`, then, unless the text already holds
// a "+", the sign ("+" for a zone of one quarter or more) and the zone as two digits.
std::string ClockSetText(std::string_view format, TDateTime utcNow, std::int32_t zoneQuarters);

}  // namespace quern
