// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/info_tab.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include <fmt/format.h>

#include "model/format_datetime.h"
#include "ui/layout_shield.h"
#include "ui/led_grid.h"

namespace quern::ui {

namespace {

QLabel* Named(const char* name, QWidget* parent, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);  // logger and thread texts, never markup
  return l;
}

QProgressBar* Bar(const char* name, int max, QWidget* parent) {
  auto* b = new QProgressBar(parent);
  b->setObjectName(name);
  b->setRange(0, max);
  b->setValue(0);
  b->setTextVisible(false);
  b->setMaximumHeight(14);
  return b;
}

QString Pixmap(const char* resource) { return QString(":/quern/%1.svg").arg(resource); }

// The clock zone of a logger (quarter hours) as people write it: "UTC+1", "UTC+5:30".
QString ZoneText(std::int32_t quarters) {
  const int minutes = std::abs(quarters) * 15;
  const QString sign = quarters < 0 ? "-" : "+";
  return minutes % 60 == 0 ? QString("UTC%1%2").arg(sign).arg(minutes / 60)
                           : QString("UTC%1%2:%3").arg(sign).arg(minutes / 60).arg(minutes % 60, 2, 10, QChar('0'));
}

}  // namespace

QString DeviceTypeWords(TDeviceType type) {
  switch (type) {
    case dQuern3: return InfoTab::tr("KVR3 soil");
    case dQuern4: return InfoTab::tr("KVR4 soil");
    case dVarnek: return InfoTab::tr("Varnek soil");
    case dTermoChron: return InfoTab::tr("Thermometer");
    case dAD: return InfoTab::tr("Dendrometer");
    case dAdMicro: return InfoTab::tr("Dendrometer (µm)");
    case d97: return InfoTab::tr("NB-IoT");
    default: return InfoTab::tr("Unknown logger type");
  }
}

namespace {

}  // namespace

InfoTab::InfoTab(QWidget* parent) : QWidget(parent) {
  leds_ = new LedGrid(this);
  leds_->setObjectName("ledSimple");

  logger_ = new QGroupBox(tr("Logger"), this);
  picture_ = Named("loggerPicture", logger_);
  picture_->setFixedWidth(fontMetrics().averageCharWidth() * 11);
  SetPicture("soil_logger");
  labType_ = Named("labType", logger_);
  labSerial_ = Named("labSerial", logger_, tr("Serial:"));
  labMemory_ = Named("labMemory", logger_, tr("Memory used:"));
  capacity_ = Bar("capacityBar", 100, logger_);
  labFirmware_ = Named("labFirmware", logger_, tr("Firmware:"));
  labMode_ = Named("labMode", logger_, tr("Mode:"));
  labTop_ = Named("labTop", logger_, tr("Temperatures"));
  for (int i = 0; i < 3; ++i) labT_[i] = Named(i == 0 ? "labT1" : i == 1 ? "labT2" : "labT3", logger_, tr("T%1:").arg(i + 1));
  labHum_ = Named("labHum", logger_, tr("Moisture:"));
  humBar_ = Bar("humBar", 4000, logger_);
  battery_ = Bar("batteryBar", 100, logger_);
  labBattery_ = Named("labBattery", logger_, tr("Battery:"));
  labEndOfLife_ = Named("labEndOfLife", logger_, tr("Memory full in:"));
  labInUse_ = Named("labInUse", logger_, tr("Recording for:"));
  labEndOfLife_->hide();  // until the memory state gives an estimate
  labInUse_->hide();
  labAdapter_ = Named("labAdapter", logger_, tr("Adapter:"));
  auto* values = new QGridLayout;
  int r = 0;
  values->addWidget(labSerial_, r, 0);
  values->addWidget(labType_, r++, 1);
  values->addWidget(labAdapter_, r++, 1);
  values->addWidget(labFirmware_, r, 0);
  values->addWidget(labMode_, r++, 1);
  values->addWidget(labMemory_, r, 0);
  values->addWidget(capacity_, r++, 1);
  values->addWidget(labTop_, r++, 0, 1, 2);
  auto* temps = new QHBoxLayout;
  for (QLabel* l : labT_) temps->addWidget(l);
  values->addLayout(temps, r++, 0, 1, 2);
  values->addWidget(labHum_, r, 0);
  values->addWidget(humBar_, r++, 1);
  values->addWidget(labBattery_, r, 0);
  values->addWidget(battery_, r++, 1);
  values->addWidget(labEndOfLife_, r, 0);
  values->addWidget(labInUse_, r++, 1);
  auto* loggerLayout = new QHBoxLayout(logger_);
  loggerLayout->addWidget(picture_);
  loggerLayout->addLayout(values, 1);

  auto* clocks = new QGroupBox(tr("Clock"), this);
  labDeviceClock_ = Named("labDeviceClock", clocks, tr("Logger:"));
  labPcClock_ = Named("labPcClock", clocks, tr("Computer:"));
  labDelta_ = Named("labDelta", clocks, tr("Difference:"));
  auto* clockLayout = new QVBoxLayout(clocks);
  clockLayout->addWidget(labDeviceClock_);
  clockLayout->addWidget(labPcClock_);
  clockLayout->addWidget(labDelta_);

  modePicture_ = Named("modePicture", this);
  modePicture_->setAlignment(Qt::AlignCenter);
  modePicture_->setFrameShape(QFrame::Box);
  modePicture_->setMinimumSize(fontMetrics().horizontalAdvance("Experiment") * 3 / 2, fontMetrics().height() * 2);
  QFont bold = modePicture_->font();
  bold.setBold(true);
  modePicture_->setFont(bold);
  modePicture_->hide();
  warningPicture_ = Named("warningPicture", this);
  warningPicture_->hide();
  bulb_ = Named("bulbPicture", this);
  const int bulb = fontMetrics().height() * 2;
  bulb_->setPixmap(QIcon(Pixmap("bulb")).pixmap(QSize(bulb, bulb), devicePixelRatioF()));
  bulb_->hide();
  auto* pictures = new QHBoxLayout;
  pictures->addWidget(modePicture_);
  pictures->addWidget(warningPicture_);
  pictures->addWidget(bulb_);
  pictures->addStretch();

  labMsgSim_ = Named("labMsgSim", this, tr("No JXA Adapter !"));
  QFont big = labMsgSim_->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  labMsgSim_->setFont(big);
  labMsgSim_->setMargin(fontMetrics().height() / 4);
  labMsgSim_->setWordWrap(true);
  PaintTone(labMsgSim_, tone_);
  downloadBar_ = new QProgressBar(this);
  downloadBar_->setObjectName("downloadBar");
  downloadBar_->setFormat(tr("Download %p %"));
  downloadBar_->setTextVisible(true);
  downloadBar_->hide();
  labWaiting_ = Named("labWaiting", this);
  labNext_ = Named("labNext", this);
  labNext_->setWordWrap(true);
  memQQ_ = new QPlainTextEdit(this);
  memQQ_->setObjectName("memQQ");
  memQQ_->setReadOnly(true);
  memQQ_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memQQ_->setMaximumBlockCount(2000);
  showData_ = new QPushButton(tr("Show data"), this);
  showData_->setObjectName("bShowData");
  readAgain_ = new QPushButton(tr("Read again"), this);
  readAgain_->setObjectName("bReadAgain");
  readAgain_->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(showData_);
  buttons->addWidget(readAgain_);
  buttons->addStretch();

  auto* middle = new QHBoxLayout;
  middle->addWidget(logger_, 3);
  middle->addWidget(clocks, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(leds_);
  layout->addLayout(middle);
  layout->addLayout(pictures);
  layout->addWidget(new LayoutShield(labMsgSim_, this));
  layout->addWidget(downloadBar_);
  layout->addWidget(new LayoutShield(labWaiting_, this));
  layout->addWidget(labNext_);
  layout->addWidget(memQQ_, 1);
  layout->addLayout(buttons);
}

QLabel* InfoTab::Value(const char* name) const { return findChild<QLabel*>(name); }

void InfoTab::SetMessage(const QString& text) { labMsgSim_->setText(text); }

void InfoTab::SetHeadline(const QString& text, Tone tone) {
  SetMessage(text);
  if (tone == tone_) return;
  tone_ = tone;
  PaintTone(labMsgSim_, tone);
}

void InfoTab::ShowDownload(bool on) {
  downloadBar_->setVisible(on);
  if (on) downloadBar_->setValue(0);
}

void InfoTab::SetDownloadProgress(int value, int maximum) {
  if (downloadBar_->maximum() != maximum) downloadBar_->setRange(0, maximum);
  downloadBar_->setValue(std::min(value, maximum));
}

void InfoTab::SetWaiting(const QString& what) {
  waiting_ = what;
  waitStep_ = 0;
  labWaiting_->setText(what);
}

void InfoTab::StepWaiting() {
  if (waiting_.isEmpty()) return;
  static constexpr const char* kSteps[] = {"·    ", " ·   ", "  ·  ", "   · ", "    ·"};
  waitStep_ = (waitStep_ + 1) % 5;
  labWaiting_->setText(waiting_ + "  " + QString::fromUtf8(kSteps[waitStep_]));
}

void InfoTab::SetPicture(const char* resource) {
  const QSize size(picture_->width() - 8, picture_->width() * 2);
  picture_->setPixmap(QIcon(Pixmap(resource)).pixmap(size, devicePixelRatioF()));
}

void InfoTab::SetNextLogger(const QString& text) {
  if (labNext_->text() != text) labNext_->setText(text);
}

QString InfoTab::NextLogger() const { return labNext_->text(); }

void InfoTab::AddLog(const QString& text) { memQQ_->appendPlainText(text); }

void InfoTab::SetWarning(Warning w) {
  warning_ = w;
  QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
  QString tip;
  switch (w) {
    case Warning::None:
      warningPicture_->hide();
      return;
    case Warning::Triangle: tip = tr("Warning"); break;
    case Warning::RedTriangle: icon = QStyle::SP_MessageBoxCritical; tip = tr("Cannot continue"); break;
    case Warning::DeadBattery: icon = QStyle::SP_MessageBoxCritical; tip = tr("Battery or adapter fault"); break;
    case Warning::DeadFlash: icon = QStyle::SP_MessageBoxCritical; tip = tr("Flash memory fault"); break;
    case Warning::SafeMode: icon = QStyle::SP_MessageBoxInformation; tip = tr("Safe mode"); break;
  }
  warningPicture_->setPixmap(style()->standardIcon(icon).pixmap(40, 40));
  warningPicture_->setToolTip(tip);
  warningPicture_->show();
}

void InfoTab::SetValuesEnabled(bool on) { logger_->setEnabled(on); }

void InfoTab::ShowDeviceKind(TDeviceType type) {
  const bool thermo = type == dTermoChron;
  const bool dendro = type == dAD || type == dAdMicro;
  SetPicture(thermo ? "thermometer" : dendro ? "dendrometer" : "soil_logger");
  labType_->setText(tr("Logger type: %1").arg(DeviceTypeWords(type)));
  const bool soil = !thermo && !dendro;
  labHum_->setVisible(soil);
  humBar_->setVisible(soil);
  labT_[1]->setVisible(soil);
  labTop_->setText(soil ? tr("Temperatures") : tr("Temp 1"));
}

namespace {

// Days as a person says them: days below a year, years with one decimal above.
QString SpanWords(double days) {
  if (days < 1) return InfoTab::tr("less than a day");
  if (days < 2) return InfoTab::tr("1 day");
  if (days < 365) return InfoTab::tr("%1 days").arg(static_cast<int>(days));
  return InfoTab::tr("%1 years").arg(QLocale().toString(days / 365, 'f', 1));
}

}  // namespace

void InfoTab::ShowInfo(const TMereni& m) {
  ShowDeviceKind(m.DeviceType);
  labSerial_->setText(tr("Serial:") + " " + QString::fromUtf8(m.serial.view()));
  labFirmware_->setText(tr("Firmware: %1.%2").arg(m.fw).arg(m.sub));
  // The header's flags after "^", for service.
  labFirmware_->setToolTip(tr("Header flags: %1").arg(QString::fromUtf8(m.ctx->striska.view())));
  labAdapter_->setText(tr("Adapter:") + " " + QString::fromUtf8(m.ctx->Adapter.view()));
  const bool soil = m.DeviceType != dTermoChron && m.DeviceType != dAD && m.DeviceType != dAdMicro;
  auto temp = [](double t) { return QString::fromStdString(fmt::format("{:2.1f}\u00b0C", t)); };
  for (QLabel* t : labT_) PaintToneText(t, Tone::Neutral);
  if (soil) {
    for (int i = 0; i < 3; ++i) labT_[i]->setText(tr("T%1: %2").arg(i + 1).arg(temp(i == 0 ? m.t1 : i == 1 ? m.t2 : m.t3)));
  } else {
    labT_[0]->setText({});
    labT_[1]->setText({});
    labT_[2]->setText(temp(m.t1));
  }
  humBar_->setValue(std::clamp(m.hum, 0, 4000));
  labHum_->setText(tr("Moisture:") + QString(" %1").arg(m.hum));
  battery_->setValue(std::min<int>(m.Battery, 100));
  labBattery_->setText(tr("Battery:") + QString(" %1%").arg(m.Battery));
  capacity_->setValue(std::min<int>(m.CapUsed, 100));
  labMemory_->setText(tr("Memory used: %1 %").arg(m.CapUsed));
  // Shown when the thread could estimate it: a logger that has recorded too little, or
  // whose memory lasts more than 15 years, has no estimate, and the lines are hidden.
  const bool estimate = m.APCDays > 0;
  if (estimate) {
    labEndOfLife_->setText(tr("Memory full in: %1").arg(SpanWords(m.APCYears * 365)));
    labInUse_->setText(tr("Recording for: %1").arg(SpanWords(m.APCDays)));
  }
  labEndOfLife_->setVisible(estimate);
  labInUse_->setVisible(estimate);
  if (m.dateTime > 0) {
    labDeviceClock_->setText(tr("Logger: %1 (%2)").arg(QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", m.dateTime)), ZoneText(m.gtm)));
  }
}

void InfoTab::ShowMode(const QString& name, bool ring) {
  // The mode is read after the logger's state (tInfo): the line follows the mode read or
  // set, as the picture and the lights do.
  labMode_->setText(tr("Mode: %1").arg(name));
  modePicture_->setText(name);
  // The ring marks a mode just changed.
  modePicture_->setLineWidth(ring ? 3 : 1);
  PaintTone(modePicture_, ring ? Tone::Attention : Tone::Working);
  modePicture_->setToolTip(ring ? tr("Mode changed to %1").arg(name) : tr("Mode %1").arg(name));
  modePicture_->show();
}

void InfoTab::HideModes() { modePicture_->hide(); }

void InfoTab::ShowBulb(bool on) { bulb_->setVisible(on); }

void InfoTab::ShowTempError(int sensor) {
  if (sensor < 1 || sensor > 3) return;
  labT_[sensor - 1]->setText(tr("T%1: sensor fault").arg(sensor));
  PaintToneText(labT_[sensor - 1], Tone::Error);
}

void InfoTab::ShowDeviceTime(TDateTime logger, std::int32_t zoneQuarters, TDateTime utcNow) {
  const double diff = static_cast<double>(DateTimeToMilliseconds(logger) - DateTimeToMilliseconds(utcNow)) / 1000.0;
  const bool off = std::fabs(diff) > 30.0;
  const long secs = std::lround(std::fabs(diff));
  labDelta_->setText(tr("Difference:") +
                     QString::fromStdString(fmt::format(" {}{:02}:{:02}:{:02}", diff < 0 ? "-" : "+", secs / 3600, (secs / 60) % 60, secs % 60)));
  PaintToneText(labDelta_, off ? Tone::Error : Tone::Done);
  const std::string text = FormatDateTime("hh:nn:ss", logger);
  leds_->SetLed(0, tr("Clock %1").arg(QString::fromStdString(text)), off ? kLedPaleGreen : kLedGreen);
  labDeviceClock_->setText(tr("Logger: %1 (%2)").arg(QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", logger)), ZoneText(zoneQuarters)));
  labPcClock_->setText(tr("Computer: %1 (UTC)").arg(QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", utcNow))));
}

}  // namespace quern::ui
