// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/nbiot_tab.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/format_datetime.h"

namespace quern::ui {

NbiotTab::NbiotTab(QWidget* parent) : QWidget(parent) {
  list_ = new QTreeWidget(this);
  list_->setObjectName("nbList");
  list_->setHeaderLabels({tr("name"), tr("value")});
  auto* group = new QGroupBox(tr("Status:"), this);
  status_ = new QLabel(group);
  start_ = new QLabel(tr("Start"), group);
  stop_ = new QLabel(tr("Stop"), group);
  full_ = new QLabel(tr("Full telegram"), group);
  full_->setWordWrap(true);
  command_ = new QLabel(group);
  auto* g = new QVBoxLayout(group);
  for (QLabel* l : {status_, start_, stop_, full_, command_}) {
    l->setTextFormat(Qt::PlainText);  // the logger's texts, never markup
    g->addWidget(l);
  }
  send_ = new QPushButton(tr("Send ID to LiveObject"), this);
  send_->setObjectName("bSendId");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(group);
  layout->addWidget(send_);
  connect(send_, &QPushButton::clicked, this, &NbiotTab::SendId);
}

void NbiotTab::ShowStatus(const TMereni& m) {
  status_->setText(QString::fromUtf8(m.nb->St97s.view()));
  start_->setText(tr("Start") + " " + QString::fromStdString(DateTimeToStr(m.nb->Start97)));
  stop_->setText(tr("Stop") + " " + QString::fromStdString(DateTimeToStr(m.nb->Stop97)));
  full_->setText(tr("Full telegram") + " " + QString::fromUtf8(m.nb->Full97.view()));
}

void NbiotTab::ShowEeprom(const TMereni& m) {
  list_->clear();
  auto add = [this](const QString& name, const QString& value) { list_->addTopLevelItem(new QTreeWidgetItem({name, value})); };
  add("serial", QString::fromUtf8(m.serial.view()));
  add("SimCard", QString::fromUtf8(m.nb->SimCard.view()));
  add("eep1", QString::fromUtf8(m.nb->eep1.view()));
  add("status", QString::fromUtf8(m.nb->St97s.view()));
}

void NbiotTab::SetCommand(const QString& text) { command_->setText(text); }

}  // namespace quern::ui
