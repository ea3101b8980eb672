// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Info tab: the LED grid, the logger picture and values, the clocks, the message
// label and memo, the mode and warning pictures, "Show data" and "Read again".
#include <QWidget>

#include "model/mereni.h"
#include "ui/tone.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quern::ui {

class LedGrid;

// A logger type as people name it: "KVR4 soil", "Dendrometer", "Thermometer", "NB-IoT".
QString DeviceTypeWords(TDeviceType type);

enum class Warning { None, Triangle, RedTriangle, DeadBattery, DeadFlash, SafeMode };

class InfoTab : public QWidget {
  Q_OBJECT
 public:
  explicit InfoTab(QWidget* parent = nullptr);

  LedGrid* Leds() const { return leds_; }
  QLabel* MessageLabel() const { return labMsgSim_; }
  QPlainTextEdit* Memo() const { return memQQ_; }
  QPushButton* ShowDataButton() const { return showData_; }
  QPushButton* ReadAgainButton() const { return readAgain_; }
  QLabel* Value(const char* name) const;

  void SetMessage(const QString& text);
  // The headline in a tone: what happens, done, needs attention, went wrong.
  void SetHeadline(const QString& text, Tone tone);
  Tone HeadlineTone() const { return tone_; }
  // The download's own bar, shown while a download runs (the Memory bar is how full the
  // logger is).
  void ShowDownload(bool on);
  void SetDownloadProgress(int value, int maximum);
  QProgressBar* DownloadBar() const { return downloadBar_; }
  // The waiting indicator: a line that moves while Quern waits for the adapter or a logger.
  void SetWaiting(const QString& what);
  void StepWaiting();
  // What the next logger gets from the options ("Next logger: read all, mode Smart").
  void SetNextLogger(const QString& text);
  QString NextLogger() const;
  void AddLog(const QString& text);
  void SetWarning(Warning w);
  Warning CurrentWarning() const { return warning_; }
  void SetValuesEnabled(bool on);
  void ShowInfo(const TMereni& m);
  // Mode picture: the mode's name; the ring marks a mode just changed.
  void ShowMode(const QString& name, bool ring);
  void HideModes();
  void ShowBulb(bool on);
  void ShowDeviceKind(TDeviceType type);
  void ShowTempError(int sensor);
  // The logger clock against the computer's UTC clock: LED 0 and the delta label.
  void ShowDeviceTime(TDateTime logger, std::int32_t zoneQuarters, TDateTime utcNow);

 private:
  LedGrid* leds_;
  QLabel* picture_;
  QLabel* labSerial_;
  QLabel* labMemory_;
  QProgressBar* capacity_;
  QLabel* labFirmware_;
  QLabel* labMode_;
  QLabel* labT_[3];
  QLabel* labTop_;
  QLabel* labHum_;
  QProgressBar* humBar_;
  QProgressBar* battery_;
  QLabel* labBattery_;
  QLabel* labEndOfLife_;
  QLabel* labInUse_;
  QLabel* labAdapter_;
  QLabel* labDeviceClock_;
  QLabel* labPcClock_;
  QLabel* labDelta_;
  QLabel* labMsgSim_;
  QLabel* labType_;
  QLabel* labWaiting_;
  QProgressBar* downloadBar_;
  QString waiting_;
  int waitStep_ = 0;
  Tone tone_ = Tone::Working;
  QLabel* labNext_;
  QPlainTextEdit* memQQ_;
  QLabel* modePicture_;
  QLabel* warningPicture_;
  QLabel* bulb_;
  QPushButton* showData_;
  QPushButton* readAgain_;
  QGroupBox* logger_;
  Warning warning_ = Warning::None;
  void SetPicture(const char* resource);
};

}  // namespace quern::ui
