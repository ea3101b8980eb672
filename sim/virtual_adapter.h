// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated JXA adapter: takes the bytes the program writes (packets built from
// packet text, or the loader's 8-byte packets), answers its own commands, passes logger
// commands to the logger on its platform and frames the logger's replies (lead byte,
// body, trailer; long replies in parts with the continuation trailer 0x7F).
//
// Adapter commands: 0xF0 adapter number (status, 4 bytes), 0xF1 hardware and firmware
// (status, 2 bytes), 0xC0 platform touch (0x55 a logger lies there, 0xFE none),
// 0x55 0x40 <text> CR logger pass-through, 0xFA start the loader, 0x60 0x00 <version>
// set the version of a freshly loaded image. A rising DTR edge resets the adapter.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/fault_plan.h"
#include "sim/sim_clock.h"
#include "sim/virtual_logger.h"

namespace quern::sim {

struct AdapterSettings {
  std::uint8_t hardware = 0xD1;
  std::uint8_t firmware = 0x25;
  std::array<std::uint8_t, 4> number{0x12, 0x34, 0x56, 0x78};
  bool wireTiming = false;      // pace the bytes as the line would
  FaultSettings faults;
  int emptyTouches = 2;         // platform touches without a logger between two loggers
};

// The line: 500 000 baud, 10 bits a byte, and a fixed turnaround per exchange.
inline constexpr std::chrono::nanoseconds kByteTime{20'000};
inline constexpr std::chrono::microseconds kTurnaround{1'000};

class VirtualAdapter {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // The loggers come onto the platform one after the other: the next one when the one
  // before was read to its end and the program asks for its header or serial again.
  VirtualAdapter(AdapterSettings settings, std::vector<LoggerSpec> loggers,
                 std::shared_ptr<const SimClock> clock = nullptr);
  ~VirtualAdapter();

  // Host side of the line.
  void Write(std::span<const std::uint8_t> bytes);
  std::size_t Available() const;  // bytes that have arrived by now
  std::size_t Read(std::span<std::uint8_t> out);
  void PurgeReceive();   // what the host has not read yet
  void PurgeTransmit();  // what the adapter has not taken yet
  void SetDtr(bool on);
  void SetRts(bool on);
  std::uint32_t ModemStatus() const;
  // When the next byte that has not arrived yet will arrive (wire timing only).
  std::optional<SteadyTime> NextArrival() const;
  // When the next byte of this value that has not arrived yet will arrive (wire timing only).
  std::optional<SteadyTime> NextArrivalOf(std::uint8_t value) const;

  // State.
  std::chrono::nanoseconds WireTime() const { return wireTime_; }
  std::uint8_t Hardware() const { return settings_.hardware; }
  std::uint8_t Firmware() const { return firmware_; }
  bool InLoader() const { return session_.has_value(); }
  // Program words of the last image loaded completely.
  const std::map<std::uint16_t, std::uint16_t>& Program() const { return program_; }
  VirtualLogger* Logger() { return logger_.get(); }
  // Loggers that were taken off the platform, in order.
  const std::vector<std::unique_ptr<VirtualLogger>>& Lifted() const { return lifted_; }
  int FaultsInjected() const { return faults_.Injected(); }
  const SimClock& Clock() const { return *clock_; }

 private:
  struct Byte {
    std::uint8_t value;
    SteadyTime at;
  };
  struct LoaderSession {
    std::map<std::uint16_t, std::uint16_t> words;
    int bad = 0;
  };

  void Process();
  void Handle(std::span<const std::uint8_t> packet);
  void LoaderPacket(std::span<const std::uint8_t> packet);
  void FinishLoader();
  void PassThrough(std::string_view command);
  std::uint8_t Touch();
  void Reply(std::initializer_list<std::uint8_t> bytes);
  void Queue(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Frame(const std::string& text, Fault fault) const;
  void Reset();

  AdapterSettings settings_;
  std::shared_ptr<const SimClock> clock_;
  std::deque<LoggerSpec> waiting_;
  std::unique_ptr<VirtualLogger> logger_;
  std::vector<std::unique_ptr<VirtualLogger>> lifted_;
  int emptyLeft_ = 0;
  int serialQueries_ = 0;      // "#" asked of the logger on the platform
  bool memoryTouched_ = false; // its memory was read
  FaultPlan faults_;

  std::vector<std::uint8_t> in_;
  std::deque<Byte> out_;
  SteadyTime requestEnd_{};  // when the last request finished arriving
  SteadyTime lineOut_{};     // when the adapter's last byte left
  std::chrono::nanoseconds wireTime_{0};

  std::uint8_t firmware_;
  bool dtr_ = false, rts_ = false;
  std::optional<LoaderSession> session_;
  std::map<std::uint16_t, std::uint16_t> program_;
  bool imageLoaded_ = false;  // a complete image waits for its version (0x60)
};

}  // namespace quern::sim
