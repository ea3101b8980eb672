#include "ui/info_tab.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

}  // namespace

InfoTab::InfoTab(QWidget* parent) : QWidget(parent) {
  leds_ = new LedGrid(this);
  leds_->setObjectName("ledSimple");

  logger_ = new QGroupBox(tr("Logger"), this);
  picture_ = Named("loggerPicture", logger_);
  picture_->setPixmap(QPixmap(Pixmap("soil_logger")).scaled(72, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  picture_->setFixedWidth(80);
  labSerial_ = Named("labSerial", logger_, tr("Serial:"));
  labMemory_ = Named("labMemory", logger_, tr("Memory:"));
  capacity_ = Bar("capacityBar", 100, logger_);
  labFirmware_ = Named("labFirmware", logger_, tr("KVR fw:"));
  labMode_ = Named("labMode", logger_, tr("Mod: "));
  labTop_ = Named("labTop", logger_, tr("Temperatures"));
  for (int i = 0; i < 3; ++i) labT_[i] = Named(i == 0 ? "labT1" : i == 1 ? "labT2" : "labT3", logger_, QString("T%1:").arg(i + 1));
  labHum_ = Named("labHum", logger_, tr("Moisture:"));
  humBar_ = Bar("humBar", 4000, logger_);
  battery_ = Bar("batteryBar", 100, logger_);
  labBattery_ = Named("labBattery", logger_, tr("Battery:"));
  labEndOfLife_ = Named("labEndOfLife", logger_, tr("End of life:"));
  labInUse_ = Named("labInUse", logger_, tr("In use:"));
  labAdapter_ = Named("labAdapter", logger_, tr("Adapter:"));
  auto* values = new QGridLayout;
  int r = 0;
  values->addWidget(labSerial_, r, 0);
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
  modePicture_->setMinimumSize(110, 40);
  modePicture_->hide();
  warningPicture_ = Named("warningPicture", this);
  warningPicture_->hide();
  bulb_ = Named("bulbPicture", this);
  bulb_->setPixmap(QPixmap(Pixmap("bulb")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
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
  labMsgSim_->setStyleSheet("QLabel { color: black; background: #d8f5d8; padding: 4px; }");
  labMsgSim_->setWordWrap(true);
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
  layout->addWidget(labNext_);
  layout->addWidget(memQQ_, 1);
  layout->addLayout(buttons);
}

QLabel* InfoTab::Value(const char* name) const { return findChild<QLabel*>(name); }

void InfoTab::SetMessage(const QString& text) { labMsgSim_->setText(text); }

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
  const char* pic = thermo ? "thermometer" : dendro ? "dendrometer" : "soil_logger";
  picture_->setPixmap(QPixmap(Pixmap(pic)).scaled(72, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  const bool soil = !thermo && !dendro;
  labHum_->setVisible(soil);
  humBar_->setVisible(soil);
  labT_[1]->setVisible(soil);
  labTop_->setText(soil ? tr("Temperatures") : tr("Temp 1"));
}

void InfoTab::ShowInfo(const TMereni& m) {
  ShowDeviceKind(m.DeviceType);
  labSerial_->setText(tr("Serial:") + " " + QString::fromUtf8(m.serial.view()));
  labFirmware_->setText(QString::fromStdString(fmt::format("{}.{}^{}", m.fw, m.sub, m.ctx->striska.view())));
  labAdapter_->setText(tr("Adapter:") + " " + QString::fromUtf8(m.ctx->Adapter.view()));
  labMode_->setText(tr("Mod: ") + QString::fromUtf8(m.ctx->Modes.view()));
  const bool soil = m.DeviceType != dTermoChron && m.DeviceType != dAD && m.DeviceType != dAdMicro;
  auto temp = [](double t) { return QString::fromStdString(fmt::format("{:2.1f}\u00b0C", t)); };
  if (soil) {
    for (int i = 0; i < 3; ++i) labT_[i]->setText(QString("T%1: ").arg(i + 1) + temp(i == 0 ? m.t1 : i == 1 ? m.t2 : m.t3));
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
  labMemory_->setText(tr("Memory:") + QString(" %1%").arg(m.CapUsed));
  if (m.APCDays > 0) {
    labEndOfLife_->setText(tr("End of life:") + QString::fromStdString(fmt::format(" {:1.1f} years", m.APCYears)));
    labInUse_->setText(tr("In use:") + QString::fromStdString(fmt::format(" {:1.1f} years", m.APCDays / 365.0)));
  }
  if (m.dateTime > 0) {
    labDeviceClock_->setText(tr("Logger:") + " " +
                             QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", m.dateTime) + fmt::format(" {})", m.gtm)));
  }
}

void InfoTab::ShowMode(const QString& name, bool ring) {
  modePicture_->setText(name);
  modePicture_->setStyleSheet(ring ? "QLabel { border: 4px solid #f0d000; border-radius: 18px; background: #e8f0ff; font-weight: bold; }"
                                   : "QLabel { border: 1px solid #8090a0; border-radius: 18px; background: #e8f0ff; font-weight: bold; }");
  modePicture_->show();
}

void InfoTab::HideModes() { modePicture_->hide(); }

void InfoTab::ShowBulb(bool on) { bulb_->setVisible(on); }

void InfoTab::ShowTempError(int sensor) {
  if (sensor < 1 || sensor > 3) return;
  labT_[sensor - 1]->setText(QString("T%1: ---").arg(sensor));
  labT_[sensor - 1]->setStyleSheet("color: red");
}

void InfoTab::ShowDeviceTime(TDateTime logger, std::int32_t zoneQuarters, TDateTime utcNow) {
  const double diff = static_cast<double>(DateTimeToMilliseconds(logger) - DateTimeToMilliseconds(utcNow)) / 1000.0;
  const bool off = std::fabs(diff) > 30.0;
  const long secs = std::lround(std::fabs(diff));
  labDelta_->setText(tr("Difference:") +
                     QString::fromStdString(fmt::format(" {}{:02}:{:02}:{:02}", diff < 0 ? "-" : "+", secs / 3600, (secs / 60) % 60, secs % 60)));
  labDelta_->setStyleSheet(off ? "color: red" : "color: black");
  const std::string text = FormatDateTime("hh:nn:ss", logger);
  leds_->SetLed(0, QString::fromStdString("Tm:" + text), off ? kLedPaleGreen : kLedGreen);
  labDeviceClock_->setText(tr("Logger:") + " " +
                           QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", logger) + fmt::format(" {})", zoneQuarters)));
  labPcClock_->setText(tr("Computer:") + " " + QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", utcNow)) + " UTC");
}

}  // namespace quern::ui
