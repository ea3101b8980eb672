// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/bookmark_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/mode_choice.h"

namespace quern::ui {

BookmarkDialog::BookmarkDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("The selected parameters  will be set together with bookmark"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  changeMode_ = new QCheckBox(tr("&Change mode to"), this);
  changeMode_->setToolTip("CTRL+C");
  mode_ = new QComboBox(this);
  for (int i = 0; i < kModeCount; ++i) mode_->addItem(ModeName(i));
  mode_->setCurrentIndex(0);
  setTime_ = new QCheckBox(tr("Set system time"), this);
  ok_ = new QPushButton(tr("Save"), this);
  cancel_ = new QPushButton(tr("Cancel"), this);
  ok_->setDefault(true);
  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(changeMode_);
  modeRow->addWidget(mode_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(modeRow);
  layout->addWidget(setTime_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(changeMode_, &QCheckBox::toggled, this, &BookmarkDialog::ChangeModeToggled);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

int BookmarkDialog::Meteo() const { return changeMode_->isChecked() ? mode_->currentIndex() : -1; }

void BookmarkDialog::SetMeteo(int index) {
  fMeteo_ = index;
  const QSignalBlocker block(changeMode_);
  if (index >= 0 && index < mode_->count()) {
    changeMode_->setChecked(true);
    mode_->setEnabled(true);
    mode_->setCurrentIndex(index);
  } else {
    changeMode_->setChecked(false);
    mode_->setCurrentIndex(-1);
    mode_->setEnabled(false);
  }
}

bool BookmarkDialog::SetupTime() const { return setTime_->isChecked(); }

void BookmarkDialog::SetSetupTime(bool on) { setTime_->setChecked(on); }

void BookmarkDialog::ChangeModeToggled(bool on) {
  mode_->setEnabled(on);
  if (on) mode_->setCurrentIndex(fMeteo_ < 0 ? 0 : fMeteo_);
}

}  // namespace quern::ui
