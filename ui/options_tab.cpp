// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options_tab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/datetime.h"
#include "model/mode_text.h"
#include "ui/mode_choice.h"
#include "ui/option_checks.h"
#include "ui/qt_dates.h"
#include "ui/tone.h"

namespace quern::ui {

namespace {

QCheckBox* Box(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QCheckBox(text, parent);
  b->setObjectName(name);
  return b;
}

constexpr const char* kModeHints[] = {QT_TRANSLATE_NOOP("quern::ui::OptionsTab", "Basic (Ctrl+B)"),
                                      QT_TRANSLATE_NOOP("quern::ui::OptionsTab", "Meteo (Ctrl+M)"),
                                      QT_TRANSLATE_NOOP("quern::ui::OptionsTab", "Smart (Ctrl+S)"),
                                      QT_TRANSLATE_NOOP("quern::ui::OptionsTab", "Intensive (Ctrl+I)"),
                                      QT_TRANSLATE_NOOP("quern::ui::OptionsTab", "Experiment (Ctrl+E)"),
                                      QT_TRANSLATE_NOOP("quern::ui::OptionsTab", "Hourly")};

}  // namespace

OptionsTab::OptionsTab(QWidget* parent) : QWidget(parent) {
  Ask = [](const QString&, const QString&) { return true; };

  // Reading group.
  auto* gbRead = new QGroupBox(tr("Reading"), this);
  gbRead->setObjectName("gbRead");
  cbpReadData_ = Box(tr("Read data"), "cbpReadData", gbRead);
  readAll_ = new QRadioButton(tr("Read all"), gbRead);
  readBookmark_ = new QRadioButton(tr("Read from bookmark"), gbRead);
  readDate_ = new QRadioButton(tr("Read from date"), gbRead);
  readAll_->setObjectName("rgReadAll");
  readBookmark_->setObjectName("rgReadBookmark");
  readDate_->setObjectName("rgReadDate");
  auto* rgRead = new QButtonGroup(this);
  rgRead->addButton(readAll_);
  rgRead->addButton(readBookmark_);
  rgRead->addButton(readDate_);
  dateFrom_ = new QDateEdit(gbRead);
  dateFrom_->setObjectName("dateFrom");
  dateFrom_->setDisplayFormat("dd.MM.yyyy");
  dateFrom_->setCalendarPopup(true);
  dateFrom_->setMinimumDate(QDate(2013, 4, 30));
  dateFrom_->setMaximumDate(QDate::currentDate());
  cbpCreateBookmark_ = Box(tr("Create bookmark"), "cbpCreateBookmark", gbRead);
  cbpShowGraph_ = Box(tr("Show graph after download"), "cbpShowGraph", gbRead);
  cbpSafeMode_ = Box(tr("Recovery mode"), "cbpSafeMode", gbRead);
  saveDir_ = new QLineEdit(gbRead);
  saveDir_->setObjectName("saveDir");
  auto* browse = new QPushButton(tr("Browse…"), gbRead);
  browse->setToolTip(tr("Select Directory"));
  cbpLedDiode_ = Box(tr("No LED light"), "cbpLedDiode", gbRead);
  cbpSetupAD_ = Box(tr("Setup AD"), "cbpSetupAD", gbRead);
  cbJumpOverFFFF_ = Box(tr("Jump over FFFF "), "cbJumpOverFFFF", gbRead);
  cbpSetTime_ = Box(tr("Set time"), "cbpSetTime", gbRead);
  cbShowMicro_ = Box(tr("Show micrometers (only dendrometer)"), "cbShowMicro", gbRead);
  edSeparator_ = new QLineEdit(gbRead);
  edSeparator_->setObjectName("edSeparator");
  edSeparator_->setMaxLength(1);
  edSeparator_->setMaximumWidth(40);
  edSeparator_->setValidator(new QRegularExpressionValidator(QRegularExpression("[.,]"), edSeparator_));
  cbpEMode_ = Box(tr("E. Mode"), "cbpEMode", gbRead);
  cbTimeZone_ = Box(tr("Set time zone"), "cbTimeZone", gbRead);
  edTimeZone_ = new QSpinBox(gbRead);
  edTimeZone_->setObjectName("edTimeZone");
  edTimeZone_->setRange(-12, 14);
  cb97_ = Box(tr("support NBIOT"), "cb97", gbRead);
  cbKVRFirmware_ = Box(tr("Enforce KVR firmware update"), "cbKVRFirmware", gbRead);
  datTimeFormat_ = new QLineEdit(gbRead);
  datTimeFormat_->setObjectName("datTimeFormat");
  cbSetWorkZero_ = Box(tr("Set bookmark without reading data"), "cbSetWorkZero", gbRead);
  cbValidateData_ = Box(tr("Validate data after read (beta)"), "cbValidateData", gbRead);
  fieldError_ = new QLabel(gbRead);
  fieldError_->setObjectName("fieldError");
  fieldError_->setTextFormat(Qt::PlainText);
  PaintToneText(fieldError_, Tone::Error);

  auto* readLayout = new QGridLayout(gbRead);
  int row = 0;
  readLayout->addWidget(cbpReadData_, row++, 0, 1, 2);
  readLayout->addWidget(readAll_, row++, 0, 1, 2);
  readLayout->addWidget(readBookmark_, row++, 0, 1, 2);
  readLayout->addWidget(readDate_, row, 0);
  readLayout->addWidget(dateFrom_, row++, 1);
  readLayout->addWidget(cbpCreateBookmark_, row++, 0, 1, 2);
  readLayout->addWidget(cbpShowGraph_, row++, 0, 1, 2);
  readLayout->addWidget(cbValidateData_, row++, 0, 1, 2);
  readLayout->addWidget(cbSetWorkZero_, row++, 0, 1, 2);
  readLayout->addWidget(cbpSafeMode_, row++, 0, 1, 2);
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(new QLabel(tr("Save folder"), gbRead));
  saveRow->addWidget(saveDir_, 1);
  saveRow->addWidget(browse);
  readLayout->addLayout(saveRow, row++, 0, 1, 2);
  readLayout->addWidget(cbpLedDiode_, row++, 0, 1, 2);
  readLayout->addWidget(cbpSetTime_, row++, 0, 1, 2);
  readLayout->addWidget(cbTimeZone_, row, 0);
  readLayout->addWidget(edTimeZone_, row++, 1);
  readLayout->addWidget(cbpSetupAD_, row++, 0, 1, 2);
  readLayout->addWidget(cbShowMicro_, row++, 0, 1, 2);
  readLayout->addWidget(cbJumpOverFFFF_, row++, 0, 1, 2);
  readLayout->addWidget(cbpEMode_, row++, 0, 1, 2);
  readLayout->addWidget(cbKVRFirmware_, row++, 0, 1, 2);
  readLayout->addWidget(cb97_, row++, 0, 1, 2);
  readLayout->addWidget(new QLabel(tr("Decimal separator"), gbRead), row, 0);
  readLayout->addWidget(edSeparator_, row++, 1);
  readLayout->addWidget(new QLabel(tr("Date-time format"), gbRead), row, 0);
  readLayout->addWidget(datTimeFormat_, row++, 1);
  readLayout->addWidget(fieldError_, row++, 0, 1, 2);

  // Behaviour group.
  auto* gbBehaviour = new QGroupBox(tr("Behaviour"), this);
  gbBehaviour->setObjectName("gbBehaviour");
  cbpChangeMode_ = Box(tr("Change mode to"), "cbpChangeMode", gbBehaviour);
  cbpMode_ = new QComboBox(gbBehaviour);
  cbpMode_->setObjectName("cbpMode");
  for (int i = 0; i < kModeCount; ++i) cbpMode_->addItem(ModeName(i));
  labInterval_ = new QLabel(gbBehaviour);
  labInterval_->setObjectName("labInterval");
  bExpVarnek_ = new QPushButton(tr("Set Exp. Varnek"), gbBehaviour);
  bExpVarnek_->setObjectName("bExpVarnek");
  bExpVarnek_->hide();
  cbAvgGraph_ = Box(tr("Average graphical preview"), "cbAvgGraph", gbBehaviour);
  cbSaveAverages_ = Box(tr("Save Averages"), "cbSaveAverages", gbBehaviour);
  cbSaveAverages_->setToolTip(tr("Saving into files with prefix: avg_"));
  cbArchive_ = Box(tr("Add each download to the archive"), "cbArchive", gbBehaviour);
  cbArchive_->setToolTip(tr("Every data file read is also imported into the field archive (View, Archive)"));
  auto* pictures = new QHBoxLayout;
  for (int i = 0; i < 6; ++i) {
    auto* b = new QToolButton(gbBehaviour);
    b->setObjectName(QString("imMode%1").arg(i + 1));
    b->setText(i == 5 ? tr("Hourly") : ModeName(i));
    b->setToolTip(tr(kModeHints[i]));
    b->setCheckable(true);
    b->setMinimumWidth(70);
    connect(b, &QToolButton::clicked, this, [this, i] { SelectModePicture(i); });
    modePictures_[i] = b;
    pictures->addWidget(b);
  }
  auto* behaviourLayout = new QGridLayout(gbBehaviour);
  behaviourLayout->addWidget(cbpChangeMode_, 0, 0);
  behaviourLayout->addWidget(cbpMode_, 0, 1);
  behaviourLayout->addWidget(labInterval_, 1, 0, 1, 2);
  behaviourLayout->addLayout(pictures, 2, 0, 1, 2);
  behaviourLayout->addWidget(bExpVarnek_, 3, 0);
  behaviourLayout->addWidget(cbAvgGraph_, 4, 0, 1, 2);
  behaviourLayout->addWidget(cbSaveAverages_, 5, 0, 1, 2);
  behaviourLayout->addWidget(cbArchive_, 6, 0, 1, 2);

  // Update group.
  auto* gbUpdate = new QGroupBox(tr("Software update"), this);
  gbUpdate->setObjectName("gbUpdate");
  cbpUpdate_ = Box(tr("Check updates on start"), "cbpUpdate", gbUpdate);
  btUpdate_ = new QPushButton(tr("Check for update"), gbUpdate);
  btUpdate_->setObjectName("btUpdate");
  labKVR_ = new QLabel(tr("KVR firmware:"), gbUpdate);
  labKVRWeb_ = new QLabel(tr("KVR fw on Web:"), gbUpdate);
  labJXA_ = new QLabel(tr("JXA firmware: "), gbUpdate);
  labJXAWeb_ = new QLabel(tr("JXA fw on Web:"), gbUpdate);
  labMessage_ = new QLabel(gbUpdate);
  labMessage_->setObjectName("labMessage");
  labMessage_->setWordWrap(true);
  labMessage_->setTextFormat(Qt::RichText);
  labMessage_->setOpenExternalLinks(true);
  btCheckJXA_ = new QPushButton(tr("Flash JXA adapter"), gbUpdate);
  btCheckJXA_->setObjectName("btCheckJXA");
  btFlashKVR_ = new QPushButton(tr("Flash KVR"), gbUpdate);
  btFlashKVR_->setObjectName("btFlashKVR");
  btCheckUsb_ = new QPushButton(tr("Check USB drivers"), gbUpdate);
  btCheckUsb_->setObjectName("btCheckUsb");
  auto* updateLayout = new QGridLayout(gbUpdate);
  updateLayout->addWidget(cbpUpdate_, 0, 0);
  updateLayout->addWidget(btUpdate_, 0, 1);
  updateLayout->addWidget(labKVR_, 1, 0);
  updateLayout->addWidget(labKVRWeb_, 1, 1);
  updateLayout->addWidget(labJXA_, 2, 0);
  updateLayout->addWidget(labJXAWeb_, 2, 1);
  updateLayout->addWidget(labMessage_, 3, 0, 1, 2);
  updateLayout->addWidget(btCheckJXA_, 4, 0);
  updateLayout->addWidget(btFlashKVR_, 4, 1);
  updateLayout->addWidget(btCheckUsb_, 5, 0);

  auto* right = new QVBoxLayout;
  right->addWidget(gbBehaviour);
  right->addWidget(gbUpdate);
  right->addStretch();
  // The page scrolls when the screen is too small for all of it.
  auto* content = new QWidget;
  auto* columns = new QHBoxLayout(content);
  columns->addWidget(gbRead, 1);
  columns->addLayout(right, 1);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("optionsScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);

  connect(cbpReadData_, &QCheckBox::toggled, this, [this] { ReadDataChanged(); emit ChangedNow(); });
  for (QRadioButton* b : {readAll_, readBookmark_, readDate_})
    connect(b, &QRadioButton::toggled, this, [this] { ReadChoiceChanged(); });
  connect(dateFrom_, &QDateEdit::dateChanged, this, [this] { emit ChangedNow(); });
  for (QCheckBox* b : {cbpLedDiode_, cbpSetupAD_, cbJumpOverFFFF_, cbpSetTime_, cbShowMicro_, cbKVRFirmware_,
                       cbValidateData_, cbpEMode_, cbpCreateBookmark_, cbpShowGraph_})
    connect(b, &QCheckBox::toggled, this, [this] { emit ChangedNow(); });
  connect(cbTimeZone_, &QCheckBox::toggled, this, [this](bool on) {
    edTimeZone_->setVisible(on && cbTimeZone_->isVisible());
    emit ChangedNow();
  });
  connect(edTimeZone_, &QSpinBox::valueChanged, this, [this] { emit ChangedNow(); });
  connect(cbAvgGraph_, &QCheckBox::toggled, cbSaveAverages_, &QWidget::setVisible);
  connect(cb97_, &QCheckBox::clicked, this, [this](bool on) {
    emit NbiotToggled(on);
    emit ChangedNow();
  });
  connect(cbpSafeMode_, &QCheckBox::clicked, this, [this](bool on) {
    if (Ask(tr("Restart Quern"), tr("Recovery mode takes effect after a restart. Quern closes now; start it again."))) {
      emit SafeModeRestart();
    } else {
      const QSignalBlocker block(cbpSafeMode_);
      cbpSafeMode_->setChecked(!on);
    }
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select Directory"),
                                                          QString::fromStdString(SaveFolderPath(saveDir_->text().toStdString(), home_).string()));
    if (!dir.isEmpty()) saveDir_->setText(dir);
    emit ChangedNow();
  });
  connect(saveDir_, &QLineEdit::editingFinished, this, [this] { emit ChangedNow(); });
  connect(edSeparator_, &QLineEdit::editingFinished, this, &OptionsTab::SeparatorEdited);
  connect(datTimeFormat_, &QLineEdit::editingFinished, this, &OptionsTab::DateTimeFormatEdited);
  connect(cbpChangeMode_, &QCheckBox::clicked, this, &OptionsTab::ChangeModeClicked);
  connect(cbpMode_, &QComboBox::activated, this, [this] { ModeChanged(true); });
  connect(cbSetWorkZero_, &QCheckBox::toggled, this, &OptionsTab::WorkZeroToggled);
  connect(bExpVarnek_, &QPushButton::clicked, this, &OptionsTab::VarnekRequested);
  connect(btUpdate_, &QPushButton::clicked, this, &OptionsTab::UpdateRequested);
  connect(btCheckUsb_, &QPushButton::clicked, this, &OptionsTab::UsbCheckRequested);
  connect(btCheckJXA_, &QPushButton::clicked, this, &OptionsTab::FlashJxaRequested);
  connect(btFlashKVR_, &QPushButton::clicked, this, &OptionsTab::FlashKvrRequested);
}

void OptionsTab::Load(const config::TIniSettings& s, const std::filesystem::path& home) {
  const QSignalBlocker block(this);
  loaded_ = s;
  home_ = home;
  experimentVarnek_ = s.ExperimentVarnek;
  if (experimentVarnek_ && cbpMode_->count() == kModeCount) cbpMode_->addItem(tr("Experiment-Varnek"));
  cbSetWorkZero_->setChecked(false);
  cbpReadData_->setChecked(s.ReadData);
  if (s.ReadFromDate) readDate_->setChecked(true);
  else if (s.ReadFromBookMark) readBookmark_->setChecked(true);
  else readAll_->setChecked(true);
  const QDate stored = QDateFromDateTime(s.ReadDate);
  if (stored < dateFrom_->minimumDate()) dateFrom_->setDate(dateFrom_->minimumDate().addDays(1));
  else dateFrom_->setDate(stored);
  cbpCreateBookmark_->setChecked(s.CreateBookMark);
  cbpShowGraph_->setChecked(s.ShowGraphAfterRead);
  cbpSafeMode_->setChecked(s.SafeMode);
  saveDir_->setText(QString::fromStdString(s.SaveFolder));
  cbpLedDiode_->setChecked(s.LedDiodeOff);
  cbpSetupAD_->setChecked(s.SetupAD);
  cbJumpOverFFFF_->setChecked(s.JumpOverFFFF);
  cbpSetTime_->setChecked(s.SetTimeSetup);
  cbShowMicro_->setChecked(s.ShowMicro);
  separator_ = IsDecimalSeparator(s.FloatSeparator) ? s.FloatSeparator : ".";
  edSeparator_->setText(QString::fromStdString(separator_));
  cbpEMode_->setChecked(s.EMode);
  cbTimeZone_->setVisible(s.TimeZoneFromIni);
  cbTimeZone_->setChecked(s.TimeZoneFromIni);
  const int zone = s.ExplicitTimeZone == -255 ? QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime()) / 3600
                                              : s.ExplicitTimeZone;
  edTimeZone_->setValue(zone);
  edTimeZone_->setVisible(s.TimeZoneFromIni);
  cb97_->setVisible(s.F97);
  cb97_->setChecked(s.F97);
  cbKVRFirmware_->setChecked(s.ForceKVRFirmware);
  dateTimeFormat_ = DateTimeFormatRoundTrips(s.DateTimeFormat) ? s.DateTimeFormat : std::string("yyyy.mm.dd hh:nn");
  datTimeFormat_->setText(QString::fromStdString(dateTimeFormat_));
  cbValidateData_->setChecked(s.ValidateData);
  mode_ = s.Mode;
  cbpChangeMode_->setChecked(s.ChangeMode);
  cbpMode_->setEnabled(s.ChangeMode);
  cbpMode_->setCurrentIndex(s.ChangeMode && s.Mode >= 1 && s.Mode <= kModeCount ? s.Mode - 1 : -1);
  cbAvgGraph_->setVisible(s.AverageGraph);
  cbAvgGraph_->setChecked(s.AverageGraph);
  cbSaveAverages_->setVisible(s.AverageGraph);
  cbSaveAverages_->setChecked(s.SaveAverages);
  cbArchive_->setChecked(s.ArchiveAfterDownload);
  cbpUpdate_->setChecked(s.CheckUPdate);
  fieldError_->clear();
  ReadDataChanged();
  ModeChanged(false);
}

void OptionsTab::Store(config::TIniSettings& s) const {
  if (!cbSetWorkZero_->isChecked()) s.ReadData = cbpReadData_->isChecked();
  s.ReadAll = readAll_->isChecked();
  s.ReadFromBookMark = readBookmark_->isChecked();
  s.ReadFromDate = readDate_->isChecked();
  s.ReadDate = DateTimeFromQDate(dateFrom_->date());
  s.CreateBookMark = cbpCreateBookmark_->isChecked();
  s.ShowGraphAfterRead = cbpShowGraph_->isChecked();
  s.SafeMode = cbpSafeMode_->isChecked();
  s.SaveFolder = saveDir_->text().toStdString();
  s.LedDiodeOff = cbpLedDiode_->isChecked();
  s.SetupAD = cbpSetupAD_->isChecked();
  s.JumpOverFFFF = cbJumpOverFFFF_->isChecked();
  s.SetTimeSetup = cbpSetTime_->isChecked();
  s.ShowMicro = cbShowMicro_->isChecked();
  s.FloatSeparator = separator_;
  s.EMode = cbpEMode_->isChecked();
  if (loaded_.TimeZoneFromIni || cbTimeZone_->isVisible()) {
    s.TimeZoneFromIni = cbTimeZone_->isChecked();
    s.ExplicitTimeZone = edTimeZone_->value();
  }
  s.F97 = cb97_->isChecked();
  s.ForceKVRFirmware = cbKVRFirmware_->isChecked();
  s.DateTimeFormat = dateTimeFormat_;
  s.ValidateData = cbValidateData_->isChecked();
  s.ChangeMode = cbpChangeMode_->isChecked();
  const int idx = cbpMode_->currentIndex();
  s.Mode = idx >= 0 && idx < kModeCount ? idx + 1 : mode_;
  s.ExperimentVarnek = experimentVarnek_;
  s.AverageGraph = cbAvgGraph_->isChecked();
  s.SaveAverages = cbSaveAverages_->isChecked();
  s.ArchiveAfterDownload = cbArchive_->isChecked();
  s.CheckUPdate = cbpUpdate_->isChecked();
  s.RepairMode = false;
  s.BetaFeatures = true;
}

void OptionsTab::Apply(TThrSettings& t) const {
  t.ReadDevice = cbpReadData_->isChecked();
  t.WorkingZero = cbSetWorkZero_->isChecked();
  t.ReadFromBookMark = readBookmark_->isChecked();
  t.ReadFromDate = readDate_->isChecked();
  t.ReadDate = DateTimeFromQDate(dateFrom_->date());
  t.CreateBookMark = cbpCreateBookmark_->isChecked();
  t.SafeMode = cbpSafeMode_->isChecked();
  t.SaveFolder = SaveFolderPath(saveDir_->text().toStdString(), home_).string();
  t.LedDiodeOff = cbpLedDiode_->isChecked();
  t.SetupAD = cbpSetupAD_->isChecked();
  t.JumpOverFFFF = cbJumpOverFFFF_->isChecked();
  t.proSetTime = cbpSetTime_->isChecked();
  t.ShowMicro = cbShowMicro_->isChecked();
  t.EMode = cbpEMode_->isChecked();
  t.RepairMode = false;
  t.TimeZoneFromIni = cbTimeZone_->isChecked() && (loaded_.TimeZoneFromIni || cbTimeZone_->isVisible());
  t.ExplicitTimeZone = t.TimeZoneFromIni ? edTimeZone_->value() : -255;
  t.F97 = cb97_->isChecked();
  t.ForceKVRFw = cbKVRFirmware_->isChecked();
  t.AvgGraph = cbAvgGraph_->isChecked();
  t.ChangeMode = cbpChangeMode_->isChecked();
  const int idx = cbpMode_->currentIndex();
  if (idx >= 0 && idx < kModeCount) t.MeteoIndex = ModeFromIndex(idx);
}

void OptionsTab::ReadDataChanged() {
  const bool on = cbpReadData_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{readAll_, readBookmark_, readDate_, cbpCreateBookmark_, cbpShowGraph_})
    w->setEnabled(on);
  dateFrom_->setEnabled(on && readDate_->isChecked());
}

void OptionsTab::ReadChoiceChanged() {
  dateFrom_->setEnabled(cbpReadData_->isChecked() && readDate_->isChecked());
  emit ChangedNow();
}

void OptionsTab::ShowModePicture(int modeNumber, bool ring) {
  for (int i = 0; i < 6; ++i) {
    modePictures_[i]->setChecked(i + 1 == modeNumber);
    modePictures_[i]->setAutoRaise(!(i + 1 == modeNumber && ring));
  }
}

void OptionsTab::ModeChanged(bool byUser) {
  int idx = cbpMode_->currentIndex();
  if (byUser && ModeNeedsConfirmation(idx) &&
      !Ask(tr("Use this mode"), tr("Hourly, Experiment and Intensive fill the logger's memory fast or measure rarely. Use this mode?"))) {
    idx = 0;
    cbpMode_->setCurrentIndex(0);
  }
  const int number = idx + 1;
  labInterval_->setText(IntervalText(number));
  ShowModePicture(number, false);
  const bool varnek = idx == kVarnekIndex;
  bExpVarnek_->setVisible(varnek);
  if (varnek) {
    cbpMode_->setEnabled(false);
    cbpChangeMode_->setChecked(false);
  }
  emit ChangedNow();
}

void OptionsTab::ChangeModeClicked() {
  cbpMode_->setFocus();
  ChangeModeApplied();
}

void OptionsTab::ChangeModeApplied() {
  const bool on = cbpChangeMode_->isChecked();
  cbpMode_->setEnabled(on);
  if (on) {
    if (cbpMode_->currentIndex() < 0 && mode_ >= 2 && mode_ <= kModeCount) cbpMode_->setCurrentIndex(mode_ - 1);
    if (cbpMode_->currentIndex() < 0) cbpMode_->setCurrentIndex(0);
    if (cbpMode_->currentIndex() == kVarnekIndex) {
      cbpMode_->setCurrentIndex(0);
      experimentVarnek_ = false;
    }
  } else {
    if (cbpMode_->currentIndex() >= 0 && cbpMode_->currentIndex() < kModeCount) mode_ = cbpMode_->currentIndex() + 1;
    cbpMode_->setCurrentIndex(-1);
  }
  ModeChanged(false);
}

void OptionsTab::ToggleChangeMode() {
  cbpChangeMode_->setChecked(!cbpChangeMode_->isChecked());
  ChangeModeApplied();
}

void OptionsTab::SelectModePicture(int index) {
  if (!cbpChangeMode_->isChecked()) {
    emit ShowMe();
    ShowModePicture(cbpMode_->currentIndex() + 1, false);
    return;
  }
  if (ModeNeedsConfirmation(index) &&
      !Ask(tr("Use this mode"), tr("Hourly, Experiment and Intensive fill the logger's memory fast or measure rarely. Use this mode?")))
    index = 0;
  cbpMode_->setCurrentIndex(index);
  ModeChanged(false);
}

void OptionsTab::ToggleReadData() {
  cbpReadData_->setChecked(!cbpReadData_->isChecked());
}

void OptionsTab::ToggleLed() {
  cbpLedDiode_->setChecked(!cbpLedDiode_->isChecked());
}

void OptionsTab::ToggleSetupAD() {
  cbpSetupAD_->setChecked(!cbpSetupAD_->isChecked());
}

void OptionsTab::WorkZeroToggled(bool on) {
  cbpReadData_->setChecked(!on);
  if (on) {
    int meteo = cbpChangeMode_->isChecked() ? cbpMode_->currentIndex() : -1;
    if (meteo >= kModeCount) meteo = -1;
    bool setTime = cbpSetTime_->isChecked();
    if (RunBookmark && RunBookmark(meteo, setTime)) {
      cbpChangeMode_->setChecked(meteo >= 0);
      cbpMode_->setEnabled(meteo >= 0);
      cbpMode_->setCurrentIndex(meteo);
      ModeChanged(false);
      cbpSetTime_->setChecked(setTime);
      emit ChangedNow();
      return;
    }
    const QSignalBlocker block(cbSetWorkZero_);
    cbSetWorkZero_->setChecked(false);
  }
  // Unticked: the choices of the settings come back.
  cbpChangeMode_->setChecked(loaded_.ChangeMode);
  cbpMode_->setEnabled(loaded_.ChangeMode);
  cbpMode_->setCurrentIndex(loaded_.ChangeMode && mode_ >= 1 && mode_ <= kModeCount ? mode_ - 1 : -1);
  ModeChanged(false);
  cbpSetTime_->setChecked(loaded_.SetTimeSetup);
  cbpReadData_->setChecked(loaded_.ReadData);
  emit ChangedNow();
}

void OptionsTab::SeparatorEdited() {
  const std::string text = edSeparator_->text().toStdString();
  if (IsDecimalSeparator(text)) {
    separator_ = text;
    fieldError_->clear();
    emit ChangedNow();
  } else {
    fieldError_->setText(tr("The decimal separator is \".\" or \",\"."));
    edSeparator_->setText(QString::fromStdString(separator_));
  }
}

void OptionsTab::DateTimeFormatEdited() {
  const std::string text = datTimeFormat_->text().toStdString();
  if (text == dateTimeFormat_) return;
  if (!DateTimeFormatRoundTrips(text)) {
    fieldError_->setText(tr("\"%1\" cannot be read back as the same time; the format stays \"%2\".")
                             .arg(QString::fromStdString(text), QString::fromStdString(dateTimeFormat_)));
    datTimeFormat_->setText(QString::fromStdString(dateTimeFormat_));
    return;
  }
  if (!Ask(tr("Change the format"), tr("Change the date format of new data files only if you need to: myClim and soiltemp "
                                       "read the format yyyy.mm.dd hh:nn."))) {
    datTimeFormat_->setText(QString::fromStdString(dateTimeFormat_));
    return;
  }
  dateTimeFormat_ = text;
  fieldError_->clear();
  emit ChangedNow();
}

// The label takes one link, the announced program's address; every other text, which may
// come from a server, a file or a logger, is shown as it is.
void OptionsTab::SetMessage(const QString& text) { labMessage_->setText(text.toHtmlEscaped()); }

void OptionsTab::SetMessage(const QString& text, const QString& httpsUrl) {
  const QString url = httpsUrl.toHtmlEscaped();
  labMessage_->setText(text.toHtmlEscaped() + QString(" <a href=\"%1\">%1</a>").arg(url));
}

void OptionsTab::SetNbiot(bool on) {
  cb97_->setVisible(on);
  cb97_->setChecked(on);
}

bool OptionsTab::Nbiot() const { return cb97_->isChecked(); }

void OptionsTab::SetVersions(const QString& kvr, const QString& kvrWeb, const QString& jxa, const QString& jxaWeb) {
  if (!kvr.isNull()) labKVR_->setText(tr("KVR firmware:") + " " + kvr);
  if (!kvrWeb.isNull()) labKVRWeb_->setText(tr("KVR fw on Web:") + " " + kvrWeb);
  if (!jxa.isNull()) labJXA_->setText(tr("JXA firmware: ") + jxa);
  if (!jxaWeb.isNull()) labJXAWeb_->setText(tr("JXA fw on Web:") + " " + jxaWeb);
}

void OptionsTab::SetUpdateBusy(bool busy) { btUpdate_->setVisible(!busy); }

}  // namespace quern::ui
