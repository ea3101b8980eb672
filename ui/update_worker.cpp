// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/update_worker.h"

#include <QMetaObject>

namespace quern::ui {

UpdateWorker::~UpdateWorker() {
  cancel_->store(true);
  if (thread_.joinable()) thread_.join();
}

bool UpdateWorker::Start(TUpdateRequest request) {
  if (busy_) return false;
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  request.http.cancel = cancel_.get();
  thread_ = std::thread([this, request = std::move(request)] {
    TUpdateReport report = CheckUpdates(request);
    // Queued: runs on this object's thread; dropped if the object is gone (the
    // destructor joins before that can happen).
    QMetaObject::invokeMethod(this, [this, report = std::move(report)] { Deliver(report); }, Qt::QueuedConnection);
  });
  return true;
}

void UpdateWorker::Deliver(const TUpdateReport& report) {
  busy_ = false;
  if (thread_.joinable()) thread_.join();
  if (OnDone) OnDone(report);
}

}  // namespace quern::ui
