// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/archive_importer.h"

#include <QLocale>
#include <QMetaObject>

#include "archive/download_archiver.h"
#include "archive/import_paths.h"

namespace quern::ui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ArchiveImporter::ArchiveImporter(std::string url, std::filesystem::path home, QObject* parent)
    : QObject(parent), url_(std::move(url)), home_(std::move(home)), thread_([this] { Run(); }) {}

ArchiveImporter::~ArchiveImporter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ArchiveImporter::Saved(const TWrittenFile& file, const config::TIniSettings& ini,
                            std::optional<std::int64_t> battery, std::optional<std::int64_t> capacity) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({file, ini, battery, capacity});
  }
  wake_.notify_one();
}

bool ArchiveImporter::Idle() const {
  std::lock_guard lock(mutex_);
  return jobs_.empty() && !busy_;
}

void ArchiveImporter::Post(const QString& text, bool failed) {
  // Queued to this object's thread; the destructor joins before the object goes.
  QMetaObject::invokeMethod(this, [this, text, failed] { emit Said(text, failed); }, Qt::QueuedConnection);
}

void ArchiveImporter::Run() {
  // The archiver keeps a reference to the settings: its own copy, set per file.
  config::TIniSettings ini;
  archive::TDownloadArchiver archiver(url_, ini, home_);
  TWrittenFile current;
  archiver.OnImport = [this](const archive::TPathImport& imp) { Post(ImportWords(imp), false); };
  archiver.OnError = [this, &current](const std::string& why) {
    Post(tr("%1 was not added to the archive: %2. The file is kept; add it later with \"quern-cli archive import\".")
             .arg(Q(current.path.filename().string()), Q(why)),
         true);
  };
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // ending, with every file handed over imported
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    ini = job.ini;
    current = job.file;
    archiver.Saved(job.file, job.battery, job.capacity);
    if (job.file.kind == "data")
      QMetaObject::invokeMethod(this, [this] { emit Imported(); }, Qt::QueuedConnection);
    lock.lock();
    busy_ = false;
  }
}

QString ImportWords(const archive::TPathImport& imp) {
  const QLocale locale;
  const QString name = Q(imp.path.filename().string());
  QStringList parts;
  for (const archive::TImportResult& r : imp.results) {
    if (r.already) {
      parts << ArchiveImporter::tr("%1 is in the archive already (as %2)").arg(name, Q(r.alreadyAs));
      continue;
    }
    QString line = ArchiveImporter::tr("Added to the archive: logger %1, %2 records (%3 new, %4 there already)")
                       .arg(Q(r.serial), locale.toString(r.records), locale.toString(r.added), locale.toString(r.same));
    if (r.conflicts > 0)
      line += ArchiveImporter::tr("; %1 records differ from what the archive holds for the same times").arg(locale.toString(r.conflicts));
    parts << line;
    for (const archive::TConflictReport& c : r.conflictFiles)
      parts << ArchiveImporter::tr("%1 records of logger %2 differ between %3 and %4").arg(locale.toString(c.count)).arg(Q(r.serial), name, Q(c.otherFile));
  }
  return parts.join('\n');
}

}  // namespace quern::ui
