// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A port that plays a script: for each packet written it queues the reply chunks given
// for it, each after a delay on a virtual clock. Waits advance the virtual clock, so
// time-outs cost no real time. For tests, benchmarks and fuzzing of the protocol core.
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/port.h"

namespace quern {

struct TScriptChunk {
  std::chrono::microseconds delay{0};  // after the write (or the previous chunk)
  std::vector<std::uint8_t> bytes;
};

class ScriptedPort final : public TPort {
 public:
  // One reply (a list of chunks) per write, in order; writes beyond the script get none.
  void AddReplyChunks(std::vector<TScriptChunk> chunks);
  void AddReply(std::vector<std::uint8_t> bytes) { AddReplyChunks({TScriptChunk{{}, std::move(bytes)}}); }
  // Bytes that arrive at a virtual time regardless of writes.
  void AddArrival(std::chrono::microseconds at, std::vector<std::uint8_t> bytes);

  std::uint32_t devices = 1;             // ListDevices count
  std::vector<std::string> descriptors;  // ListDeviceByIndex texts
  bool startResult = true;
  PortStatus purgeStatus = kPortOk;
  PortStatus readStatus = kPortOk;
  std::uint32_t writeLimit = ~std::uint32_t{0};  // bytes accepted per write
  std::vector<std::vector<std::uint8_t>> written;  // every write, in order
  int starts = 0;
  int closes = 0;

  std::chrono::microseconds Elapsed() const { return now_; }
  std::size_t Pending() const;  // bytes scheduled but not yet read

  PortStatus ListDevices(std::uint32_t& count) override;
  PortStatus ListDeviceByIndex(std::uint32_t index, std::span<char> text,
                               std::uint32_t flags) override;
  PortStatus SetDataCharacteristics(PortHandle, std::uint8_t, std::uint8_t, std::uint8_t) override { return kPortOk; }
  PortStatus ClosePort(PortHandle) override;
  PortStatus SetDtr(PortHandle) override { return kPortOk; }
  PortStatus ClrDtr(PortHandle) override { return kPortOk; }
  PortStatus SetRts(PortHandle) override { return kPortOk; }
  PortStatus ClrRts(PortHandle) override { return kPortOk; }
  PortStatus Purge(PortHandle h, std::uint32_t mask) override;
  PortStatus WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t& written) override;
  PortStatus ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& read) override;
  PortStatus GetQueueStatus(PortHandle h, std::uint32_t& count) override;
  PortStatus GetModemStatus(PortHandle, std::uint32_t& status) override { status = 0; return kPortOk; }
  bool StartCommunication(PortHandle& handle, TPortLog& log) override;

  Clock::time_point Now() override { return Clock::time_point{} + now_; }
  void WaitReadable(PortHandle h, std::chrono::microseconds limit) override;
  void Pause(std::chrono::microseconds duration) override { now_ += duration; }

 private:
  struct Arrival {
    std::chrono::microseconds at;
    std::vector<std::uint8_t> bytes;
  };
  void Deliver();  // moves arrivals that are due into the queue

  std::chrono::microseconds now_{0};
  std::deque<std::vector<TScriptChunk>> replies_;
  std::deque<Arrival> arrivals_;  // sorted by time
  std::deque<std::uint8_t> queue_;
};

}  // namespace quern
