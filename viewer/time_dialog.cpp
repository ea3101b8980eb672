// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/time_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <stdexcept>

#include "viewer/guard.h"
#include "viewer/qt_time.h"

namespace quern::viewer {

TimeDialog::TimeDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Recalculate the times of the measurements"));
  from_ = new QDateEdit(this);
  into_ = new QDateEdit(this);
  newDate_ = new QDateEdit(this);
  newTime_ = new QTimeEdit(this);
  for (QDateEdit* d : {from_, into_, newDate_}) {
    d->setCalendarPopup(true);
    // A date that is not set (0) reads as such, not as 30.12.1899.
    d->setMinimumDate(QDate(1899, 12, 30));
    d->setSpecialValueText(tr("not set"));
    d->setTimeSpec(Qt::UTC);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  }
  newTime_->setTimeSpec(Qt::UTC);
  newTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  primKey_ = new QLineEdit(QStringLiteral("1"), this);
  auto* group = new QGroupBox(tr("Count the times from"), this);
  auto* buttons = new QButtonGroup(this);
  auto* groupLayout = new QVBoxLayout(group);
  static constexpr const char* texts[] = {QT_TR_NOOP("The first day"),
                                          QT_TR_NOOP("The last measurement, backwards"),
                                          QT_TR_NOOP("A row, with its new date and time")};
  for (int i = 0; i < 3; ++i) {
    choices_[i] = new QRadioButton(tr(texts[i]), group);
    buttons->addButton(choices_[i], i);
    groupLayout->addWidget(choices_[i]);
  }
  choices_[0]->setChecked(true);
  fillLastDay_ = new QCheckBox(tr("Take the last day from the file's mark"), this);
  fillLastDay_->setVisible(false);
  autoConfirm_ = new QCheckBox(tr("Do not ask again for each file"), this);
  auto* recalculate = new QPushButton(tr("Recalculate"), this);
  for (QWidget* w : std::initializer_list<QWidget*>{primKey_, newDate_, newTime_}) w->setEnabled(false);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("From"), this));
  top->addWidget(from_);
  top->addWidget(new QLabel(tr("To"), this));
  top->addWidget(into_);
  auto* key = new QHBoxLayout;
  key->addWidget(new QLabel(tr("Row"), this));
  key->addWidget(primKey_);
  key->addWidget(new QLabel(tr("New date"), this));
  key->addWidget(newDate_);
  key->addWidget(new QLabel(tr("New time"), this));
  key->addWidget(newTime_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(group);
  layout->addLayout(key);
  layout->addWidget(fillLastDay_);
  layout->addWidget(autoConfirm_);
  layout->addWidget(recalculate);

  connect(buttons, &QButtonGroup::idClicked, this, [this](int) { Guarded(this, [&] { UpdateSelection(); }); });
  connect(primKey_, &QLineEdit::editingFinished, this, [this] { Guarded(this, [&] { UpdateSelection(); }); });
  connect(recalculate, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

TRecal TimeDialog::Choice() const {
  for (int i = 0; i < 3; ++i)
    if (choices_[i]->isChecked()) return static_cast<TRecal>(i);
  return TRecal::rcFirst;
}

void TimeDialog::SetChoice(TRecal choice) {
  choices_[static_cast<int>(choice)]->setChecked(true);
  UpdateSelection();
}

int TimeDialog::PrimKey() const {
  bool ok = false;
  const int v = primKey_->text().trimmed().toInt(&ok);
  if (!ok) throw std::invalid_argument("'" + primKey_->text().toStdString() + "' is not a valid integer value");
  return v;
}

TDateTime TimeDialog::PrimDate() const {
  return FromQDateTime(QDateTime(newDate_->date(), newTime_->time(), Qt::UTC));
}

TDateTime TimeDialog::PickFrom() const { return FromQDateTime(QDateTime(from_->date(), QTime(0, 0), Qt::UTC)); }
TDateTime TimeDialog::PickInto() const { return FromQDateTime(QDateTime(into_->date(), QTime(0, 0), Qt::UTC)); }
bool TimeDialog::AutoConfirm() const { return autoConfirm_->isChecked(); }
void TimeDialog::SetAutoConfirm(bool on) { autoConfirm_->setChecked(on); }

void TimeDialog::UpdateSelection() {
  const int key = PrimKey();
  const TRecal choice = Choice();
  TDateTime date = 0, fileTime = 0;
  if (OnSel) {
    OnSel(choice, key, date, fileTime);
    poi_.Rec = choice;
    poi_.ADate = date;
    from_->setDate(ToQDateTime(date).date());
  }
  switch (choice) {
    case TRecal::rcFirst:
      from_->setDate(ToQDateTime(date).date());
      into_->setDate(ToQDateTime(0).date());
      break;
    case TRecal::rcLast:
      from_->setDate(ToQDateTime(date).date());
      into_->setDate(ToQDateTime(fileTime).date());
      break;
    case TRecal::rcPrimKey:
      newDate_->setDate(ToQDateTime(date).date());
      newTime_->setTime(ToQDateTime(date).time());
      from_->setDate(ToQDateTime(0).date());
      into_->setDate(ToQDateTime(0).date());
      break;
  }
  const bool byKey = choice == TRecal::rcPrimKey;
  for (QWidget* w : std::initializer_list<QWidget*>{primKey_, newDate_, newTime_}) w->setEnabled(byKey);
  from_->setEnabled(!byKey);
  into_->setEnabled(!byKey);
}

void TimeDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded(this, [&] { UpdateSelection(); });
  autoConfirm_->setChecked(false);
}

}  // namespace quern::viewer
