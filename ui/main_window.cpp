#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimeZone>
#include <QVBoxLayout>
#include <fstream>
#include <iostream>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "analysis/reader_settings.h"
#include "engine/firmware_update.h"
#include "engine/thread_settings.h"
#include "link/adapter_firmware.h"
#include "link/drive.h"
#include "model/datetime.h"
#include "model/firmware_file.h"
#include "model/mode_text.h"
#include "model/program_file.h"
#include "quern_version.h"
#include "ui/bookmark_dialog.h"
#include "ui/firmware_tab.h"
#include "ui/info_tab.h"
#include "ui/led_grid.h"
#include "ui/nbiot_tab.h"
#include "ui/option_checks.h"
#include "ui/options_tab.h"
#include "ui/tools_tab.h"
#include "ui/utility_tab.h"

#include "viewer/log_window.h"
#include "viewer/results_window.h"

// The pictures live in the static library: its resources are registered by hand.
static void InitUiResources() { Q_INIT_RESOURCE(quern); }

namespace quern::ui {

namespace {

using namespace std::chrono_literals;

// How long an orderly stop lets a running download end its pass, and then the thread end.
constexpr auto kPassGrace = 30s;
constexpr auto kEndGrace = 10s;
// The longest slice of the user-interface thread that one drain takes.
constexpr auto kDrainSlice = 8ms;
constexpr auto kLoggerWait = 60s;

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The adapter of the settings: the COM port number of quern.ini unless told otherwise.
LinkChoice WithComPort(LinkChoice c, int comPort) {
  c.comPort = comPort;
  return c;
}

// "HW=$D1, FW=$25" -> 0xD1, 0x25.
bool AdapterHwFw(const std::string& text, int& hw, int& fw) {
  return std::sscanf(text.c_str(), "HW=$%x, FW=$%x", &hw, &fw) == 2;
}

}  // namespace

MainWindow::MainWindow(viewer::AppContext ctx, LinkChoice link, QWidget* parent)
    : QMainWindow(parent), ctx_(std::move(ctx)), ini_(ctx_.ini, ctx_.home), linkMaker_(WithComPort(link, ini_.ComPort), ini_, ctx_.home) {
  InitUiResources();
  RefuseUnreadableDateTimeFormats(ini_);
  const std::filesystem::path saveFolder = SaveFolderPath(ini_.SaveFolder, ctx_.home);
  dmd_ = MakeDataModule(ini_, ctx_.home, saveFolder.string());
  // Questions quote file and logger texts: shown as they are, never as markup.
  Ask = [this](const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
  };
  // Both windows are owned by this one and free themselves when closed.
  ShowData = [this](const std::filesystem::path& file) {
    auto* viewer = new viewer::LogWindow(ctx_, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowFlag(Qt::Window);
    viewer->ShowPath(file);
    viewer->show();
  };
  ShowResults = [this](const std::filesystem::path& file) {
    auto* results = new viewer::ResultsWindow(ctx_, this);
    results->setAttribute(Qt::WA_DeleteOnClose);
    results->CheckFile(file);
    results->show();
  };
  setWindowTitle(QString("Quern %1").arg(QUERN_VERSION));
  setWindowIcon(QIcon(":/quern/quern.svg"));
  BuildTabs();
  BuildStatusBar();
  BuildActions();
  resize(900, 720);

  std::error_code ec;
  std::filesystem::create_directories(saveFolder, ec);
  if (ec) info_->AddLog(tr("Cannot create directory: ") + Q(saveFolder.string()));
  std::filesystem::create_directories(FirmwarePath(ctx_.home, "fw"), ec);  // "FW" when it is spelled so
  if (ini_.SafeMode) setWindowTitle(QString("Quern %1 SAFE MODE !!!").arg(QUERN_VERSION));
  if (!ini_.FlashFirmware) setWindowTitle(tr("Firmware update is disabled, set flashfirmware=1 in quern.ini! Ver: Quern %1").arg(QUERN_VERSION));

  updater_.OnDone = [this](const TUpdateReport& r) { UpdateDone(r); };
  drainTimer_.setInterval(15);
  connect(&drainTimer_, &QTimer::timeout, this, &MainWindow::Tick);
  timTime_.setInterval(250);
  connect(&timTime_, &QTimer::timeout, this, &MainWindow::ShowClocks);
  timTime_.start();
  timAfterStart_.setSingleShot(true);
  timAfterStart_.setInterval(100);
  connect(&timAfterStart_, &QTimer::timeout, this, &MainWindow::AfterStart);
  timAfterStart_.start();
  ShowClocks();
}

MainWindow::~MainWindow() = default;

LedGrid* MainWindow::Leds() const { return info_->Leds(); }
QLabel* MainWindow::MessageLabel() const { return info_->MessageLabel(); }
QPlainTextEdit* MainWindow::Memo() const { return info_->Memo(); }

void MainWindow::BuildTabs() {
  tabs_ = new QTabWidget(this);
  info_ = new InfoTab(tabs_);
  // What of the settings file could not be used (a date format the reader cannot read
  // back included), once; the defaults used are written back on exit.
  for (const std::string& w : ini_.Warnings()) info_->AddLog(Q(w));
  options_ = new OptionsTab(tabs_);
  tools_ = new ToolsTab(tabs_);
  firmware_ = new FirmwareTab(tabs_);
  nbiot_ = new NbiotTab(tabs_);
  about_ = new QWidget(tabs_);
  {
    auto* text = new QLabel(about_);
    text->setTextFormat(Qt::RichText);
    text->setText(tr("<h2>Quern %1</h2><p>Reads environmental data loggers through the JXA USB adapter.</p>"
                     "<p>Free software under the GNU General Public License, version 3 or later.</p>"
                     "<pre>CTRL+R     read data\nCTRL+C     change mod\nCTRL+A     setup AD\nCTRL+L     no LED light\n"
                     "CTRL+Q     quit\nCTRL+T     switch between tabs\nCTRL+B     basic\nCTRL+M     meteo\n"
                     "CTRL+S     smart\nCTRL+I     intensive\nCTRL+E     experiment\nCTRL+K     stop the adapter link\n"
                     "Esc        cancel reading</pre>")
                      .arg(QUERN_VERSION));
    auto* l = new QVBoxLayout(about_);
    l->addWidget(text);
    l->addStretch();
  }
  tabs_->addTab(info_, tr("Info"));
  tabs_->addTab(options_, tr("Options"));
  tabs_->addTab(tools_, tr("Tools"));
  if (ini_.TabFirmware) tabs_->addTab(firmware_, tr("Flash firmware"));
  if (ini_.F97) tabs_->addTab(nbiot_, tr("NBIOT"));
  if (ini_.Pelko) {
    utility_ = new UtilityTab(tabs_);
    utility_->Load(ini_.MirageW, ini_.MirageTemp != 0);
    tabs_->addTab(utility_, tr("Utility"));
    connect(utility_, &UtilityTab::Changed, this, [this] {
      ini_.MirageW = utility_->Width();
      ini_.MirageTemp = utility_->Temperature() ? 1 : 0;
      PushSettings();
    });
  }
  tabs_->addTab(about_, tr("About"));
  setCentralWidget(tabs_);
  // The continual tester starts on its live view.
  if (utility_) tabs_->setCurrentWidget(utility_);
  lastTab_ = tabs_->currentIndex();
  // Pages not shown as tabs stay out of sight until a tab is made for them.
  for (QWidget* page : {static_cast<QWidget*>(firmware_), static_cast<QWidget*>(nbiot_)})
    if (tabs_->indexOf(page) < 0) page->hide();

  options_->Load(ini_, ctx_.home);
  options_->Ask = [this](const QString& t, const QString& x) { return Ask(t, x); };
  options_->RunBookmark = [this](int& meteo, bool& setTime) {
    BookmarkDialog dialog(this);
    dialog.SetMeteo(meteo);
    dialog.SetSetupTime(setTime);
    if (dialog.exec() != QDialog::Accepted) return false;
    meteo = dialog.Meteo();
    setTime = dialog.SetupTime();
    return true;
  };
  firmware_->Load(ini_.Atx, FirmwarePath(ctx_.home, ini_.Ascii1).parent_path());
  tools_->SetCoefficients(ini_.polyA, ini_.polyB, ini_.polyC);
  connect(options_, &OptionsTab::ChangedNow, this, &MainWindow::PushSettings);
  connect(options_, &OptionsTab::ShowMe, this, [this] { tabs_->setCurrentWidget(options_); });
  connect(options_, &OptionsTab::UpdateRequested, this, &MainWindow::CheckForUpdate);
  connect(options_, &OptionsTab::FlashJxaRequested, this, &MainWindow::FlashAdapter);
  connect(options_, &OptionsTab::UsbCheckRequested, this, &MainWindow::CheckUsbDrivers);
  connect(options_, &OptionsTab::FlashKvrRequested, this, [this] {
    const std::string serial = device_ ? device_->Thread().Info().serial.str() : std::string();
    TThrSettings s = CurrentSettings();
    FlashLoggerFile(FirmwarePath(ctx_.home, FirmwareFileForSerial(s, serial)).string());
  });
  connect(options_, &OptionsTab::VarnekRequested, this, [this] {
    info_->SetMessage(tr("Please attach the device to the JXA"));
    tabs_->setCurrentWidget(info_);
    if (device_ && !device_->IsTask()) {
      TThrSettings s = CurrentSettings();
      s.SetVarnekMode = true;
      device_->Thread().SetSettings(s);
      device_->Thread().RestartLoop();
    }
  });
  connect(options_, &OptionsTab::SafeModeRestart, this, &MainWindow::RequestQuit);
  connect(options_, &OptionsTab::NbiotToggled, this, [this](bool on) {
    const int at = tabs_->indexOf(nbiot_);
    if (on && at < 0) tabs_->insertTab(tabs_->indexOf(about_), nbiot_, tr("NBIOT"));
    if (!on && at >= 0) {
      tabs_->removeTab(at);
      nbiot_->hide();
    }
  });
  connect(firmware_, &FirmwareTab::FlashRequested, this, [this](const QString& f) { FlashLoggerFile(f.toStdString()); });
  connect(tools_, &ToolsTab::Cleared, this, [this] {
    try {
      dmd_->EmptyWendelFile();
    } catch (const std::exception& e) {
      info_->AddLog(Q(e.what()));
    }
  });
  connect(nbiot_, &NbiotTab::SendId, this, [this] {
    if (!device_ || device_->IsTask() || reading_) return;
    nbiot_->SendButton()->setEnabled(false);
    device_->Thread().CommandAndWait("J");
    QTimer::singleShot(1000, this, [this] {
      if (device_ && !device_->IsTask()) device_->Thread().SetStop(false);
      nbiot_->SendButton()->setEnabled(true);
    });
  });
  connect(info_->ShowDataButton(), &QPushButton::clicked, this, &MainWindow::ShowDataClicked);
  connect(info_->ReadAgainButton(), &QPushButton::clicked, this, [this] {
    if (!device_ || device_->IsTask()) return;
    device_->Thread().ClearOldSerial();
    device_->Thread().SetDevState(tHead);
    info_->AddLog(tr("Duplicity allowed"));
    info_->ReadAgainButton()->hide();
  });
  connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::TabChanged);
}

void MainWindow::BuildStatusBar() {
  proBar_ = new QProgressBar(this);
  proBar_->setObjectName("proBar");
  proBar_->setValue(0);
  proBar_->setTextVisible(false);
  proBar_->setMaximumHeight(12);
  statusBar()->addPermanentWidget(proBar_, 1);
  const int widths[6] = {170, 190, 18, 90, 150, 50};
  for (int i = 0; i < 6; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QString("panel%1").arg(i));
    panels_[i]->setTextFormat(Qt::PlainText);
    panels_[i]->setMinimumWidth(widths[i]);
    statusBar()->insertWidget(i, panels_[i]);
  }
  panels_[5]->setText(ini_.ComPort < 1 ? QString("D2XX") : QString("COM: %1").arg(ini_.ComPort));
}

void MainWindow::BuildActions() {
  auto add = [this](const QKeySequence& keys, auto fn) {
    auto* a = new QAction(this);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, fn);
    addAction(a);
    return a;
  };
  const int modeKeys[5] = {Qt::Key_B, Qt::Key_M, Qt::Key_S, Qt::Key_I, Qt::Key_E};
  for (int i = 0; i < 5; ++i) add(QKeySequence(Qt::CTRL | modeKeys[i]), [this, i] { options_->SelectModePicture(i); });
  add(QKeySequence(Qt::CTRL | Qt::Key_C), [this] { options_->ToggleChangeMode(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { options_->ToggleReadData(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_A), [this] { options_->ToggleSetupAD(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_L), [this] { options_->ToggleLed(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
    tabs_->setCurrentWidget(tabs_->currentWidget() == info_ ? static_cast<QWidget*>(options_) : info_);
  });
  add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { RequestQuit(); });
  // The stop key: never a letter typed into a text field.
  add(QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) return;
    if (flashing_) {
      Refuse(tr("The adapter link is not stopped while a firmware flash runs."));
      return;
    }
    if (device_) device_->Thread().SetTerminateNip(true);
  });
}

// --- start-up ----------------------------------------------------------------------------

void MainWindow::AfterStart() {
  const std::string loggerFile = ini_.TypZarizeni == 1 ? ini_.Kvr3Firmware : ini_.KvrFirmware;
  RFirmware local;
  try {
    ReadFirmwareFileIfAny(PathInFolder(NativePath(loggerFile), ctx_.home.string()), local, ctx_.home.string());
  } catch (const std::exception&) {
    local = RFirmware{};
  }
  std::error_code ec;
  const bool missing = !std::filesystem::exists(FirmwarePath(ctx_.home, loggerFile), ec);
  if (missing) {
    info_->AddLog(tr("file %1 doesnt exists").arg(Q(loggerFile)));
    options_->SetVersions(tr("File %1 doesnt exists").arg(Q(loggerFile)), {}, {}, {});
  } else {
    options_->SetVersions(QString("%1.%2").arg(local.Fw).arg(local.Sub), {}, {}, {});
    if (local.Fw < 1 || (local.Fw == 1 && local.Sub < 50))
      BlockReading(tr("Cannot continue with fw/sub=%1/%2 Please copy KVR3.txt with fw/sub>=1.50 into fw folder")
                       .arg(local.Fw).arg(local.Sub));
  }
  const std::filesystem::path tau = FirmwarePath(ctx_.home, ini_.Tau1);
  const std::int32_t jxa = NewestAdapterFirmware(tau, ini_.FirmwarePassphrase, kJxaHardware);
  options_->SetVersions({}, {}, jxa < 0 ? tr("none") : QString::asprintf("$%02X.$%02X", kJxaHardware, jxa), {});
  if (ini_.CheckUPdate || missing) CheckForUpdate();
  StartReading();
}

void MainWindow::StartReading() {
  if (quitting_ || device_) return;
  info_->SetMessage(tr("Connect the adapter !!!"));
  ChosenLink link = linkMaker_.Make();
  if (!link.link) {
    info_->SetMessage(tr("No JXA Adapter !"));
    info_->AddLog(Q(link.error));
    QTimer::singleShot(2000, this, &MainWindow::StartReading);
    return;
  }
  device_ = std::make_unique<Device>(*dmd_, ctx_.home, std::move(link.link), CurrentSettings());
  TReceiver& rx = device_->Receiver();
  rx.OnBar = [this](const TBar& bar) { OnBar(bar); };
  rx.OnMereni = [this](const TMereni& m) {
    if (m.BlockOper == 0) ++fChipuCnt_;
  };
  rx.OnSaved = [this](const TWrittenFile& f) {
    if (f.kind == "data") lastFile_ = f.path;
  };
  ApplyLoopForTab();
  device_->Start();
  drainTimer_.start();
}

TThrSettings MainWindow::CurrentSettings() const {
  TThrSettings t = ThreadSettings(ini_, ctx_.home);
  options_->Apply(t);
  if (utility_) {
    t.MirageCount = utility_->MirageCount();
    t.MirageTemperature = utility_->Temperature();
  }
  if (readingBlocked_) {
    t.ReadDevice = false;
    t.WorkingZero = false;
  }
  return t;
}

void MainWindow::PushSettings() {
  proBar_->setValue(0);
  config::TIniSettings now = ini_;
  options_->Store(now);
  dmd_->SetFloatSeparator(now.FloatSeparator);
  dmd_->SetDateTimeFormat(now.DateTimeFormat);
  // A new save folder also chooses a new command log: never in the middle of a download.
  const std::filesystem::path folder = SaveFolderPath(now.SaveFolder, ctx_.home);
  if (!reading_ && folder != dmd_->SaveFolder()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) info_->AddLog(tr("Cannot create directory: ") + Q(folder.string()));
    else dmd_->SetSaveFolder(folder.string());
  }
  if (device_ && !device_->IsTask()) device_->Thread().SetSettings(CurrentSettings());
}

void MainWindow::BlockReading(const QString& why) {
  readingBlocked_ = true;
  info_->SetWarning(Warning::RedTriangle);
  info_->SetMessage(why);
  info_->AddLog(why);
  PushSettings();
}

// --- the queues --------------------------------------------------------------------------

void MainWindow::Tick() {
  if (!device_) {
    if (stopPhase_ == StopPhase::None) drainTimer_.stop();
    return;
  }
  device_->Drain(kDrainSlice);
  if (stopPhase_ != StopPhase::None) {
    StopStep();
    return;
  }
  if (device_->IsTask() && device_->Thread().Finished()) {
    device_->Drain(std::chrono::hours(1));
    auto done = std::move(jobDone_);
    if (done) done(device_->Thread());
    device_.reset();
    flashing_ = false;
    firmware_->SetBusy(false);
    info_->AddLog(jobName_ + " " + tr("ended"));
    StartReading();
  }
}

void MainWindow::OnBar(const TBar& bar) {
  switch (bar.typ) {
    case tProBar:
      ShowProgress(bar.pos);
      if (flashing_) firmware_->Progress(bar.pos);
      break;
    case tStatBar:
      if (bar.pos >= 0 && bar.pos < 6) panels_[bar.pos]->setText(Q(bar.msg.view()));
      if (bar.pos == 0) info_->SetMessage(Q(bar.msg.view()));
      break;
    case tBeat:
      ShowBeat();
      break;
    case tLog:
      ShowState(bar.devState, Q(bar.msg.view()));
      break;
  }
  if (Observe) Observe(bar);
}

void MainWindow::ShowProgress(int pos) {
  if (pos < -1) {
    proBar_->setRange(0, -pos);
    proBar_->setValue(0);
  } else if (pos == -1) {
    proBar_->setValue(0);
  } else {
    proBar_->setValue(std::min(pos, proBar_->maximum()));
  }
}

void MainWindow::ShowBeat() {
  static constexpr const char* kBeat[] = {"\\", "|", "/", "--"};
  panels_[2]->setText(kBeat[beatPos_]);
  beatPos_ = (beatPos_ + 1) % 4;
}

void MainWindow::ShowClocks() {
  const QDateTime now = QDateTime::currentDateTime();
  panels_[3]->setText(QString("Local=%1 ").arg(now.toString("hh:mm:ss")));
  const int gmt = QTimeZone::systemTimeZone().offsetFromUtc(now) / 3600;
  panels_[4]->setText(QString(" UTC=%1 (+GMT=%2)").arg(now.toUTC().toString("hh:mm:ss")).arg(gmt));
}

void MainWindow::ShowServiceMessage(const QString& memo, const QString& label) {
  info_->AddLog(memo);
  info_->AddLog(tr("Please send the device to service for repair !!!"));
  info_->SetMessage(label);
}

void MainWindow::ShowState(TDevState state, const QString& text) {
  if (!text.trimmed().isEmpty() && !(state == tAdapterError && text == lastAdapterError_)) info_->AddLog(text);
  LedGrid* leds = info_->Leds();
  Thr* thr = Thread();
  const TMereni m = thr ? thr->Info() : TMereni{};
  switch (state) {
    case tHeartBeat: ShowBeat(); break;
    case tSSTError:
      info_->SetMessage(tr("SST flash memory ERROR"));
      info_->SetWarning(Warning::Triangle);
      break;
    case tSStFastError:
      info_->SetMessage(tr("SST fast read flash memory ERROR"));
      info_->SetWarning(Warning::Triangle);
      break;
    case tDeviceTimeOut: panels_[2]->setText("T"); break;
    case tInit:
      info_->SetMessage(tr("Connecting JXA adapter ..."));
      info_->SetWarning(Warning::Triangle);
      break;
    case tStart:
      info_->SetValuesEnabled(false);
      leds->ClearLeds();
      break;
    case tAdapterOK: {
      lastAdapterError_.clear();
      info_->SetWarning(readingBlocked_ ? Warning::RedTriangle : Warning::None);
      if (!readingBlocked_) info_->SetMessage(needsFlash_.isEmpty() ? tr("Attach new device !") : needsFlash_);
      std::error_code ec;
      std::filesystem::remove(ctx_.home / "update.tmp", ec);
      askedJxaFlash_ = false;
      break;
    }
    case tAdapterError:
      info_->SetWarning(Warning::Triangle);
      info_->SetMessage(text.isEmpty() ? tr("No JXA Adapter !") : tr("No JXA Adapter !") + " " + text.section('\n', 0, 0));
      lastAdapterError_ = text;
      info_->HideModes();
      break;
    case tCheckJxaFirmware: {
      const std::string version = thr ? thr->AdapterVersion() : std::string();
      options_->SetVersions({}, {}, Q(version), {});
      info_->SetMessage(tr("Checking JXA adapter"));
      int hw = 0, fw = 0;
      if (AdapterHwFw(version, hw, fw) && hw == kJxaHardware && fw < 0x25)
        BlockReading(tr("Cannot continue with JXA firmware < $25: flash the adapter (Options, \"Flash JXA adapter\")"));
      break;
    }
    case tFirmwareJxaError:
      info_->HideModes();
      info_->SetWarning(Warning::Triangle);
      info_->SetMessage(tr("Please flash JXA adapter"));
      // The thread repeats this state every pass: one question per episode.
      if (!askedJxaFlash_) {
        askedJxaFlash_ = true;
        if (Ask(tr("Properties setup"), tr("There is an issue with the JXA/USB device, please flash JXA firmware"))) FlashAdapter();
      }
      break;
    case tFirmwareJXADoesntExists:
      info_->SetWarning(Warning::Triangle);
      info_->SetMessage(tr("JXA firmware doesnt exist"));
      break;
    case t97StatusOK: nbiot_->ShowStatus(m); break;
    case tSerial: {
      needsFlash_.clear();
      info_->SetValuesEnabled(true);
      const std::string serial = m.serial.str();
      if (serial.starts_with("97")) {
        if (tabs_->indexOf(nbiot_) < 0) tabs_->insertTab(tabs_->indexOf(about_), nbiot_, tr("NBIOT"));
        // Asked at each identification while the support is off.
        if (!options_->Nbiot()) {
          options_->SetNbiot(Ask(tr("NBIOT"), tr("Do you want to switch into NBIOT mode ?")));
          PushSettings();
        }
      }
      break;
    }
    case tSetTimeOK: leds->SetLed(2, tr("Time set OK"), kLedGreen); break;
    case tSetTimeError: leds->SetLed(2, tr("Diff time"), kLedRed); break;
    case tGetTimeOK: info_->ShowDeviceTime(m.dateTime, m.gtm, NowUTC()); break;
    case tTestTimeOK: leds->SetLed(2, tr("Time is OK"), kLedGreen); break;
    case tJxa24Error: {
      std::error_code ec;
      info_->SetMessage(std::filesystem::exists(FirmwarePath(ctx_.home, ini_.Tau1), ec)
                            ? tr("JXA error") : tr("fw/quern.tau doesn't exists"));
      break;
    }
    case tKVR96Error:
      if (!updater_.Busy() && !gateUpdateAsked_) {
        gateUpdateAsked_ = true;
        CheckForUpdate();
      }
      BlockReading(m.fw < 1 ? tr("Cannot continue with KVR firmware < 96: flash the logger (Options, \"Flash KVR\")")
                            : tr("Cannot continue with KVR firmware < 1.30: flash the logger (Options, \"Flash KVR\")"));
      break;
    case tBigMessage: info_->SetMessage(text); break;
    case tTupoFirmware:  // a logger left in its loader by a failed transfer
      needsFlash_ = text;
      info_->SetMessage(text);
      info_->SetWarning(Warning::RedTriangle);
      break;
    case tFlashJXAOK:
    case tFlashKvrOK: options_->SetMessage(tr("Flash finished")); break;
    case tKVR9Type: leds->SetLed(1, tr("Spec.FW"), kLedYellow); break;
    case tCheckKVRFirmware:
      switch (thr ? thr->KvrFirmwareState() : fwNone) {
        case fwFileNotExists: leds->SetLed(1, tr("Miss file"), kLedRed); break;
        case fwActual: leds->SetLed(1, tr("Kvr fw OK"), kLedGreen); break;
        case fwFlashedOK: leds->SetLed(1, tr("Flashed OK"), kLedGreen); break;
        case fwFlashError: leds->SetLed(1, tr("Flash err"), kLedRed); break;
        default: break;
      }
      break;
    case tSkipKVRFirmware: leds->SetLed(1, tr("Flash skipped"), kLedGreen); break;
    case tKVRTooYoung:
      leds->SetLed(1, tr("KVR unsupported"), kLedRed);
      info_->SetMessage(tr("Read device in safe mode !"));
      break;
    case tReadEepromFull: nbiot_->ShowEeprom(m); break;
    case tMeteo: {
      const QString name = Q(ModeText(m.fMode));
      leds->SetLed(3, name, kLedGreen);
      info_->ShowMode(name, false);
      prevMeteo_ = m.fMode;
      break;
    }
    case tSetMeteoOK:
    case tSetMeteoAlreadySet: {
      const QString name = Q(ModeText(m.fMode));
      leds->SetLed(4, (state == tSetMeteoOK ? "Set=" : "Mod=") + name, kLedGreen);
      info_->ShowMode(name, prevMeteo_ >= 0 && prevMeteo_ != m.fMode);
      break;
    }
    case tSetMeteoError: leds->SetLed(4, tr("Set mode ER"), kLedRed); break;
    case tLedOn: info_->ShowBulb(true); break;
    case tLedOff: info_->ShowBulb(false); break;
    case tAllSet: proBar_->setValue(0); break;  // the list of what was set came as the text
    case tNBCommand: nbiot_->SetCommand(text); break;
    case tOverFlowError:
      ShowServiceMessage(tr("Data overflow ERROR"), tr("Data overflow, service needed !"));
      info_->SetWarning(Warning::RedTriangle);
      break;
    case tFlashZeroError:
      ShowServiceMessage(tr("Flash memory ERROR"), tr("Flash memory, service needed !"));
      info_->SetWarning(Warning::DeadFlash);
      break;
    case tSuperBlockError:
      ShowServiceMessage(tr("Superblock address wrong"), tr("Please try to upgrade JXA firmware... (Menu/Options/Check JXA Firmware)"));
      info_->SetWarning(Warning::DeadBattery);
      break;
    case tVarnekError:
      info_->SetMessage(tr("Read device in safe mode !"));
      info_->AddLog(tr("Too much capacitance, read in safe mode"));
      info_->SetWarning(Warning::SafeMode);
      break;
    case t1Err:
      if (m.DeviceType != dTermoChron && m.DeviceType != dAD) info_->ShowTempError(1);
      break;
    case t2Err:
      if (m.DeviceType != dTermoChron && m.DeviceType != dAD) info_->ShowTempError(2);
      break;
    case t3Err: info_->ShowTempError(3); break;
    case tInfo: info_->ShowInfo(m); lastDeviceType_ = m.DeviceType; break;
    case tInfoAD: info_->ShowDeviceKind(m.DeviceType); break;
    case tMirage:
      tools_->AddLive(m, dmd_->FloatSeparator());
      if (utility_) utility_->AddReading(m, m.v_full);
      break;
    case tStartReadData:
      info_->SetMessage(tr("Press (Esc) to cancel reading !!!"));
      info_->ReadAgainButton()->hide();
      reading_ = true;
      fChipuCnt_ = 0;
      lastFile_.clear();
      downloadStart_ = std::chrono::steady_clock::now();
      break;
    case tReadSameDevice:
      info_->SetMessage(tr("You've already read this device !!!"));
      info_->ReadAgainButton()->show();
      break;
    case tReadOK: leds->SetLed(5, "FIN", kLedGreen); break;
    case tFinal:
      if (reading_) {
        reading_ = false;
        // The receiver writes the data file after this notice: look at it on the next turn.
        QTimer::singleShot(0, this, &MainWindow::EndOfDownload);
      }
      break;
    case tError:
      info_->SetMessage(text.isEmpty() ? tr("The device thread ended with an error") : text);
      info_->SetWarning(Warning::RedTriangle);
      reading_ = false;
      break;
    default: break;
  }
  lastState_ = state;
}

void MainWindow::EndOfDownload() {
  info_->SetMessage(tr("Dettach the device !!!"));
  proBar_->setValue(0);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - downloadStart_);
  ++downloads_;
  if (!lastFile_.empty())
    info_->AddLog(tr("-FINISHED, total events: %1\nData saved into %2 (%3 s)")
                      .arg(fChipuCnt_).arg(Q(lastFile_.string())).arg(took.count()));
  config::TIniSettings now = ini_;
  options_->Store(now);
  if (now.ValidateData && !lastFile_.empty() && ShowResults) ShowResults(lastFile_);
  if (now.ShowGraphAfterRead && !lastFile_.empty() && ShowData) ShowData(lastFile_);
  else info_->SetMessage(tr("Transfer of the data is finished !"));
  if (loopPending_) ApplyLoopForTab();
}

// --- tabs, keys, "Show data" -------------------------------------------------------------

void MainWindow::TabChanged(int index) {
  if (flashing_ && index != lastTab_) {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(lastTab_);
    Refuse(tr("The tab stays while a firmware flash runs."));
    return;
  }
  QWidget* left = tabs_->widget(lastTab_);
  lastTab_ = index;
  if (left == tools_) {
    try {
      tools_->SaveRetention(dmd_->GetWendel());
    } catch (const std::exception& e) {
      info_->AddLog(Q(e.what()));
    }
  }
  if (tabs_->currentWidget() == tools_) tools_->LoadRetention(dmd_->GetWendel());
  if (tabs_->currentWidget() == options_) options_->SetMessage("_____________");
  PushSettings();
  if (reading_) loopPending_ = true;  // the loop changes once the download has ended
  else ApplyLoopForTab();
}

void MainWindow::ApplyLoopForTab() {
  loopPending_ = false;
  if (!device_ || device_->IsTask()) return;
  Thr& thr = device_->Thread();
  thr.SetStop(false);  // a pause of the NBIOT tab never outlives the visit
  QWidget* tab = tabs_->currentWidget();
  if (tab == nbiot_) {
    thr.SetStop(true);
    thr.SetLoopType(TLoopType::ltBurnLoop);
    thr.RestartLoop();
    thr.SetDevState(tInit);
  } else if (tab == options_ || tab == firmware_) {
    thr.SetLoopType(TLoopType::ltOption);
    thr.SetDevState(tTerminated);
  } else if (tab == tools_ || (tab != nullptr && tab == utility_)) {
    thr.SetLoopType(TLoopType::ltHumLoop);
    thr.SetDevState(tTerminated);
  } else if (thr.LoopType() != TLoopType::ltLoop) {
    thr.SetLoopType(TLoopType::ltLoop);
    thr.RestartLoop();
    thr.SetDevState(tInit);
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (flashing_) {
      Refuse(tr("A firmware flash cannot be cancelled."));
      return;
    }
    timAfterStart_.stop();
    if (device_) device_->Thread().RestartLoop();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::ShowDataClicked() {
  config::TIniSettings now = ini_;
  options_->Store(now);
  const std::filesystem::path folder = SaveFolderPath(now.SaveFolder, ctx_.home);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    info_->SetMessage(tr("The directory %1 doesnt exists, please select correct save directory in the options dialog")
                          .arg(Q(folder.string())));
    return;
  }
  if (ShowData) ShowData(lastFile_.empty() ? folder : lastFile_);
}

void MainWindow::Refuse(const QString& what) {
  info_->SetMessage(what);
  statusBar()->showMessage(what, 5000);
  info_->AddLog(what);
}

// --- flashes and updates -----------------------------------------------------------------

void MainWindow::FlashLoggerFile(const std::filesystem::path& file) {
  if (flashing_) {
    Refuse(tr("A firmware flash runs already."));
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    firmware_->Log(tr("File %1 doesnt exists").arg(Q(file.string())));
    info_->AddLog(tr("File %1 doesnt exists").arg(Q(file.string())));
    return;
  }
  const TMereni logger = device_ && !device_->IsTask() ? device_->Thread().Info() : TMereni{};
  const TFirmwareFileCheck check = CheckFirmwareFile(file, logger.hw);
  if (!check.ok) {
    const QString why = tr("Refused %1: %2").arg(Q(file.string()), Q(check.error));
    firmware_->Log(why);
    Refuse(why);
    return;
  }
  std::string firstLine;
  {
    std::ifstream in(file, std::ios::binary);
    std::getline(in, firstLine);
    if (!firstLine.empty() && firstLine.back() == '\r') firstLine.pop_back();
  }
  const QString loggerText = logger.serial.empty() ? tr("the logger laid on the adapter")
                                                    : tr("logger %1 with firmware %2.%3, hardware %4")
                                                          .arg(Q(logger.serial.view())).arg(logger.fw).arg(logger.sub).arg(logger.hw);
  if (!Ask(tr("Flash KVR"), tr("Flash %1\ninto %2?").arg(Q(firstLine), loggerText))) return;
  firmware_->Choose(file.string());
  ini_.Atx = firmware_->Recent();
  firmware_->Log(Q(firstLine));
  options_->SetMessage(tr("Flashing KVR"));
  StartJob(tr("Flashing KVR"), [file](Thr& thr) { thr.FlashLogger(file, kLoggerWait); },
           [this](Thr& thr) {
             const TMereni info = thr.Info();
             QString result;
             switch (thr.KvrFirmwareState()) {
               case fwFlashedOK:
                 readingBlocked_ = false;
                 result = tr("flashed %1 %2.%3 -> %4.%5").arg(Q(info.serial.view())).arg(info.fw_bef).arg(info.sub_bef).arg(info.fw).arg(info.sub);
                 break;
               case fwNone: result = tr("no logger came on the adapter"); break;
               case fwJxaBug: result = tr("the adapter failed during the transfer; flash the adapter"); break;
               default: result = tr("flashing failed"); break;
             }
             firmware_->Log(result);
             options_->SetMessage(result);
             info_->AddLog(result);
           });
}

void MainWindow::FlashAdapter() {
  if (flashing_) {
    Refuse(tr("A firmware flash runs already."));
    return;
  }
  // The newest adapter firmware file first, unless the settings say to flash the one on disk.
  if (!ini_.ForceFlashJXA && !flashAfterUpdate_ && !ini_.UpdateHost.empty()) {
    flashAfterUpdate_ = true;
    if (!updater_.Busy()) CheckForUpdate();
    return;
  }
  flashAfterUpdate_ = false;
  options_->SetMessage(tr("Flashing JXA"));
  StartJob(tr("Flashing JXA"), [](Thr& thr) { thr.FlashAdapter(true); }, [this](Thr& thr) {
    const QString result = thr.JxaFirmwareState() == fwFlashedOK ? tr("Flash finished") + " " + Q(thr.AdapterVersion())
                                                                   : tr("The adapter was not flashed");
    options_->SetMessage(result);
    info_->AddLog(result);
    if (thr.JxaFirmwareState() == fwFlashedOK) readingBlocked_ = false;
  });
}

void MainWindow::StartJob(const QString& what, std::function<void(Thr&)> job, std::function<void(Thr&)> done) {
  if (quitting_) return;
  flashing_ = true;
  jobName_ = what;
  firmware_->SetBusy(true);
  info_->SetMessage(what);
  BeginStop([this, job = std::move(job), done = std::move(done)]() mutable {
    ChosenLink link = linkMaker_.Make();
    if (!link.link) {
      flashing_ = false;
      firmware_->SetBusy(false);
      Refuse(Q(link.error));
      StartReading();
      return;
    }
    device_ = std::make_unique<Device>(*dmd_, ctx_.home, std::move(link.link), CurrentSettings(), std::move(job));
    device_->Receiver().OnBar = [this](const TBar& bar) { OnBar(bar); };
    jobDone_ = std::move(done);
    device_->Start();
    drainTimer_.start();
  });
}

void MainWindow::CheckUsbDrivers() {
  const TDrive drive;
  const TFTState state = drive.GetFTState();
  for (const TUsbAdapter& a : drive.Adapters()) {
    info_->AddLog(tr("Adapter %1/%2: %3, %4, driver %5, %6")
                      .arg(a.bus, 3, 10, QChar('0'))
                      .arg(a.address, 3, 10, QChar('0'))
                      .arg(Q(a.serial), Q(a.product), a.driver.empty() ? tr("none") : Q(a.driver),
                           a.accessible ? tr("writable") : tr("not writable")));
    if (const std::string advice = drive.Advice(a); !advice.empty()) info_->AddLog(Q(advice));
  }
  const QString text = Q(FTStateToString(state));
  info_->AddLog(text);
  options_->SetMessage(text);
  if (const std::string advice = drive.Advice(state); !advice.empty()) info_->AddLog(Q(advice));
  if (!TDrive::NeedsRepair(state) || repairing_) return;
  if (!Ask(tr("Check USB drivers"), tr("Install the udev rule for the adapter with administrator rights?"))) return;
  repairing_ = true;
  info_->AddLog(tr("Running %1 ...").arg(Q(RepairScriptPath().string())));
  // pkexec waits for the user's password: the window stays responsive meanwhile.
  std::thread([self = QPointer<MainWindow>(this)] {
    const TScriptResult r = TDrive::DoRunScript(RepairScriptPath(), kRepairLimit);
    QMetaObject::invokeMethod(qApp, [self, r] {
      if (!self) return;
      self->repairing_ = false;
      if (!r.output.empty()) self->info_->AddLog(Q(r.output));
      const QString done = !r.started ? Q(r.error)
                           : r.timedOut ? tr("The repair script did not finish in time")
                                        : tr("Script finished with exit status %1: unplug the adapter and plug it in again").arg(r.exitStatus);
      self->info_->AddLog(done);
      self->options_->SetMessage(done);
    }, Qt::QueuedConnection);
  }).detach();
}

void MainWindow::CheckForUpdate() {
  if (updater_.Busy()) return;
  TUpdateRequest rq;
  rq.china = QLocale::system().territory() == QLocale::China;
  rq.host = rq.china ? ini_.UpdateHostChina : ini_.UpdateHost;
  rq.privateHost = ini_.PrivateUpdateHost;
  rq.http.caFile = ini_.UpdateCaFile;
  rq.home = ctx_.home;
  rq.loggerFiles = {ini_.Kvr3Firmware, ini_.KvrFirmware};
  if (ini_.F97) rq.loggerFiles.push_back(ini_.Kvr97);
  rq.jxaFile = ini_.Tau1;
  rq.passphrase = ini_.FirmwarePassphrase;
  rq.programVersion = QUERN_VERSION;
  options_->SetUpdateBusy(true);
  options_->SetMessage(tr("Checking local versions"));
  updater_.Start(std::move(rq));
}

void MainWindow::UpdateDone(const TUpdateReport& r) {
  options_->SetUpdateBusy(false);
  for (const std::string& line : r.lines) info_->AddLog(Q(line));
  options_->SetVersions(r.kvrLocal.empty() ? QString() : Q(r.kvrLocal), r.kvrWeb.empty() ? QString() : Q(r.kvrWeb),
                        r.jxaLocal.empty() ? QString() : Q(r.jxaLocal), r.jxaWeb.empty() ? QString() : Q(r.jxaWeb));
  if (r.newerProgram.empty()) {
    options_->SetMessage(r.lines.empty() ? QString() : Q(r.lines.back()));
  } else if (r.programUrl.empty()) {
    options_->SetMessage(tr("Quern %1 is available").arg(Q(r.newerProgram)));
  } else {
    options_->SetMessage(tr("Quern %1 is available:").arg(Q(r.newerProgram)), Q(r.programUrl));
  }
  if (!r.jxaFetched && !r.lines.empty()) info_->SetMessage(Q(r.lines.back()));
  emit UpdateFinished();
  if (flashAfterUpdate_) FlashAdapter();
}

// --- stopping and closing ----------------------------------------------------------------

void MainWindow::BeginStop(std::function<void()> then) {
  afterStop_ = std::move(then);
  if (!device_) {
    auto f = std::move(afterStop_);
    f();
    return;
  }
  Thr& thr = device_->Thread();
  thr.SetStop(false);
  if (reading_ && !device_->IsTask()) {
    // As Esc: the pass ends and keeps what was committed.
    thr.RestartLoop();
    stopPhase_ = StopPhase::WaitPass;
    stopDeadline_ = std::chrono::steady_clock::now() + kPassGrace;
  } else {
    thr.Terminate();
    stopPhase_ = StopPhase::WaitEnd;
    stopDeadline_ = std::chrono::steady_clock::now() + kEndGrace;
  }
  drainTimer_.start();
}

void MainWindow::StopStep() {
  Thr& thr = device_->Thread();
  const auto now = std::chrono::steady_clock::now();
  if (stopPhase_ == StopPhase::WaitPass) {
    const TDevState s = thr.DevState();
    if (s == tWaitForChangeSerial || s == tHead || now > stopDeadline_) {
      thr.Terminate();
      stopPhase_ = StopPhase::WaitEnd;
      stopDeadline_ = now + kEndGrace;
    }
    return;
  }
  if (!thr.Finished() && now < stopDeadline_) return;
  thr.Join();
  device_->Drain(std::chrono::hours(1));
  device_->Receiver().Finish();
  device_.reset();
  reading_ = false;
  stopPhase_ = StopPhase::None;
  auto f = std::move(afterStop_);
  if (f) f();
}

void MainWindow::QuitOnSignal() {
  quitOnSignal_ = true;
  RequestQuit();
}

void MainWindow::RequestQuit() {
  if (flashing_) {
    Refuse(tr("Quern closes once the firmware flash has ended; a flash cut short can leave the device unusable."));
    return;
  }
  if (quitting_) return;
  quitting_ = true;
  timAfterStart_.stop();
  info_->SetMessage(tr("Closing"));
  BeginStop([this] {
    SaveSettings();
    shutDown_ = true;
    close();
  });
}

void MainWindow::SaveSettings() {
  options_->Store(ini_);
  if (lastDeviceType_) {
    switch (*lastDeviceType_) {
      case dUnknown:
      case dQuern3:
      case dQuern4:
      case dVarnek: ini_.TypZarizeni = 1; break;
      case dTermoChron: ini_.TypZarizeni = 3; break;
      case dAD: ini_.TypZarizeni = 2; break;
      default: break;
    }
  }
  tools_->TakeCoefficients(ini_.polyA, ini_.polyB, ini_.polyC);
  ini_.Atx = firmware_->Recent();
  try {
    ini_.SaveIni();
  } catch (const std::exception& e) {
    const QString why = tr("quern.ini was not saved: %1").arg(Q(e.what()));
    info_->AddLog(why);
    if (quitOnSignal_) {
      std::cerr << "quern: " << why.toStdString() << std::endl;
      spdlog::error("{}", why.toStdString());
    } else {
      QMessageBox box(QMessageBox::Warning, tr("quern.ini"), why, QMessageBox::Ok, this);
      box.setTextFormat(Qt::PlainText);
      box.exec();
    }
  }
  if (tabs_->currentWidget() == tools_) {
    try {
      tools_->SaveRetention(dmd_->GetWendel());
    } catch (const std::exception&) {
    }
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (shutDown_) {
    event->accept();
    emit Closed();
    return;
  }
  event->ignore();
  RequestQuit();
}

}  // namespace quern::ui
