// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/thr_queues.h"

#include <algorithm>

namespace quern {

namespace {
// Posters look at their stop function at least this often while they wait.
constexpr std::chrono::milliseconds kStopPoll{20};
}  // namespace

bool TThrQueues::WaitRoom(std::unique_lock<std::mutex>& lock, const std::deque<TThrMessage>& q,
                          const StopFn& stop) {
  while (q.size() >= capacity_) {
    if (stop && stop()) return false;
    taken_.wait_for(lock, kStopPoll);
  }
  return true;
}

bool TThrQueues::TryPostBar(const TBar& bar) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (bars_.size() >= capacity_) return false;
    bars_.push_back({nextSeq_++, bar});
    // Progress, status texts and heartbeats come with every exchange; like records they
    // wake a waiting receiver only in batches (it takes them at its time-out otherwise).
    wake = receiversWaiting_ > 0 && bars_.size() >= std::min(kWakeBatch, capacity_);
  }
  if (wake) posted_.notify_all();
  return true;
}

bool TThrQueues::PostBar(const TBar& bar, const StopFn& stop) {
  {
    std::unique_lock lock(mutex_);
    if (!WaitRoom(lock, bars_, stop)) return false;
    bars_.push_back({nextSeq_++, bar});
  }
  posted_.notify_all();
  return true;
}

bool TThrQueues::PostMereni(const TMereni& m, const StopFn& stop) {
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (!WaitRoom(lock, records_, stop)) return false;
    lastRecordSeq_ = nextSeq_;
    records_.push_back({nextSeq_++, m});
    // The records of one reply are followed by their block marker: a waiting receiver is
    // woken by the marker (or a filled batch), not by every record, which would cost a
    // thread switch per record. A record left unannounced is still taken when the
    // receiver's wait times out.
    wake = receiversWaiting_ > 0 &&
           (m.BlockOper != 0 || records_.size() >= std::min(kWakeBatch, capacity_));
  }
  if (wake) posted_.notify_all();
  return true;
}

bool TThrQueues::WaitHandled(const StopFn& stop) {
  std::unique_lock lock(mutex_);
  // Records not yet announced to the receiver must not wait for its time-out.
  if (attached_ && handledSeq_ < lastRecordSeq_) posted_.notify_all();
  ++flushWaiting_;
  bool handled = true;
  while (attached_ && handledSeq_ < lastRecordSeq_) {
    if (stop && stop()) {
      handled = false;
      break;
    }
    taken_.wait_for(lock, kStopPoll);
  }
  --flushWaiting_;
  return handled;
}

void TThrQueues::Attach(bool attached) {
  {
    std::lock_guard lock(mutex_);
    attached_ = attached;
  }
  taken_.notify_all();
}

std::optional<TThrMessage> TThrQueues::Pop(std::chrono::milliseconds timeout) {
  if (ready_.empty()) {
    std::unique_lock lock(mutex_);
    ++receiversWaiting_;
    const bool any = posted_.wait_for(lock, timeout, [&] { return !bars_.empty() || !records_.empty(); });
    --receiversWaiting_;
    if (!any) return std::nullopt;
    // Everything queued is taken at once, in posting order: the device thread then meets
    // a held lock once per batch instead of once per message.
    while (!bars_.empty() || !records_.empty()) {
      std::deque<TThrMessage>* q = &records_;
      if (records_.empty() || (!bars_.empty() && bars_.front().seq < records_.front().seq)) q = &bars_;
      ready_.push_back(std::move(q->front()));
      q->pop_front();
    }
    lock.unlock();
    taken_.notify_all();
  }
  TThrMessage m = std::move(ready_.front());
  ready_.pop_front();
  return m;
}

void TThrQueues::Handled(std::uint64_t seq) {
  // One receiver: only it raises the mark. The lock is taken only to wake a flush that
  // waits (it counts itself in before it looks at the mark, so none is missed).
  if (seq > handledSeq_.load()) handledSeq_.store(seq);
  if (flushWaiting_.load() == 0) return;
  { std::lock_guard lock(mutex_); }
  taken_.notify_all();
}

std::size_t TThrQueues::BarCount() const {
  std::lock_guard lock(mutex_);
  return bars_.size();
}

std::size_t TThrQueues::MereniCount() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void TThrQueues::Wake() { taken_.notify_all(); }

}  // namespace quern
