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
  {
    std::lock_guard lock(mutex_);
    if (bars_.size() >= capacity_) return false;
    bars_.push_back({nextSeq_++, bar});
  }
  posted_.notify_all();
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
  while (attached_ && handledSeq_ < lastRecordSeq_) {
    if (stop && stop()) return false;
    taken_.wait_for(lock, kStopPoll);
  }
  return true;
}

void TThrQueues::Attach(bool attached) {
  {
    std::lock_guard lock(mutex_);
    attached_ = attached;
  }
  taken_.notify_all();
}

std::optional<TThrMessage> TThrQueues::Pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ++receiversWaiting_;
  const bool any = posted_.wait_for(lock, timeout, [&] { return !bars_.empty() || !records_.empty(); });
  --receiversWaiting_;
  if (!any) return std::nullopt;
  std::deque<TThrMessage>* q = &records_;
  if (records_.empty() || (!bars_.empty() && bars_.front().seq < records_.front().seq)) q = &bars_;
  TThrMessage m = std::move(q->front());
  q->pop_front();
  lock.unlock();
  taken_.notify_all();
  return m;
}

void TThrQueues::Handled(std::uint64_t seq) {
  {
    std::lock_guard lock(mutex_);
    if (seq > handledSeq_) handledSeq_ = seq;
  }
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
