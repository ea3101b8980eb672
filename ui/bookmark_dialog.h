// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog of "Set bookmark without reading data": which mode and whether the clock
// are set on the next logger together with the bookmark.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace quern::ui {

class BookmarkDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BookmarkDialog(QWidget* parent = nullptr);

  // -1 when "Change mode to" is not ticked, otherwise the mode list index.
  int Meteo() const;
  void SetMeteo(int index);
  bool SetupTime() const;
  void SetSetupTime(bool on);

  QCheckBox* ChangeModeBox() const { return changeMode_; }
  QComboBox* ModeList() const { return mode_; }
  QPushButton* SaveButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void ChangeModeToggled(bool on);

  QCheckBox* changeMode_;
  QComboBox* mode_;
  QCheckBox* setTime_;
  QPushButton* ok_;
  QPushButton* cancel_;
  int fMeteo_ = -1;
};

}  // namespace quern::ui
