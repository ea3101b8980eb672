// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/firmware_tab.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "ui/tone.h"

namespace quern::ui {

std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& file) {
  std::erase(list, file);
  list.insert(list.begin(), file);
  if (list.size() > kRecentFirmwareFiles) list.resize(kRecentFirmwareFiles);
  return list;
}

FirmwareTab::FirmwareTab(QWidget* parent) : QWidget(parent) {
  cbAscii1_ = new QComboBox(this);
  cbAscii1_->setObjectName("cbAscii1");
  cbAscii1_->setMinimumContentsLength(30);
  cbAscii1_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* browse = new QPushButton("...", this);
  browse->setObjectName("bBrowse");
  labVersion_ = new QLabel(this);
  labVersion_->setObjectName("labVersion");
  labVersion_->setTextFormat(Qt::PlainText);  // the file's first line, never markup
  labVersion_->setWordWrap(true);
  bAsc1_ = new QPushButton(tr("Flash KVR"), this);
  bAsc1_->setObjectName("bAsc1");
  bar_ = new QProgressBar(this);
  bar_->setObjectName("flashBar");
  bar_->setValue(0);
  memQ_ = new QPlainTextEdit(this);
  memQ_->setObjectName("memQ");
  memQ_->setReadOnly(true);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(tr("Firmware file"), this));
  fileRow->addWidget(cbAscii1_, 1);
  fileRow->addWidget(browse);
  auto* flashRow = new QHBoxLayout;
  flashRow->addWidget(bAsc1_);
  flashRow->addWidget(bar_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addWidget(labVersion_);
  layout->addLayout(flashRow);
  layout->addWidget(memQ_, 1);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, tr("Logger firmware file"),
                                                      QString::fromStdString(startFolder_.string()), tr("Firmware (*.txt);;All files (*)"));
    if (!file.isEmpty()) Choose(file.toStdString());
  });
  connect(cbAscii1_, &QComboBox::currentIndexChanged, this, [this] { ShowVersionLine(); });
  connect(bAsc1_, &QPushButton::clicked, this, [this] {
    if (Chosen().empty()) {
      Log(tr("Choose a firmware file first (\"...\"): nothing was flashed."));
      return;
    }
    emit FlashRequested(QString::fromStdString(Chosen()));
  });
}

void FirmwareTab::Load(const std::vector<std::string>& recent, const std::filesystem::path& startFolder) {
  startFolder_ = startFolder;
  recent_.clear();
  for (const std::string& f : recent)
    if (!f.empty() && std::find(recent_.begin(), recent_.end(), f) == recent_.end() && recent_.size() < kRecentFirmwareFiles)
      recent_.push_back(f);
  cbAscii1_->clear();
  for (const std::string& f : recent_) cbAscii1_->addItem(QString::fromStdString(f));
  ShowVersionLine();
}

void FirmwareTab::Choose(const std::string& file) {
  recent_ = WithRecentFile(recent_, file);
  const QSignalBlocker block(cbAscii1_);
  cbAscii1_->clear();
  for (const std::string& f : recent_) cbAscii1_->addItem(QString::fromStdString(f));
  cbAscii1_->setCurrentIndex(0);
  ShowVersionLine();
}

std::string FirmwareTab::Chosen() const { return cbAscii1_->currentText().toStdString(); }

void FirmwareTab::ShowVersionLine() {
  std::ifstream in(Chosen(), std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  labVersion_->setText(Chosen().empty()            ? tr("No firmware file chosen")
                       : in || !line.empty() ? QString::fromLatin1(line.c_str())
                                             : tr("The file %1 does not exist").arg(QString::fromStdString(Chosen())));
  PaintToneText(labVersion_, Tone::Neutral);
}

void FirmwareTab::Progress(int pos) {
  if (pos == -1) {
    memQ_->appendPlainText(tr("Flash finished"));
    PaintToneText(labVersion_, Tone::Done);
    bar_->setValue(0);
  } else if (pos < 0) {
    bar_->setRange(0, -pos);
    bar_->setValue(0);
    PaintToneText(labVersion_, Tone::Working);
  } else {
    bar_->setValue(std::min(pos, bar_->maximum()));
  }
}

void FirmwareTab::Log(const QString& text) { memQ_->appendPlainText(text); }

void FirmwareTab::SetBusy(bool busy) { bAsc1_->setEnabled(!busy); }

}  // namespace quern::ui
