// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NBIOT tab: the NB-IoT EEPROM record of the logger, its status and "Send ID to
// LiveObject".
#include <QWidget>

#include "model/mereni.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quern::ui {

class NbiotTab : public QWidget {
  Q_OBJECT
 public:
  explicit NbiotTab(QWidget* parent = nullptr);
  void ShowStatus(const TMereni& m);
  void ShowEeprom(const TMereni& m);
  void SetCommand(const QString& text);
  QPushButton* SendButton() const { return send_; }

 signals:
  void SendId();

 private:
  QTreeWidget* list_;
  QLabel* status_;
  QLabel* start_;
  QLabel* stop_;
  QLabel* full_;
  QLabel* command_;
  QPushButton* send_;
};

}  // namespace quern::ui
