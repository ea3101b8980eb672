// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/background_task.h"

#include <QCoreApplication>
#include <exception>

namespace quern::viewer {

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {
  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, [this] {
    emit progress(static_cast<qint64>(control_.position_.load()), static_cast<qint64>(control_.maximum_.load()));
  });
}

BackgroundTask::~BackgroundTask() {
  control_.cancelled_ = true;
  if (thread_.joinable()) thread_.join();
}

bool BackgroundTask::Start(const QString& title, Work work, Done done) {
  if (running_) return false;
  if (thread_.joinable()) thread_.join();
  running_ = true;
  done_ = std::move(done);
  control_.position_ = 0;
  control_.maximum_ = 0;
  control_.cancelled_ = false;
  emit started(title);
  poll_.start();
  thread_ = std::thread([this, work = std::move(work)] {
    QString error;
    try {
      work(control_);
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
      if (error.isEmpty()) error = QCoreApplication::translate("BackgroundTask", "Error");
    } catch (...) {
      error = QCoreApplication::translate("BackgroundTask", "Unknown error");
    }
    QMetaObject::invokeMethod(this, [this, error] { Finish(error); }, Qt::QueuedConnection);
  });
  return true;
}

void BackgroundTask::Cancel() { control_.cancelled_ = true; }

void BackgroundTask::Wait() {
  if (thread_.joinable()) thread_.join();
  QCoreApplication::sendPostedEvents(this);
}

void BackgroundTask::Finish(const QString& error) {
  if (thread_.joinable()) thread_.join();
  poll_.stop();
  running_ = false;
  Done done = std::move(done_);
  done_ = nullptr;
  const bool cancelled = control_.cancelled_.load();
  emit progress(0, 0);
  if (done) done(error, cancelled);
  emit finished();
}

}  // namespace quern::viewer
