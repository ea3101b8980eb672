// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/download_session.h"

namespace quern {

namespace {
using namespace std::chrono_literals;
// How long a stop request may take to end the running pass before the thread is ended.
constexpr auto kStopGrace = 30s;
}  // namespace

TDownloadSession::TDownloadSession(Tdmd& dmd, std::filesystem::path home, std::unique_ptr<TVirt> link,
                                   const TThrSettings& settings)
    : thr_(dmd, std::move(home)), rx_(thr_, dmd) {
  thr_.SetLink(std::move(link));
  thr_.SetSettings(settings);
  rx_.OnBar = [this](const TBar& bar) { OnNotice(bar); };
  rx_.OnSaved = [this](const TWrittenFile& f) {
    if (OnSaved) OnSaved(f);
  };
  rx_.OnMereni = [this](const TMereni& m) {
    if (OnMereni) OnMereni(m);
  };
}

TDownloadSession::~TDownloadSession() {
  thr_.Terminate();
  thr_.Join();
}

void TDownloadSession::OnNotice(const TBar& bar) {
  if (bar.typ == tLog) {
    switch (bar.devState) {
      case tAdapterError:
        noAdapter_ = true;
        break;
      case tSerial:
        identified_ = true;
        break;
      case tReadOK:
        // A download cut short by a lifted logger, a silent one or a stalled adapter.
        if (!thr_.LastDownloadComplete() && !stopping_) failed_ = true;
        break;
      case tSuperBlockError:
      case tFirmwareJxaError:
      case tError:
        failed_ = true;
        break;
      case tTupoFirmware:  // a logger left in its loader: done with, not read
        failed_ = true;
        if (identified_) ++loggers_;
        identified_ = false;
        break;
      case tFinal:
        if (identified_) ++loggers_;
        identified_ = false;
        break;
      default:
        break;
    }
  }
  if (OnBar) OnBar(bar);
  if (Done && Done(bar)) done_ = true;
}

int TDownloadSession::Run(int count) {
  thr_.Start();
  auto stopSince = std::chrono::steady_clock::now();
  while (true) {
    rx_.Pump(20ms);
    if (noAdapter_ || done_ || thr_.Finished() || (count > 0 && loggers_ >= count)) break;
    if (!stopping_ && StopRequested && StopRequested()) {
      stopping_ = true;
      stopSince = std::chrono::steady_clock::now();
      thr_.RestartLoop();
    }
    if (stopping_) {
      // The pass has ended once the loop waits for the next logger again. Its end is not
      // reported (the stopped link posts no notices), so the state tells.
      const TDevState s = thr_.DevState();
      if (s == tWaitForChangeSerial || s == tHead) break;
      if (std::chrono::steady_clock::now() - stopSince > kStopGrace) break;
    }
  }
  thr_.Terminate();
  thr_.Join();
  rx_.Pump(0ms);
  rx_.Finish();
  if (noAdapter_) return kSessionNoAdapter;
  return failed_ ? kSessionFailed : kSessionOk;
}

}  // namespace quern
