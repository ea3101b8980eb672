#include "engine/receive.h"

#include <fmt/format.h>

#include "model/number_slice.h"

namespace quern {

TReceiver::TReceiver(Thr& thr, Tdmd& dmd) : thr_(thr), dmd_(dmd) { thr_.Queues().Attach(true); }

TReceiver::~TReceiver() { thr_.Queues().Attach(false); }

int TReceiver::Pump(std::chrono::milliseconds timeout) {
  int handled = 0;
  while (auto m = thr_.Queues().Pop(timeout)) {
    Handle(*m);
    ++handled;
    timeout = std::chrono::milliseconds(0);
  }
  return handled;
}

void TReceiver::Handle(const TThrMessage& message) {
  if (const auto* m = std::get_if<TMereni>(&message.body)) HandleRecord(*m);
  else HandleNotice(std::get<TBar>(message.body));
  thr_.Queues().Handled(message.seq);
}

void TReceiver::HandleRecord(const TMereni& m) {
  // Records outside a download (the memory-state read of the info step) are shown but
  // never stored: they would be committed after the download cleared the store.
  if (!open_) {
    if (OnMereni) OnMereni(m);
    return;
  }
  switch (m.BlockOper) {
    case 0:
      pending_.push_back(m);
      break;
    case 1:
      for (TMereni& p : pending_) dmd_.PridejMereni(p, p.ReplyChunk);
      committed_ += static_cast<std::int64_t>(pending_.size());
      pending_.clear();
      lastBlock_ = m.BlockID;
      break;
    default:
      pending_.clear();
      break;
  }
  if (OnMereni) OnMereni(m);
}

void TReceiver::HandleNotice(const TBar& bar) {
  // The listener sees a notice before the receiver answers it (the thread still waits).
  if (OnBar) OnBar(bar);
  if (bar.typ == tLog) {
    switch (bar.devState) {
      case tSerial:
        committed_ = 0;
        open_ = false;
        // Each logger gets its own command log.
        dmd_.SetSerial(IntFromTextOrHex(thr_.Info().serial));
        break;
      case tStartReadData:
        pending_.clear();
        committed_ = 0;
        lastBlock_ = -1;
        open_ = true;
        fileBefore_ = dmd_.DataFile();
        break;
      case tReadOK:
        // Every block the thread counted must have been committed here.
        thr_.AnswerReadOK(lastBlock_ + 1 == thr_.LastBlockId());
        AnnounceFile();
        break;
      case tFinal:
      case tError:
        SaveIfMissing();
        open_ = false;
        pending_.clear();
        break;
      default:
        break;
    }
  }
}

void TReceiver::Finish() {
  if (open_) {
    SaveIfMissing();
    open_ = false;
    pending_.clear();
  } else {
    AnnounceFile();
  }
}

void TReceiver::SaveIfMissing() {
  if (committed_ > 1 && (thr_.LoopType() == TLoopType::ltLoop || thr_.ThreadTerminated() ||
                         thr_.Finished())) {
    const std::filesystem::path now = dmd_.DataFile();
    std::error_code ec;
    if (now.empty() || now == fileBefore_ || !std::filesystem::exists(now, ec)) {
      dmd_.SetSerial(IntFromTextOrHex(thr_.Info().serial));
      dmd_.SaveToCSV();
    }
  }
  AnnounceFile();
}

void TReceiver::AnnounceFile() {
  const std::filesystem::path now = dmd_.DataFile();
  if (now.empty() || now == fileBefore_ || now == announced_) return;
  announced_ = now;
  if (OnSaved) OnSaved(now);
}

}  // namespace quern
