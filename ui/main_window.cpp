#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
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
#include "store/partial_downloads.h"
#include "ui/bookmark_dialog.h"
#include "ui/firmware_tab.h"
#include "ui/info_tab.h"
#include "ui/led_grid.h"
#include "ui/nbiot_tab.h"
#include "ui/option_checks.h"
#include "ui/options_tab.h"
#include "ui/qt_dates.h"
#include "ui/tools_tab.h"
#include "ui/utility_tab.h"

#include "viewer/log_window.h"
#include "viewer/results_window.h"

// The pictures live in the static library: its resources are registered by hand.
static void InitUiResources() { Q_INIT_RESOURCE(quern); }

namespace quern::ui {

namespace {

using namespace std::chrono_literals;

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

// What the thread says that the window says in its own words at the end of a download.
bool SaidByTheWindow(const QString& text) {
  for (const char* prefix : {"------FINISHED", "Data saved into", "Esc ... quit reading"})
    if (text.startsWith(QLatin1String(prefix))) return true;
  return false;
}

// Widgets in which letters and the standard key sequences are the widget's own.
bool TakesKeys(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
      qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w))
    return true;
  const auto* combo = qobject_cast<const QComboBox*>(w);
  return combo && combo->isEditable();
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
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && IsPartial(file))
      viewer->setWindowTitle(tr("Log view: %1 (partial)").arg(Q(file.filename().string())));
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
  device_ = new DeviceController(*dmd_, ctx_.home, linkMaker_, this);
  device_->Settings = [this] { return CurrentSettings(); };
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
  ConnectDevice();
  qApp->installEventFilter(this);
  timTime_.setInterval(250);
  connect(&timTime_, &QTimer::timeout, this, &MainWindow::ShowClocks);
  timTime_.start();
  timAfterStart_.setSingleShot(true);
  timAfterStart_.setInterval(100);
  connect(&timAfterStart_, &QTimer::timeout, this, &MainWindow::AfterStart);
  timAfterStart_.start();
  ShowClocks();
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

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
  if (utility_) {
    tabs_->setCurrentWidget(utility_);
    device_->SetWork(Work::Live);
  }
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
    const std::string serial = Thread() ? Thread()->Info().serial.str() : std::string();
    TThrSettings s = CurrentSettings();
    FlashLoggerFile(FirmwarePath(ctx_.home, FirmwareFileForSerial(s, serial)).string());
  });
  connect(options_, &OptionsTab::VarnekRequested, this, [this] {
    info_->SetMessage(tr("Please attach the device to the JXA"));
    tabs_->setCurrentWidget(info_);
    device_->SetVarnekMode();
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
    if (!device_->Loops() || Reading()) return;
    nbiot_->SendButton()->setEnabled(false);
    device_->SendCommand("J");
    QTimer::singleShot(1000, this, [this] {
      device_->Hold(false);
      nbiot_->SendButton()->setEnabled(true);
    });
  });
  connect(info_->ShowDataButton(), &QPushButton::clicked, this, &MainWindow::ShowDataClicked);
  connect(info_->ReadAgainButton(), &QPushButton::clicked, this, [this] {
    if (Flashing()) return;
    device_->ReadAgain();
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
  auto action = [this](const QString& text, const QKeySequence& keys, auto fn) {
    auto* a = new QAction(text, this);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, fn);
    addAction(a);
    return a;
  };
  auto outsideText = [&](const QString& text, const QKeySequence& keys, const std::function<void()>& toggle) {
    QAction* a = action(text, keys, [this, toggle] { OptionShortcut(toggle); });
    outsideTextActions_.push_back(a);
    return a;
  };
  static constexpr const char* kModeActions[5] = {QT_TR_NOOP("Next logger: Basic mode"), QT_TR_NOOP("Next logger: Meteo mode"),
                                                  QT_TR_NOOP("Next logger: Smart mode"), QT_TR_NOOP("Next logger: Intensive mode"),
                                                  QT_TR_NOOP("Next logger: Experiment mode")};
  const int modeKeys[5] = {Qt::Key_B, Qt::Key_M, Qt::Key_S, Qt::Key_I, Qt::Key_E};
  std::vector<QAction*> options;
  for (int i = 0; i < 5; ++i)
    options.push_back(outsideText(tr(kModeActions[i]), QKeySequence(Qt::CTRL | modeKeys[i]), [this, i] { options_->SelectModePicture(i); }));
  options.push_back(outsideText(tr("Change the mode of the next logger"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { options_->ToggleChangeMode(); }));
  options.push_back(outsideText(tr("Read data of the next logger"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { options_->ToggleReadData(); }));
  options.push_back(outsideText(tr("Set up the dendrometer (AD)"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { options_->ToggleSetupAD(); }));
  options.push_back(outsideText(tr("No LED light on the next logger"), QKeySequence(Qt::CTRL | Qt::Key_L), [this] { options_->ToggleLed(); }));
  QAction* stopLink = outsideText(tr("Stop the adapter link"), QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
    if (Flashing()) {
      Refuse(tr("The adapter link is not stopped while a firmware flash runs."));
      return;
    }
    device_->StopLink();
  });
  QAction* switchTab = action(tr("Switch between Info and Options"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
    tabs_->setCurrentWidget(tabs_->currentWidget() == info_ ? static_cast<QWidget*>(options_) : info_);
  });

  QAction* openFolder = action(tr("&Open data folder"), QKeySequence::Open, [this] {
    config::TIniSettings now = ini_;
    options_->Store(now);
    const std::filesystem::path folder = SaveFolderPath(now.SaveFolder, ctx_.home);
    if (OpenFolder) OpenFolder(folder);
  });
  QAction* quit = action(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { RequestQuit(); });
  quit->setMenuRole(QAction::QuitRole);
  readAgainAction_ = action(tr("&Read again"), QKeySequence(), [this] {
    if (Flashing()) return;
    device_->ReadAgain();
    info_->AddLog(tr("Duplicity allowed"));
    info_->ReadAgainButton()->hide();
  });
  cancelAction_ = action(tr("&Cancel download"), QKeySequence(Qt::Key_Escape), [this] { CancelClicked(); });
  QAction* usb = action(tr("Check &USB drivers"), QKeySequence(), [this] { CheckUsbDrivers(); });
  QAction* logView = action(tr("&Log view"), QKeySequence(), [this] { ShowDataClicked(); });
  std::vector<QAction*> listed = options;
  for (QAction* a : {stopLink, switchTab, cancelAction_, openFolder, quit}) listed.push_back(a);
  QAction* keys = action(tr("&Keyboard shortcuts"), QKeySequence::HelpContents, [this, listed] {
    QString text = "<table>";
    for (QAction* a : listed)
      text += QString("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                  .arg(a->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped(), a->text().remove('&').toHtmlEscaped());
    text += "</table><p>" + tr("The option keys act outside text fields; in the log and in lists Ctrl+C copies and Ctrl+A selects all.").toHtmlEscaped() + "</p>";
    QMessageBox box(QMessageBox::NoIcon, tr("Keyboard shortcuts"), text, QMessageBox::Close, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
  });
  QAction* about = action(tr("&About Quern"), QKeySequence(), [this] { tabs_->setCurrentWidget(about_); });
  about->setMenuRole(QAction::AboutRole);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(openFolder);
  file->addSeparator();
  file->addAction(quit);
  QMenu* device = menuBar()->addMenu(tr("&Device"));
  device->addAction(readAgainAction_);
  device->addAction(cancelAction_);
  device->addSeparator();
  device->addAction(usb);
  device->addAction(stopLink);
  viewMenu_ = menuBar()->addMenu(tr("&View"));
  viewMenu_->addAction(logView);
  viewMenu_->addAction(switchTab);
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(keys);
  help->addAction(about);
}

void MainWindow::OptionShortcut(const std::function<void()>& toggle) {
  toggle();
  PushSettings();
  statusBar()->showMessage(info_->NextLogger(), 5000);
}

void MainWindow::ShowNextLogger() {
  const TThrSettings t = CurrentSettings();
  QStringList parts;
  if (t.WorkingZero) parts << tr("bookmark set, data not read");
  else if (!t.ReadDevice) parts << tr("data not read");
  else if (t.ReadFromDate) parts << tr("read from %1").arg(QDateFromDateTime(t.ReadDate).toString(QLocale().dateFormat(QLocale::ShortFormat)));
  else if (t.ReadFromBookMark) parts << tr("read from the bookmark");
  else parts << tr("read all");
  if (t.ChangeMode) parts << tr("mode %1").arg(Q(ModeText(static_cast<std::uint8_t>(t.MeteoIndex))));
  if (t.LedDiodeOff) parts << tr("LED off");
  if (t.SetupAD) parts << tr("AD set-up");
  if (!t.proSetTime) parts << tr("clock not set");
  info_->SetNextLogger(tr("Next logger: %1").arg(parts.join(", ")));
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
  if (quitting_) return;
  info_->SetMessage(tr("Connect the adapter !!!"));
  device_->Start();
}

void MainWindow::ConnectDevice() {
  connect(device_, &DeviceController::DeviceState, this, &MainWindow::ShowState);
  connect(device_, &DeviceController::ProgressChanged, this, [this](int pos) {
    ShowProgress(pos);
    if (Flashing()) firmware_->Progress(pos);
  });
  connect(device_, &DeviceController::StatusText, this, &MainWindow::ShowStatusText);
  connect(device_, &DeviceController::Heartbeat, this, &MainWindow::ShowBeat);
  connect(device_, &DeviceController::RecordReceived, this, [this](const TMereni& m) {
    if (m.BlockOper == 0) ++fChipuCnt_;
  });
  connect(device_, &DeviceController::FileSaved, this, [this](const TWrittenFile& f) {
    if (f.kind == "data") lastFile_ = f.path;
  });
  connect(device_, &DeviceController::DownloadStarted, this, [this] { fChipuCnt_ = 0; });
  connect(device_, &DeviceController::DownloadEnded, this, &MainWindow::EndOfDownload);
  connect(device_, &DeviceController::JobEnded, this, [this](const QString& what) {
    firmware_->SetBusy(false);
    info_->AddLog(what + " " + tr("ended"));
  });
  connect(device_, &DeviceController::LinkMissing, this, [this](const QString& why) {
    info_->SetMessage(tr("No JXA Adapter !"));
    if (why != lastAdapterError_) info_->AddLog(why);
    lastAdapterError_ = why;
  });
  connect(device_, &DeviceController::Observed, this, [this](const TBar& bar) {
    if (Observe) Observe(bar);
  });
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
  if (!Reading() && folder != dmd_->SaveFolder()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) info_->AddLog(tr("Cannot create directory: ") + Q(folder.string()));
    else dmd_->SetSaveFolder(folder.string());
  }
  device_->PushSettings();
  ShowNextLogger();
}

void MainWindow::BlockReading(const QString& why) {
  readingBlocked_ = true;
  info_->SetWarning(Warning::RedTriangle);
  info_->SetMessage(why);
  info_->AddLog(why);
  PushSettings();
}

// --- the queues --------------------------------------------------------------------------

void MainWindow::ShowStatusText(int panel, const QString& text) {
  if (panel >= 0 && panel < 6) panels_[panel]->setText(text);
  if (panel == 0) info_->SetMessage(text);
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
  if (!text.trimmed().isEmpty() && !(state == tAdapterError && text == lastAdapterError_) && !SaidByTheWindow(text))
    info_->AddLog(text);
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
        // Asked once the drain of the queue has returned.
        QTimer::singleShot(0, this, [this] {
          if (Ask(tr("Properties setup"), tr("There is an issue with the JXA/USB device, please flash JXA firmware"))) FlashAdapter();
        });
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
          QTimer::singleShot(0, this, [this] {
            if (options_->Nbiot()) return;
            options_->SetNbiot(Ask(tr("NBIOT"), tr("Do you want to switch into NBIOT mode ?")));
            PushSettings();
          });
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
      lastFile_.clear();
      break;
    case tReadSameDevice:
      info_->SetMessage(tr("You've already read this device !!!"));
      info_->ReadAgainButton()->show();
      break;
    case tError:
      info_->SetMessage(text.isEmpty() ? tr("The device thread ended with an error") : text);
      info_->SetWarning(Warning::RedTriangle);
      break;
    default: break;
  }
}

void MainWindow::EndOfDownload(const DownloadResult& r) {
  proBar_->setValue(0);
  const QLocale locale;
  if (r.partial) {
    const QString n = locale.toString(r.records), of = locale.toString(r.total);
    const QString headline = r.cancelled ? (r.total > 0 ? tr("Cancelled: %1 of %2 records saved, partial").arg(n, of)
                                                        : tr("Cancelled: %1 records saved, partial").arg(n))
                                         : (r.total > 0 ? tr("Ended early: %1 of %2 records saved, partial").arg(n, of)
                                                        : tr("Ended early: %1 records saved, partial").arg(n));
    info_->SetMessage(headline);
    info_->AddLog(r.file.empty() ? headline : headline + "\n" + tr("Saved into %1 (%2 s)").arg(Q(r.file.string())).arg(r.took.count()));
    info_->Leds()->SetLed(5, tr("Partial"), kLedYellow);
  } else {
    info_->SetMessage(tr("Dettach the device !!!"));
    if (!r.file.empty())
      info_->AddLog(tr("-FINISHED, total events: %1\nData saved into %2 (%3 s)").arg(r.records).arg(Q(r.file.string())).arg(r.took.count()));
    info_->Leds()->SetLed(5, "FIN", kLedGreen);
  }
  config::TIniSettings now = ini_;
  options_->Store(now);
  if (now.ValidateData && !r.file.empty() && ShowResults) ShowResults(r.file);
  if (now.ShowGraphAfterRead && !r.file.empty() && ShowData) ShowData(r.file);
  else if (!r.partial) info_->SetMessage(tr("Transfer of the data is finished !"));
}

// --- tabs, keys, "Show data" -------------------------------------------------------------

void MainWindow::TabChanged(int index) {
  if (Flashing() && index != lastTab_) {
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
  QWidget* tab = tabs_->currentWidget();
  if (tab == tools_) tools_->LoadRetention(dmd_->GetWendel());
  if (tab == options_) options_->SetMessage("_____________");
  PushSettings();
  // The live view and the NB-IoT set-up need their loops; every other tab leaves the
  // reading loop running, so looking at a tab never reads a logger again.
  if (tab == nbiot_) device_->SetWork(Work::NbIot);
  else if (tab == tools_ || (tab != nullptr && tab == utility_)) device_->SetWork(Work::Live);
  else device_->SetWork(Work::Reading);
}

void MainWindow::CancelClicked() {
  if (Flashing()) {
    Refuse(tr("A firmware flash cannot be cancelled."));
    return;
  }
  timAfterStart_.stop();
  device_->Cancel();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A shortcut that is a letter or a standard key sequence to a text field or a list
  // goes to that widget: Ctrl+C copies there, and no option changes.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this && TakesKeys(w)) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const QKeySequence pressed(key->keyCombination());
      for (const QAction* a : outsideTextActions_)
        if (a->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
          event->accept();
          return true;
        }
    }
  }
  return QMainWindow::eventFilter(watched, event);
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
  if (Flashing()) {
    Refuse(tr("A firmware flash runs already."));
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    firmware_->Log(tr("File %1 doesnt exists").arg(Q(file.string())));
    info_->AddLog(tr("File %1 doesnt exists").arg(Q(file.string())));
    return;
  }
  const TMereni logger = device_->Loops() ? device_->Loops()->Info() : TMereni{};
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
  if (Flashing()) {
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
  if (Reading()) {
    Refuse(tr("A download runs: flash once it has ended, or cancel it with Esc first."));
    return;
  }
  if (!device_->RunJob(what, std::move(job), std::move(done))) return;
  firmware_->SetBusy(true);
  info_->SetMessage(what);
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

void MainWindow::QuitOnSignal() {
  quitOnSignal_ = true;
  RequestQuit();
}

void MainWindow::RequestQuit() {
  if (Flashing()) {
    Refuse(tr("Quern closes once the firmware flash has ended; a flash cut short can leave the device unusable."));
    return;
  }
  if (quitting_) return;
  quitting_ = true;
  timAfterStart_.stop();
  info_->SetMessage(tr("Closing"));
  device_->Shutdown([this] {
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
