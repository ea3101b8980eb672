// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>
#include <functional>

#include "model/datetime.h"

class QCheckBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

namespace quern::viewer {

// Kinds of time-stamp recalculation; the ordinal is the radio button's index.
enum class TRecal { rcFirst, rcLast, rcPrimKey };

struct RPoint {
  TRecal Rec = TRecal::rcFirst;
  TDateTime ADate = 0;
};

// "Select time and type of date recalculation": asks its owner which dates belong to a
// choice (OnSel), shows them, and lets the owner read the final choice.
class TimeDialog : public QDialog {
  Q_OBJECT
 public:
  // (choice, primary key, in/out date, in/out time of the file's last measurement)
  using TOnSel = std::function<void(TRecal, int, TDateTime&, TDateTime&)>;

  explicit TimeDialog(QWidget* parent = nullptr);

  TOnSel OnSel;
  const RPoint& Poi() const { return poi_; }
  // The integer in "Prim key"; std::invalid_argument when it is none.
  int PrimKey() const;
  // "New date" with the time of day of "New time".
  TDateTime PrimDate() const;
  TDateTime PickFrom() const;
  TDateTime PickInto() const;
  bool AutoConfirm() const;
  void SetAutoConfirm(bool on);
  TRecal Choice() const;
  void SetChoice(TRecal choice);

  QLineEdit* PrimKeyField() const { return primKey_; }
  QDateEdit* NewDate() const { return newDate_; }
  QTimeEdit* NewTime() const { return newTime_; }
  QDateEdit* FromPicker() const { return from_; }
  QDateEdit* IntoPicker() const { return into_; }

  // Asks the owner and shows the dates of the current choice.
  void UpdateSelection();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  RPoint poi_;
  QDateEdit *from_, *into_, *newDate_;
  QTimeEdit* newTime_;
  QLineEdit* primKey_;
  QRadioButton* choices_[3];
  QCheckBox *fillLastDay_, *autoConfirm_;
};

}  // namespace quern::viewer
