// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <fstream>

#include "model/format_datetime.h"
#include "store/text_file.h"

namespace quern::ui {

namespace {
// Columns of a retention line: id;serial;datetime;zone;t1;t2;t3;hum;water.
constexpr int kShown[] = {0, 1, 2, 4, 5, 6, 7, 8};
}  // namespace

ToolsTab::ToolsTab(QWidget* parent) : QWidget(parent) {
  dPush_ = new QTableWidget(0, 8, this);
  dPush_->setObjectName("dPush");
  dPush_->setHorizontalHeaderLabels({tr("Id"), tr("Serial"), tr("Date and time"), tr("T1 (°C)"), tr("T2 (°C)"), tr("T3 (°C)"),
                                     tr("Moisture (raw count)"), tr("Water (%)")});
  dPush_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dPush_->horizontalHeader()->setStretchLastSection(true);
  edA_ = new QLineEdit(this);
  edB_ = new QLineEdit(this);
  edC_ = new QLineEdit(this);
  edA_->setObjectName("edA");
  edB_->setObjectName("edB");
  edC_->setObjectName("edC");
  cbLogAll_ = new QCheckBox(tr("Log all"), this);
  cbLogAll_->setObjectName("cbLogAll");
  auto* clear = new QPushButton(tr("Clear"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("A", this));
  row->addWidget(edA_);
  row->addWidget(new QLabel("B", this));
  row->addWidget(edB_);
  row->addWidget(new QLabel("C", this));
  row->addWidget(edC_);
  row->addWidget(cbLogAll_);
  row->addWidget(clear);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dPush_, 1);
  layout->addLayout(row);
  connect(clear, &QPushButton::clicked, this, [this] {
    lines_.clear();
    Show();
    emit Cleared();
  });
}

void ToolsTab::LoadRetention(const std::filesystem::path& file) {
  lines_.clear();
  lastIsLive_ = false;
  header_.clear();
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.find("FA=") != std::string::npos) {
      header_ = line;
      continue;
    }
    lines_.push_back(line);
  }
  Show();
}

void ToolsTab::AddLive(const TMereni& m, const std::string& decimalSeparator) {
  auto num = [&](double v, int digits) {
    QString t = QString::number(v, 'f', digits);
    if (decimalSeparator == ",") t.replace('.', ',');
    return t.toStdString();
  };
  const int id = lines_.empty() ? 1 : static_cast<int>(lines_.size()) + 1;
  const std::string line = std::to_string(id) + ";" + m.serial.str() + ";" +
                           FormatDateTime("yyyy.mm.dd hh:nn:ss", m.dateTime) + ";" + std::to_string(m.gtm) + ";" +
                           num(m.t1, 2) + ";" + num(m.t2, 2) + ";" + num(m.t3, 2) + ";" + std::to_string(m.hum) + ";" +
                           num(m.v_full, 4);
  if (cbLogAll_->isChecked() || !lastIsLive_ || lines_.empty()) lines_.push_back(line);
  else lines_.back() = line;
  lastIsLive_ = true;
  Show();
  dPush_->scrollToBottom();
}

void ToolsTab::SaveRetention(const std::filesystem::path& file) const {
  std::string text = header_.empty() ? std::string() : header_ + "\r\n";
  for (const std::string& l : lines_) text += l + "\r\n";
  EnsureFolder(file.parent_path());
  WriteFileReplace(file, text);
}

void ToolsTab::Show() {
  dPush_->setRowCount(static_cast<int>(lines_.size()));
  for (int r = 0; r < static_cast<int>(lines_.size()); ++r) {
    const QStringList fields = QString::fromLatin1(lines_[r].c_str()).split(';');
    for (int c = 0; c < 8; ++c)
      dPush_->setItem(r, c, new QTableWidgetItem(kShown[c] < fields.size() ? fields[kShown[c]] : QString()));
  }
}

void ToolsTab::SetCoefficients(double a, double b, double c) {
  edA_->setText(QString::number(a, 'g', 12));
  edB_->setText(QString::number(b, 'g', 12));
  edC_->setText(QString::number(c, 'g', 12));
}

void ToolsTab::TakeCoefficients(double& a, double& b, double& c) const {
  bool ok = false;
  double v = edA_->text().toDouble(&ok);
  if (ok) a = v;
  v = edB_->text().toDouble(&ok);
  if (ok) b = v;
  v = edC_->text().toDouble(&ok);
  if (ok) c = v;
}

}  // namespace quern::ui
