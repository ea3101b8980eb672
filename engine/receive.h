// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TReceiver: the receiving side of a download, shared by the command line and the main
// window. It takes the thread's messages in posting order, holds the records of a block
// until its marker commits them to the data store (or drops them), answers tReadOK with
// the block check, writes the data file at the end when the download did not, and
// announces every file written.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/thr.h"
#include "engine/thr_queues.h"
#include "store/dmd.h"

namespace quern {

class TReceiver {
 public:
  // Attaches to the thread's queues; the thread's FlushRecords then waits for it.
  TReceiver(Thr& thr, Tdmd& dmd);
  ~TReceiver();
  TReceiver(const TReceiver&) = delete;
  TReceiver& operator=(const TReceiver&) = delete;

  // Takes and handles messages until none came for `timeout`; the number handled.
  int Pump(std::chrono::milliseconds timeout);
  void Handle(const TThrMessage& message);
  // After the thread ended: saves a download whose end was never reported (a stop ends
  // the pass without notices), announces its data file, then the save log and the
  // command logs (which grow to the end).
  void Finish();

  // Every notice, before the receiver acts on it.
  std::function<void(const TBar&)> OnBar;
  // Every record as it arrives (BlockOper 0, 1 and 2).
  std::function<void(const TMereni&)> OnMereni;
  // Every file written, by the thread or by the receiver: each data file as its download
  // writes it (partial unless it is the last one of a download that reached the logger's
  // end pointer), the diagnostic and header files; at Finish the save log, the list of
  // partial data files ("partial.txt", when one was written) and the command logs.
  std::function<void(const TWrittenFile&)> OnSaved;

  std::size_t Pending() const { return pending_.size(); }
  std::int64_t Committed() const { return committed_; }  // records of this download
  std::int32_t LastCommittedBlock() const { return lastBlock_; }

 private:
  void HandleRecord(const TMereni& m);
  void HandleNotice(const TBar& bar);
  void SaveIfMissing();
  void Announce();
  void RememberLog(const TWrittenFile& file);

  Thr& thr_;
  Tdmd& dmd_;
  std::vector<TMereni> pending_;
  std::int64_t committed_ = 0;
  bool open_ = false;            // between tStartReadData and the end of the pass
  std::int32_t lastBlock_ = -1;  // BlockID of the last commit marker of this download
  std::size_t savedRecords_ = 0;  // lines of this download's last data file written
  std::vector<TWrittenFile> logs_;  // the save log and the command logs, announced at Finish
};

}  // namespace quern
