// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Options tab: what the device thread does with every logger (read or not, from
// where, clock, mode, LED, firmware), the data formats and the update group. Each control
// carries one setting of quern.ini; Load and Store move them, Apply copies them into the
// thread's settings.
#include <QWidget>
#include <filesystem>
#include <functional>

#include "config/ini_load.h"
#include "engine/thr_context.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace quern::ui {

class OptionsTab : public QWidget {
  Q_OBJECT
 public:
  explicit OptionsTab(QWidget* parent = nullptr);

  void Load(const config::TIniSettings& s, const std::filesystem::path& home);
  // The controls back into the settings (what the window saves at exit).
  void Store(config::TIniSettings& s) const;
  // The controls into the thread's settings (on every push).
  void Apply(TThrSettings& t) const;

  // Mode selection (list index; the mode pictures and the mode shortcuts).
  void SelectModePicture(int index);
  void ToggleChangeMode();
  void ToggleReadData();
  void ToggleLed();
  void ToggleSetupAD();

  // Yes/No questions; tests answer them.
  std::function<bool(const QString& title, const QString& text)> Ask;
  // The bookmark dialog's run: (mode index or -1, set time) in, the same out when saved.
  std::function<bool(int& meteo, bool& setTime)> RunBookmark;

  // "support NBIOT" after the question of an NB-IoT logger: shown, and ticked on Yes.
  void SetNbiot(bool on);
  bool Nbiot() const;
  void SetMessage(const QString& text);
  // The text, then the https address as the label's only link.
  void SetMessage(const QString& text, const QString& httpsUrl);
  void SetVersions(const QString& kvr, const QString& kvrWeb, const QString& jxa, const QString& jxaWeb);
  void SetUpdateBusy(bool busy);

 signals:
  void ChangedNow();  // a control that acts at once changed
  void UpdateRequested();
  void FlashJxaRequested();
  void FlashKvrRequested();
  void UsbCheckRequested();
  void VarnekRequested();
  void SafeModeRestart();
  void ShowMe();
  void NbiotToggled(bool on);  // "support NBIOT"

 private:
  void ReadDataChanged();
  void ReadChoiceChanged();
  void ModeChanged(bool byUser);
  void ChangeModeClicked();
  void ChangeModeApplied();
  void WorkZeroToggled(bool on);
  void SeparatorEdited();
  void DateTimeFormatEdited();
  void ShowModePicture(int modeNumber, bool on);

  std::filesystem::path home_;
  config::TIniSettings loaded_;  // the settings as loaded, for what the controls do not hold
  QCheckBox* cbpReadData_;
  QRadioButton* readAll_;
  QRadioButton* readBookmark_;
  QRadioButton* readDate_;
  QDateEdit* dateFrom_;
  QCheckBox* cbpCreateBookmark_;
  QCheckBox* cbpShowGraph_;
  QCheckBox* cbpSafeMode_;
  QLineEdit* saveDir_;
  QCheckBox* cbpLedDiode_;
  QCheckBox* cbpSetupAD_;
  QCheckBox* cbJumpOverFFFF_;
  QCheckBox* cbpSetTime_;
  QCheckBox* cbShowMicro_;
  QLineEdit* edSeparator_;
  QCheckBox* cbpEMode_;
  QCheckBox* cbTimeZone_;
  QSpinBox* edTimeZone_;
  QCheckBox* cb97_;
  QCheckBox* cbKVRFirmware_;
  QLineEdit* datTimeFormat_;
  QCheckBox* cbSetWorkZero_;
  QCheckBox* cbValidateData_;
  QCheckBox* cbpChangeMode_;
  QComboBox* cbpMode_;
  QLabel* labInterval_;
  QToolButton* modePictures_[6];
  QPushButton* bExpVarnek_;
  QCheckBox* cbAvgGraph_;
  QCheckBox* cbSaveAverages_;
  QCheckBox* cbArchive_;
  QCheckBox* cbpUpdate_;
  QPushButton* btUpdate_;
  QLabel* labKVR_;
  QLabel* labKVRWeb_;
  QLabel* labJXA_;
  QLabel* labJXAWeb_;
  QLabel* labMessage_;
  QPushButton* btCheckJXA_;
  QPushButton* btFlashKVR_;
  QPushButton* btCheckUsb_;
  QLabel* fieldError_;
  std::string separator_ = ".";
  std::string dateTimeFormat_;
  int mode_ = 1;  // the stored Mode while "Change mode to" is off
  bool experimentVarnek_ = false;
};

}  // namespace quern::ui
