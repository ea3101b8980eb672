// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/thr_queues.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace quern {
namespace {

using namespace std::chrono_literals;

TBar Notice(TDevState s) {
  TBar b;
  b.typ = tLog;
  b.devState = s;
  return b;
}

TMereni Record(int idx) {
  TMereni m;
  m.idx = idx;
  return m;
}

// A notice posted after records is taken only after them, though it sits in the other
// queue: the block check at tReadOK depends on it.
TEST(ThrQueues, MessagesComeOutInPostingOrderAcrossBothQueues) {
  TThrQueues q;
  q.PostMereni(Record(1), {});
  q.TryPostBar(Notice(tStartReadData));
  q.PostMereni(Record(2), {});
  q.PostMereni(Record(3), {});
  q.PostBar(Notice(tReadOK), {});
  std::vector<std::string> seen;
  while (auto m = q.Pop(0ms)) {
    if (auto* r = std::get_if<TMereni>(&m->body)) seen.push_back("r" + std::to_string(r->idx));
    else seen.push_back(std::get<TBar>(m->body).devState == tReadOK ? "ok" : "start");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"r1", "start", "r2", "r3", "ok"}));
}

TEST(ThrQueues, FullRecordQueueMakesThePosterWaitNotDrop) {
  TThrQueues q(4);
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(q.PostMereni(Record(i), [] { return false; }));
      ++posted;
    }
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(q.MereniCount(), 4u);
  EXPECT_EQ(posted.load(), 4);
  std::vector<int> got;
  while (got.size() < 10) {
    if (auto m = q.Pop(1s)) got.push_back(std::get<TMereni>(m->body).idx);
  }
  poster.join();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], i);
}

TEST(ThrQueues, FullQueuesDropProgressButAStopEndsAWaitingPoster) {
  TThrQueues q(2);
  EXPECT_TRUE(q.TryPostBar(Notice(tInit)));
  EXPECT_TRUE(q.TryPostBar(Notice(tInit)));
  EXPECT_FALSE(q.TryPostBar(Notice(tInit)));
  std::atomic<bool> stop{false};
  std::thread poster([&] { EXPECT_FALSE(q.PostBar(Notice(tReadOK), [&] { return stop.load(); })); });
  std::this_thread::sleep_for(30ms);
  stop = true;
  poster.join();
  EXPECT_EQ(q.BarCount(), 2u);
}

TEST(ThrQueues, WaitHandledWaitsForAnAttachedReceiverOnly) {
  TThrQueues q;
  q.PostMereni(Record(1), {});
  EXPECT_TRUE(q.WaitHandled({}));  // nobody attached: no wait
  q.Attach(true);
  std::atomic<bool> done{false};
  std::thread flusher([&] {
    q.WaitHandled({});
    done = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(done.load());
  auto m = q.Pop(0ms);
  ASSERT_TRUE(m);
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(done.load());  // taken but not yet handled
  q.Handled(m->seq);
  flusher.join();
  EXPECT_TRUE(done.load());
}

// Records wake a waiting receiver only with their block marker; a flush must still get
// unmarked records handled without the receiver sitting out its whole wait.
TEST(ThrQueues, AFlushWakesAReceiverForRecordsWithoutAMarker) {
  TThrQueues q;
  q.Attach(true);
  std::vector<int> got;
  std::thread receiver([&] {
    while (got.size() < 3) {
      if (auto m = q.Pop(60s)) {
        got.push_back(std::get<TMereni>(m->body).idx);
        q.Handled(m->seq);
      }
    }
  });
  std::this_thread::sleep_for(20ms);  // the receiver waits
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) q.PostMereni(Record(i), {});
  EXPECT_TRUE(q.WaitHandled({}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  receiver.join();
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace quern
