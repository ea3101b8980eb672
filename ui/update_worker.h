// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the update check on a thread of its own and hands the report back on the
// user-interface thread; the window never waits for the network.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "engine/update_check.h"

namespace quern::ui {

class UpdateWorker : public QObject {
  Q_OBJECT
 public:
  explicit UpdateWorker(QObject* parent = nullptr) : QObject(parent) {}
  ~UpdateWorker() override;

  // False when a check is running already.
  bool Start(TUpdateRequest request);
  bool Busy() const { return busy_; }
  // Called on the user-interface thread with the report.
  std::function<void(const TUpdateReport&)> OnDone;

 private:
  void Deliver(const TUpdateReport& report);

  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  bool busy_ = false;
};

}  // namespace quern::ui
