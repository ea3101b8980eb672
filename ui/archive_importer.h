// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Each data file a download in the window saves goes into the field archive on a thread
// of its own: a full memory takes about a second, which the window never waits for.
// What each import found comes back on the user-interface thread as a sentence.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/ini_load.h"
#include "store/dmd.h"

namespace quern::archive {
struct TPathImport;
}

namespace quern::ui {

class ArchiveImporter : public QObject {
  Q_OBJECT
 public:
  // url as ResolveArchiveUrl gives it.
  ArchiveImporter(std::string url, std::filesystem::path home, QObject* parent = nullptr);
  // Imports what was handed over, then ends the thread.
  ~ArchiveImporter() override;

  // A file the download wrote, with the settings of the moment (placeholders, date
  // format) and what the logger said of its battery and memory.
  void Saved(const TWrittenFile& file, const config::TIniSettings& ini, std::optional<std::int64_t> battery,
             std::optional<std::int64_t> capacity);
  // No file waits or is being imported.
  bool Idle() const;

 signals:
  // An import, in plain words; `failed` when the file is not in the archive.
  void Said(const QString& text, bool failed);
  void Imported();

 private:
  struct Job {
    TWrittenFile file;
    config::TIniSettings ini;
    std::optional<std::int64_t> battery, capacity;
  };
  void Run();
  void Post(const QString& text, bool failed);

  std::string url_;
  std::filesystem::path home_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool ending_ = false;
  std::thread thread_;  // last: started once the rest is there
};

// What an import of a data file found, in the words of the window.
QString ImportWords(const archive::TPathImport& imp);

}  // namespace quern::ui
