// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two queues from the device thread to the window: TBar notices and TMereni records
// (measurements and block markers), each bounded (2000 messages). Every message carries
// a sequence number from one counter, and the receiver takes them in that order across
// both queues, so a notice is never handled before the records posted ahead of it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "model/bar.h"
#include "model/mereni.h"

namespace quern {

struct TThrMessage {
  std::uint64_t seq = 0;
  std::variant<TBar, TMereni> body;
};

class TThrQueues {
 public:
  static constexpr std::size_t kCapacity = 2000;
  // Records that wake a waiting receiver even without a block marker.
  static constexpr std::size_t kWakeBatch = 256;
  using StopFn = std::function<bool()>;

  explicit TThrQueues(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // --- device thread ---
  // A progress, status or heartbeat notice: dropped when its queue is full.
  bool TryPostBar(const TBar& bar);
  // A device event or a record: waits while its queue is full, until `stop` says so.
  // False when it gave up (the message is not queued).
  bool PostBar(const TBar& bar, const StopFn& stop);
  bool PostMereni(const TMereni& m, const StopFn& stop);
  // Waits until the receiver has handled every record posted so far; returns at once
  // when no receiver is attached, false when `stop` ended the wait.
  bool WaitHandled(const StopFn& stop);

  // --- receiver ---
  // While attached, WaitHandled waits for the receiver.
  void Attach(bool attached);
  // The oldest message of both queues, waiting up to `timeout`. One receiver thread
  // calls it: it takes every queued message at once and hands them out one by one, so
  // up to twice the capacity may be on their way.
  std::optional<TThrMessage> Pop(std::chrono::milliseconds timeout);
  // The receiver has handled the message with this sequence number.
  void Handled(std::uint64_t seq);

  std::size_t BarCount() const;
  std::size_t MereniCount() const;
  // Wakes every waiting poster so it looks at its stop function again.
  void Wake();

 private:
  bool WaitRoom(std::unique_lock<std::mutex>& lock, const std::deque<TThrMessage>& q,
                const StopFn& stop);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;   // a message arrived
  std::condition_variable taken_;    // room was made or a message was handled
  std::deque<TThrMessage> bars_;
  std::deque<TThrMessage> records_;
  std::uint64_t nextSeq_ = 1;
  std::uint64_t lastRecordSeq_ = 0;  // sequence number of the last record queued
  std::atomic<std::uint64_t> handledSeq_{0};
  bool attached_ = false;
  int receiversWaiting_ = 0;          // receivers inside Pop's wait
  std::atomic<int> flushWaiting_{0};  // posters inside WaitHandled
  std::deque<TThrMessage> ready_;  // taken from the queues, not yet handed out (receiver only)
};

}  // namespace quern
