// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/guard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <spdlog/spdlog.h>

namespace quern::viewer {

void ShowError(QWidget* parent, const QString& text) {
  spdlog::error("viewer: {}", text.toStdString());
  auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::translate("Guard", "Error"), text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("errorBox"));
  box->open();
}

}  // namespace quern::viewer
