// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace quern::viewer {

// What a piece of work sees of its task: progress to report and a cancel request.
class TaskControl {
 public:
  // Core progress callbacks: (position, maximum); false once cancel was asked for.
  bool Progress(std::size_t position, std::size_t maximum) {
    position_.store(position, std::memory_order_relaxed);
    if (maximum > 0) maximum_.store(maximum, std::memory_order_relaxed);
    return !cancelled_.load(std::memory_order_relaxed);
  }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  friend class BackgroundTask;
  std::atomic<std::size_t> position_{0}, maximum_{0};
  std::atomic<bool> cancelled_{false};
};

// Runs one piece of long work at a time on a worker thread, so the window stays
// responsive. Progress is polled by a timer (a line-by-line reader would flood the
// event queue with signals); the finishing step runs on the UI thread.
class BackgroundTask : public QObject {
  Q_OBJECT
 public:
  using Work = std::function<void(TaskControl&)>;
  // error: empty on success; cancelled: the work saw the cancel request.
  using Done = std::function<void(const QString& error, bool cancelled)>;

  explicit BackgroundTask(QObject* parent = nullptr);
  ~BackgroundTask() override;

  bool Running() const { return running_; }
  // false (and nothing starts) while another piece of work runs.
  bool Start(const QString& title, Work work, Done done);
  void Cancel();
  // Waits for the running work to end (tests, closing).
  void Wait();

 signals:
  void started(const QString& title);
  void progress(qint64 position, qint64 maximum);
  void finished();

 private:
  void Finish(const QString& error);

  TaskControl control_;
  std::thread thread_;
  QTimer poll_;
  Done done_;
  bool running_ = false;
};

}  // namespace quern::viewer
