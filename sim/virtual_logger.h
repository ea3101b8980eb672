// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated KVR logger: answers the text commands the program sends through the
// adapter, keeps its memory, read pointer, bookmark, clock, mode, LED and identity as a
// real logger does, and takes new firmware through its loader.
//
// The memory changes only by commands: the erase command starts it anew with a
// firmware record and a date record of the logger's clock, and every mode change
// appends a mode record.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/memory_image.h"
#include "sim/sim_clock.h"

namespace quern::sim {

struct FirmwareVersion {
  int hw = 52, fw = 1, sub = 40;
  friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// The logger firmware that the simulator's firmware files carry (and that every
// scenario's logger runs, except `oldfw`).
inline constexpr FirmwareVersion kCurrentLoggerFirmware{52, 1, 40};
// An NB-IoT logger (KVR97) is told by its hardware revision 97.
inline constexpr FirmwareVersion kCurrentNbIotFirmware{97, 1, 40};

struct NbIotSetup {
  std::string state = "02";        // "00" off, "01" paperclip wait, "02" active
  std::string start = "240301";    // yymmdd
  std::string stop = "240930";
  bool stopped = false;            // set with a trailing "S": its state reply ends in "S"
};

struct LoggerSpec {
  SimDevice device = SimDevice::Kvr4;
  std::string serial = "94012345";
  FirmwareVersion version;
  int mode = 1;
  bool led = true;
  int zoneQuarters = 4;                           // the logger's clock zone (+1 h)
  std::chrono::seconds clockError{-42};           // logger clock minus UTC at start
  std::uint32_t bookmark = 0;
  int recordsPerRead = 64;                        // raw records in one "D" reply (at least 2)
  std::chrono::milliseconds conversionTime{0};    // "W" measurement duration
  // A logger on a bench: its current measurement reads this room temperature (°C) and a
  // moisture count in range, whatever the season of its memory.
  std::optional<double> benchTemperature;
  MemorySpec memory;
  NbIotSetup nbiot;
  // The loader never takes this line of a firmware transfer (a flash fault; 2 is the
  // first program line), and the logger then stays in its loader, silent; 0: none.
  int refusedFirmwareLine = 0;
};

// What the logger sends back: a text reply (framed by the adapter: lead byte, body,
// trailer; the text starts with the lead byte "@"), or raw bytes (the loader's
// acknowledgements, which the adapter passes on as they are).
// The command that erases the memory (the production loop's DeleteCommand default).
inline constexpr std::string_view kEraseCommand = "@";

struct LoggerReply {
  std::string text;
  bool raw = false;
};

// The header name of a logger kind ("KVR4", "KVR3", "KVRT", "KVRA", "KVR97").
std::string_view DeviceName(SimDevice device);

class VirtualLogger {
 public:
  VirtualLogger(LoggerSpec spec, std::shared_ptr<const SimClock> clock);

  // One command text (without its carriage return).
  LoggerReply Answer(std::string_view command);

  // For fault injection: whether a command reads memory, and whether a read at the
  // pointer now would cross a date record (a fault there could shift the dates the
  // program keeps while it reads the block again).
  static bool IsMemoryRead(std::string_view command);
  bool ReadNearDateRecord() const;
  // Moves the read pointer on by `bytes` without reading (a pointer slip).
  void SlipPointer(std::uint32_t bytes);

  // State, for tests and the adapter.
  const LoggerSpec& Spec() const { return spec_; }
  const MemoryImage& Memory() const { return memory_.image; }
  const std::vector<SimMeasurement>& Series() const { return memory_.series; }
  std::uint32_t Pointer() const { return pointer_; }
  std::uint32_t Bookmark() const { return bookmark_; }
  int Mode() const { return mode_; }
  bool Led() const { return led_; }
  const std::string& Serial() const { return serial_; }
  FirmwareVersion Version() const { return version_; }
  int ZoneQuarters() const { return zoneQuarters_; }
  std::chrono::system_clock::time_point Clock() const;
  bool InLoader() const { return loader_.has_value(); }
  // Left in its loader by a line it could not take: it answers nothing but firmware lines.
  bool StuckInLoader() const { return stuck_; }
  // True once a read went up to the end-of-data pointer.
  bool ReadReachedEnd() const { return readReachedEnd_; }
  const NbIotSetup& NbIot() const { return nbiot_; }
  bool Registered() const { return registered_; }

  std::string HeaderText() const;
  std::string ClockText() const;

 private:
  struct Loader {
    FirmwareVersion version;
    int goodLines = 0;
  };

  LoggerReply Text(std::string text) const { return {std::move(text), false}; }
  LoggerReply Read(bool raw);
  LoggerReply Step();  // "F"
  LoggerReply SetClock(std::string_view text);
  LoggerReply Measure();  // "W"
  LoggerReply Current() const;  // "Q"
  LoggerReply Dendro() const;  // "H"
  LoggerReply NbIotState(std::string_view command);
  LoggerReply EepromPage(int page) const;
  std::optional<LoggerReply> FirmwareLine(std::string_view line);
  std::string DecodedRecord(std::uint32_t address) const;
  std::string PointerText(char letter, std::uint32_t value) const;
  LoggerReply Erase();
  void Append(const FlashSlot& slot);
  bool IsKvr97() const { return spec_.device == SimDevice::Kvr97; }

  LoggerSpec spec_;
  std::shared_ptr<const SimClock> clock_;
  GeneratedMemory memory_;
  std::uint32_t pointer_ = 0;
  std::uint32_t bookmark_ = 0;
  int mode_;
  bool led_;
  std::string serial_;
  FirmwareVersion version_;
  int zoneQuarters_;
  std::chrono::system_clock::duration clockOffset_;
  std::optional<std::chrono::steady_clock::time_point> conversionDone_;
  std::optional<Loader> loader_;
  bool stuck_ = false;
  bool readReachedEnd_ = false;
  NbIotSetup nbiot_;
  bool registered_ = false;
};

}  // namespace quern::sim
