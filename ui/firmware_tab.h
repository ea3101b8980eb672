// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Flash firmware tab: the recent logger firmware files, the chosen file's version
// line, "Flash KVR" and the log of the flash.
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quern::ui {

inline constexpr int kRecentFirmwareFiles = 5;

// The chosen file at the top, never twice, at most five.
std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& file);

class FirmwareTab : public QWidget {
  Q_OBJECT
 public:
  explicit FirmwareTab(QWidget* parent = nullptr);

  void Load(const std::vector<std::string>& recent, const std::filesystem::path& startFolder);
  std::vector<std::string> Recent() const { return recent_; }
  void Choose(const std::string& file);
  std::string Chosen() const;
  // Progress of the flash: -1 finished, other negative values the maximum, else the position.
  void Progress(int pos);
  void Log(const QString& text);
  void SetBusy(bool busy);
  QPushButton* FlashButton() const { return bAsc1_; }
  QLabel* VersionLabel() const { return labVersion_; }
  QPlainTextEdit* LogMemo() const { return memQ_; }

 signals:
  void FlashRequested(const QString& file);

 private:
  void ShowVersionLine();

  QComboBox* cbAscii1_;
  QLabel* labVersion_;
  QPushButton* bAsc1_;
  QPlainTextEdit* memQ_;
  QProgressBar* bar_;
  std::vector<std::string> recent_;
  std::filesystem::path startFolder_;
};

}  // namespace quern::ui
