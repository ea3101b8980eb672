// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/receive.h"

#include <fmt/format.h>

#include "model/number_slice.h"
#include "store/partial_downloads.h"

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
        break;
      case tStartReadData:
        pending_.clear();
        committed_ = 0;
        lastBlock_ = -1;
        open_ = true;
        savedRecords_ = 0;
        break;
      case tReadOK:
        // Every block the thread counted must have been committed here.
        thr_.AnswerReadOK(lastBlock_ + 1 == thr_.LastBlockId());
        Announce();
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
    Announce();
  }
  // The thread gave each logger its command log as it learnt the serial.
  for (const std::filesystem::path& file : dmd_.CommandFiles()) RememberLog({file, "command"});
  std::error_code ec;
  for (const TWrittenFile& f : logs_)
    if (std::filesystem::is_regular_file(f.path, ec) && OnSaved) OnSaved(f);
  logs_.clear();
}

void TReceiver::SaveIfMissing() {
  Announce();
  // What was committed after the last data file the thread wrote (none, when a stop or
  // an error ended it first) is saved here.
  if (committed_ > 1 && dmd_.TsDataCount() > savedRecords_ &&
      (thr_.LoopType() == TLoopType::ltLoop || thr_.ThreadTerminated() || thr_.Finished())) {
    try {
      dmd_.SetSerial(IntFromTextOrHex(thr_.Info().serial));
      dmd_.SaveToCSV();
    } catch (const std::exception& e) {
      // A full disk: the download failed, which the listener learns as the thread's
      // errors.
      TBar bar;
      bar.typ = tLog;
      bar.devState = tError;
      bar.msg = e.what();
      if (OnBar) OnBar(bar);
    }
    Announce();
  }
}

void TReceiver::Announce() {
  std::vector<TWrittenFile> files = dmd_.TakeSavedFiles();
  // Of the data files, only the last one of a download that reached its end is whole:
  // the others were written on the way (at a flash fault).
  std::size_t lastData = files.size();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].kind == "data") lastData = i;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TWrittenFile& f = files[i];
    if (f.kind == "logsave") {
      RememberLog(f);
      continue;
    }
    if (f.kind == "data") {
      f.partial = i != lastData || !thr_.LastDownloadComplete();
      if (open_) savedRecords_ = f.records;
      if (f.partial) {
        try {
          MarkPartial(f.path);
          RememberLog({f.path.parent_path() / kPartialListName, "partial"});
        } catch (const std::exception&) {
          // The file itself is saved; only its mark in the list is missing.
        }
      }
    }
    if (OnSaved) OnSaved(f);
  }
}

void TReceiver::RememberLog(const TWrittenFile& file) {
  if (file.path.empty()) return;
  for (const TWrittenFile& f : logs_)
    if (f.path == file.path) return;
  logs_.push_back(file);
}

}  // namespace quern
