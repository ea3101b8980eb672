// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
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
#include <QScreen>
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
#include "ui/elided_label.h"
#include "ui/firmware_tab.h"
#include "ui/info_tab.h"
#include "ui/led_grid.h"
#include "ui/nbiot_tab.h"
#include "ui/notice_words.h"
#include "ui/option_checks.h"
#include "ui/options_tab.h"
#include "ui/qt_dates.h"
#include "ui/tools_tab.h"
#include "ui/utility_tab.h"

#include "archive/db.h"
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

// What a new user needs to hear when there is no adapter.
QString NoAdapterHeadline(const QString& cause) {
  QString text = MainWindow::tr("No adapter: plug in the JXA adapter, or check the USB drivers (Device menu). "
                                "\"Show data\" opens files read earlier.");
  if (!cause.isEmpty()) text += "\n" + cause;
  return text;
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

QString UsbStateWords(TFTState state) {
  switch (state) {
    case TFTState::Error: return MainWindow::tr("Quern could not look at the USB devices of this computer.");
    case TFTState::Nod_NeverPlugged: return MainWindow::tr("No JXA adapter has been plugged in, and the adapter's access rule is not installed.");
    case TFTState::Nod_Unplugged: return MainWindow::tr("No JXA adapter is plugged in, and the adapter's access rule is not installed.");
    case TFTState::Nod_Plugged: return MainWindow::tr("A JXA adapter is plugged in, but this user may not open it: the access rule is not installed.");
    case TFTState::Unplugged: return MainWindow::tr("The access rule is installed; no JXA adapter is plugged in.");
    case TFTState::Plugged: return MainWindow::tr("A JXA adapter is plugged in and can be opened.");
  }
  return {};
}

MainWindow::MainWindow(viewer::AppContext ctx, LinkChoice link, QWidget* parent)
    : QMainWindow(parent), ctx_(std::move(ctx)), ini_(ctx_.ini, ctx_.home), linkMaker_(WithComPort(link, ini_.ComPort), ini_, ctx_.home) {
  InitUiResources();
  RefuseUnreadableDateTimeFormats(ini_);
  const std::filesystem::path saveFolder = SaveFolderPath(ini_.SaveFolder, ctx_.home);
  dmd_ = MakeDataModule(ini_, ctx_.home, saveFolder.string());
  // A question's title names its action, which is also the button that does it; the
  // text quotes file and logger texts: shown as they are, never as markup.
  Ask = [this](const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* act = box.addButton(title, QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(act);
    box.exec();
    return box.clickedButton() == act;
  };
  // Both windows are owned by this one and free themselves when closed.
  ShowData = [this](const std::filesystem::path& file) {
    auto* viewer = new viewer::LogWindow(ctx_, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowFlag(Qt::Window);
    viewer->ShowPath(file);
    viewer->show();
  };
  OpenFolder = [](const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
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
  // The size the pages want, at most what the screen offers (a window manager's frame
  // included).
  const QSize wanted = QSize(fontMetrics().averageCharWidth() * 150, fontMetrics().height() * 52).expandedTo(sizeHint());
  const QRect room = screen()->availableGeometry();
  resize(std::min(wanted.width(), room.width() * 95 / 100), std::min(wanted.height(), room.height() * 92 / 100));

  std::error_code ec;
  std::filesystem::create_directories(saveFolder, ec);
  if (ec) info_->AddLog(tr("Cannot create the folder %1").arg(Q(saveFolder.string())));
  std::filesystem::create_directories(FirmwarePath(ctx_.home, "fw"), ec);  // "FW" when it is spelled so
  if (ini_.SafeMode) setWindowTitle(tr("Quern %1 (recovery mode)").arg(QUERN_VERSION));
  if (!ini_.FlashFirmware) setWindowTitle(tr("Quern %1 (logger firmware updates off: FlashFirmware=0 in quern.ini)").arg(QUERN_VERSION));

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
    // Filled with the keys once the actions exist.
    aboutText_ = new QLabel(about_);
    aboutText_->setObjectName("aboutText");
    aboutText_->setTextFormat(Qt::RichText);
    aboutText_->setWordWrap(true);
    auto* l = new QVBoxLayout(about_);
    l->addWidget(aboutText_);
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
  connect(options_, &OptionsTab::FlashKvrRequested, this, &MainWindow::CheckFlashLogger);
  connect(options_, &OptionsTab::VarnekRequested, this, [this] {
    info_->SetMessage(tr("Put the Varnek logger on the adapter"));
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
    info_->AddLog(tr("The logger on the adapter is read again"));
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
  // Room for a typical text of each panel; a longer one is shortened, never overlapped.
  const QFontMetrics fm(font());
  const int chars[6] = {22, 24, 2, 14, 22, 8};
  const int stretch[6] = {2, 2, 0, 0, 0, 1};  // the clocks keep their room
  for (int i = 0; i < 6; ++i) {
    panels_[i] = new ElidedLabel(this);
    panels_[i]->setObjectName(QString("panel%1").arg(i));
    panels_[i]->setTextFormat(Qt::PlainText);
    panels_[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    panels_[i]->resize(fm.averageCharWidth() * chars[i], panels_[i]->height());
    statusBar()->insertWidget(i, panels_[i], stretch[i]);
  }
  panels_[2]->setMinimumWidth(fm.horizontalAdvance("--") + 4);
  panels_[5]->setText(ini_.ComPort < 1 ? QString("D2XX") : tr("COM: %1").arg(ini_.ComPort));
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
    info_->AddLog(tr("The logger on the adapter is read again"));
    info_->ReadAgainButton()->hide();
  });
  cancelAction_ = action(tr("&Cancel download"), QKeySequence(Qt::Key_Escape), [this] { CancelClicked(); });
  cancelAction_->setEnabled(false);  // while a download runs
  QAction* usb = action(tr("Check &USB drivers"), QKeySequence(), [this] { CheckUsbDrivers(); });
  QAction* logView = action(tr("&Log view"), QKeySequence(), [this] { ShowDataClicked(); });
  QAction* archive = action(tr("&Archive"), QKeySequence(), [this] { ShowArchive(); });
  archive->setObjectName("actArchive");
  std::vector<QAction*> listed = options;
  for (QAction* a : {stopLink, switchTab, cancelAction_, openFolder, quit}) listed.push_back(a);
  QString keyTable = "<table>";
  for (QAction* a : listed)
    keyTable += QString("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(a->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped(), a->text().remove('&').toHtmlEscaped());
  keyTable += "</table><p>" + tr("The option keys act outside text fields; in the log and in lists Ctrl+C copies and Ctrl+A selects all.").toHtmlEscaped() + "</p>";
  aboutText_->setText("<h2>" + tr("Quern %1").arg(QUERN_VERSION).toHtmlEscaped() + "</h2><p>" +
                      tr("Reads environmental data loggers through the JXA USB adapter.").toHtmlEscaped() + "</p><p>" +
                      tr("Free software under the GNU General Public License, version 3 or later.").toHtmlEscaped() + "</p><h3>" +
                      tr("Keyboard shortcuts").toHtmlEscaped() + "</h3>" + keyTable);
  QAction* keys = action(tr("&Keyboard shortcuts"), QKeySequence::HelpContents, [this, keyTable] {
    QMessageBox box(QMessageBox::NoIcon, tr("Keyboard shortcuts"), keyTable, QMessageBox::Close, this);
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
  viewMenu_->addAction(archive);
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
    info_->AddLog(tr("No logger firmware file %1: loggers are read without a firmware check").arg(Q(loggerFile)));
    options_->SetVersions(tr("missing (%1)").arg(Q(loggerFile)), {}, {}, {});
  } else {
    options_->SetVersions(QString("%1.%2").arg(local.Fw).arg(local.Sub), {}, {}, {});
    if (local.Fw < 1 || (local.Fw == 1 && local.Sub < 50))
      BlockReading(tr("The logger firmware file %1 has version %2.%3; reading needs 1.50 or newer: copy a newer file into the fw folder")
                       .arg(Q(loggerFile)).arg(local.Fw).arg(local.Sub));
  }
  const std::filesystem::path tau = FirmwarePath(ctx_.home, ini_.Tau1);
  const std::int32_t jxa = NewestAdapterFirmware(tau, ini_.FirmwarePassphrase, kJxaHardware);
  options_->SetVersions({}, {}, jxa < 0 ? tr("none") : QString::asprintf("$%02X.$%02X", kJxaHardware, jxa), {});
  if (ini_.CheckUPdate || missing) CheckForUpdate();
  ShowNextLogger();
  if (quitting_) return;
  info_->SetHeadline(tr("Looking for the adapter…"), Tone::Working);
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
    Archive(f);
  });
  connect(device_, &DeviceController::DownloadStarted, this, [this] { fChipuCnt_ = 0; });
  connect(device_, &DeviceController::DownloadEnded, this, &MainWindow::EndOfDownload);
  connect(device_, &DeviceController::JobEnded, this, [this](const QString& what) {
    firmware_->SetBusy(false);
    info_->AddLog(what + " " + tr("ended"));
  });
  connect(device_, &DeviceController::LinkMissing, this, [this](const QString& why) {
    info_->SetHeadline(NoAdapterHeadline(why.section('\n', 0, 0)), Tone::Attention);
    info_->SetWaiting(tr("Waiting for the adapter"));
    if (why != lastAdapterError_) info_->AddLog(why);
    lastAdapterError_ = why;
  });
  connect(device_, &DeviceController::StateChanged, this, &MainWindow::UpdateState);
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
  t.CloseGateOnOldLogger = true;
  if (readingBlocked_) {
    t.ReadDevice = false;
    t.WorkingZero = false;
    t.GateClosed = true;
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
    if (ec) info_->AddLog(tr("Cannot create the folder %1").arg(Q(folder.string())));
    else dmd_->SetSaveFolder(folder.string());
  }
  device_->PushSettings();
  ShowNextLogger();
}

void MainWindow::BlockReading(const QString& why) {
  readingBlocked_ = true;
  info_->SetWarning(Warning::RedTriangle);
  info_->SetHeadline(why, Tone::Error);
  info_->AddLog(why);
  PushSettings();
}

// --- the queues --------------------------------------------------------------------------

void MainWindow::ShowStatusText(int panel, const QString& text) {
  if (panel >= 0 && panel < 6) panels_[panel]->setText(text);
  // During a download the headline says how far it is; the panel keeps the thread's text.
  if (panel == 0 && !Reading()) info_->SetMessage(WindowWords(text));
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
  if (device_->State() != WindowState::Reading) return;
  info_->SetDownloadProgress(proBar_->value(), proBar_->maximum());
  // Rounded as the bar rounds its own text.
  const int percent = proBar_->maximum() > 0 ? qRound(100.0 * proBar_->value() / proBar_->maximum()) : 0;
  if (percent != shownPercent_) {
    shownPercent_ = percent;
    info_->SetHeadline(tr("Reading %1 % — Esc cancels").arg(percent), Tone::Working);
  }
}

void MainWindow::UpdateState(WindowState state) {
  const bool reading = state == WindowState::Reading || state == WindowState::Cancelling;
  info_->ShowDownload(reading);
  cancelAction_->setEnabled(reading);
  readAgainAction_->setEnabled(state != WindowState::Flashing);
  if (reading || state == WindowState::Flashing) info_->SetWaiting({});
  switch (state) {
    case WindowState::Reading:
      shownPercent_ = 0;
      info_->SetHeadline(tr("Reading 0 % — Esc cancels"), Tone::Working);
      break;
    case WindowState::Cancelling: info_->SetHeadline(tr("Cancelling: saving what was read…"), Tone::Working); break;
    case WindowState::Flashing: info_->SetHeadline(tr("Flashing firmware: keep the logger and the adapter in place"), Tone::Working); break;
    case WindowState::Done:
    case WindowState::Partial:
    case WindowState::Failed:
    case WindowState::Waiting: break;  // the end of a download and the notices say more
  }
}

void MainWindow::ShowBeat() {
  static constexpr const char* kBeat[] = {"\\", "|", "/", "--"};
  panels_[2]->setText(kBeat[beatPos_]);
  beatPos_ = (beatPos_ + 1) % 4;
}

void MainWindow::ShowClocks() {
  const QDateTime now = QDateTime::currentDateTime();
  panels_[3]->setText(tr("Local %1").arg(now.toString("hh:mm:ss")));
  const int gmt = QTimeZone::systemTimeZone().offsetFromUtc(now) / 3600;
  panels_[4]->setText(tr("UTC %1 (UTC%2%3)").arg(now.toUTC().toString("hh:mm:ss"), gmt < 0 ? "-" : "+").arg(std::abs(gmt)));
  info_->StepWaiting();
}

void MainWindow::ShowServiceMessage(const QString& memo, const QString& label) {
  info_->AddLog(memo);
  info_->AddLog(tr("Send the logger to service for repair"));
  info_->SetHeadline(label, Tone::Error);
}

void MainWindow::ShowState(TDevState state, const QString& threadText) {
  if (!threadText.trimmed().isEmpty() && !(state == tAdapterError && threadText == lastAdapterError_) &&
      !SaidByTheWindow(threadText))
    info_->AddLog(WindowWords(threadText));
  const QString text = state == tAdapterError ? threadText : WindowWords(threadText);
  LedGrid* leds = info_->Leds();
  Thr* thr = Thread();
  const TMereni m = thr ? thr->Info() : TMereni{};
  switch (state) {
    case tHeartBeat: ShowBeat(); break;
    case tSSTError:
      info_->SetHeadline(tr("The logger's flash memory reports an error"), Tone::Error);
      info_->SetWarning(Warning::Triangle);
      break;
    case tSStFastError:
      info_->SetHeadline(tr("The logger's flash memory reports an error on a fast read"), Tone::Error);
      info_->SetWarning(Warning::Triangle);
      break;
    case tDeviceTimeOut:
      panels_[2]->setText("T");
      panels_[2]->setToolTip(tr("The logger did not answer in time"));
      break;
    case tInit:
      info_->SetHeadline(tr("Connecting to the adapter…"), Tone::Working);
      info_->SetWaiting(tr("Looking for the adapter"));
      break;
    case tStart:
      info_->SetValuesEnabled(false);
      leds->ClearLeds();
      break;
    case tAdapterOK: {
      lastAdapterError_.clear();
      info_->SetWarning(readingBlocked_ ? Warning::RedTriangle : Warning::None);
      if (!readingBlocked_)
        info_->SetHeadline(needsFlash_.isEmpty() ? tr("Put a logger on the adapter") : needsFlash_,
                           needsFlash_.isEmpty() ? Tone::Working : Tone::Attention);
      info_->SetWaiting(tr("Waiting for a logger"));
      std::error_code ec;
      std::filesystem::remove(ctx_.home / "update.tmp", ec);
      askedJxaFlash_ = false;
      break;
    }
    case tAdapterError:
      info_->SetWarning(Warning::Triangle);
      info_->SetHeadline(NoAdapterHeadline(text.section('\n', 0, 0)), Tone::Attention);
      info_->SetWaiting(tr("Waiting for the adapter"));
      lastAdapterError_ = text;
      info_->HideModes();
      break;
    case tCheckJxaFirmware: {
      const std::string version = thr ? thr->AdapterVersion() : std::string();
      options_->SetVersions({}, {}, Q(version), {});
      info_->SetHeadline(tr("Checking the adapter's firmware"), Tone::Working);
      int hw = 0, fw = 0;
      if (AdapterHwFw(version, hw, fw) && hw == kJxaHardware && fw < 0x25)
        BlockReading(tr("The adapter's firmware is too old to read loggers: flash the adapter (Options, \"Flash JXA adapter\")"));
      break;
    }
    case tFirmwareJxaError:
      info_->HideModes();
      info_->SetWarning(Warning::Triangle);
      info_->SetHeadline(tr("The adapter needs new firmware: Options, \"Flash JXA adapter\""), Tone::Attention);
      // The thread repeats this state every pass: one question per episode.
      if (!askedJxaFlash_) {
        askedJxaFlash_ = true;
        // Asked once the drain of the queue has returned.
        QTimer::singleShot(0, this, [this] {
          if (Ask(tr("Flash the adapter"), tr("The adapter does not answer as it should. Flash its firmware now?"))) FlashAdapter();
        });
      }
      break;
    case tFirmwareJXADoesntExists:
      info_->SetWarning(Warning::Triangle);
      info_->SetHeadline(tr("The adapter firmware file is missing (fw/quern.tau)"), Tone::Attention);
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
            options_->SetNbiot(Ask(tr("Switch NB-IoT support on"), tr("This is an NB-IoT logger. Switch NB-IoT support on?")));
            PushSettings();
          });
        }
      }
      break;
    }
    case tSetTimeOK:
      // The clock as read back after it was set.
      if (m.dateTime > 0) info_->ShowDeviceTime(m.dateTime, m.gtm, NowUTC());
      leds->SetLed(2, tr("Clock set"), kLedGreen);
      break;
    case tSetTimeError: leds->SetLed(2, tr("Clock not set"), kLedRed); break;
    case tGetTimeOK: info_->ShowDeviceTime(m.dateTime, m.gtm, NowUTC()); break;
    case tTestTimeOK: leds->SetLed(2, tr("Clock OK"), kLedGreen); break;
    case tJxa24Error: {
      std::error_code ec;
      info_->SetMessage(std::filesystem::exists(FirmwarePath(ctx_.home, ini_.Tau1), ec)
                            ? tr("The adapter's firmware is too old: flash the adapter") : tr("The adapter firmware file is missing (fw/quern.tau)"));
      break;
    }
    case tKVR96Error:
      if (!updater_.Busy() && !gateUpdateAsked_) {
        gateUpdateAsked_ = true;
        CheckForUpdate();
      }
      BlockReading(m.fw < 1 ? tr("The logger's firmware is older than 0.96 and cannot be read: flash the logger (Options, \"Flash KVR\")")
                            : tr("The logger's firmware is older than 1.30 and cannot be read: flash the logger (Options, \"Flash KVR\")"));
      break;
    case tBigMessage: info_->SetMessage(text); break;
    case tTupoFirmware:  // a logger left in its loader by a failed transfer
      needsFlash_ = text;
      info_->SetHeadline(text, Tone::Attention);
      info_->SetWarning(Warning::RedTriangle);
      break;
    case tFlashJXAOK:
    case tFlashKvrOK: options_->SetMessage(tr("Flash finished")); break;
    case tKVR9Type: leds->SetLed(1, tr("Special firmware"), kLedYellow); break;
    case tCheckKVRFirmware:
      switch (thr ? thr->KvrFirmwareState() : fwNone) {
        case fwFileNotExists: leds->SetLed(1, tr("No firmware file"), kLedRed); break;
        case fwActual: leds->SetLed(1, tr("Firmware OK"), kLedGreen); break;
        case fwFlashedOK: leds->SetLed(1, tr("Firmware flashed"), kLedGreen); break;
        case fwFlashError: leds->SetLed(1, tr("Flash failed"), kLedRed); break;
        default: break;
      }
      break;
    case tSkipKVRFirmware: leds->SetLed(1, tr("Firmware not checked"), kLedGreen); break;
    case tKVRTooYoung:
      leds->SetLed(1, tr("Firmware unsupported"), kLedRed);
      info_->SetHeadline(tr("Read this logger in recovery mode (Options, \"Recovery mode\")"), Tone::Attention);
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
      leds->SetLed(4, state == tSetMeteoOK ? tr("Mode set: %1").arg(name) : tr("Mode kept: %1").arg(name), kLedGreen);
      info_->ShowMode(name, prevMeteo_ >= 0 && prevMeteo_ != m.fMode);
      break;
    }
    case tSetMeteoError: leds->SetLed(4, tr("Mode not set"), kLedRed); break;
    case tLedOn: info_->ShowBulb(true); break;
    case tLedOff: info_->ShowBulb(false); break;
    case tAllSet: proBar_->setValue(0); break;  // the list of what was set came as the text
    case tNBCommand: nbiot_->SetCommand(text); break;
    case tOverFlowError:
      ShowServiceMessage(tr("Data overflow ERROR"), tr("The logger's memory overflowed: send it to service"));
      info_->SetWarning(Warning::RedTriangle);
      break;
    case tFlashZeroError:
      ShowServiceMessage(tr("Flash memory ERROR"), tr("The logger's flash memory failed: send it to service"));
      info_->SetWarning(Warning::DeadFlash);
      break;
    case tSuperBlockError:
      ShowServiceMessage(tr("Superblock address wrong"), tr("The logger's memory map is wrong: flash the adapter (Options, \"Flash JXA adapter\"), then read again"));
      info_->SetWarning(Warning::DeadBattery);
      break;
    case tVarnekError:
      info_->SetHeadline(tr("Read this logger in recovery mode (Options, \"Recovery mode\")"), Tone::Attention);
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
      info_->ReadAgainButton()->hide();
      lastFile_.clear();
      break;
    case tReadSameDevice:
      // A partial download keeps saying so until the logger is read again or removed.
      if (device_->State() != WindowState::Partial)
        info_->SetHeadline(tr("Logger %1 is read: remove it, or press \"Read again\"").arg(Q(m.serial.view())), Tone::Done);
      info_->ReadAgainButton()->show();
      break;
    case tError:
      info_->SetHeadline(text.isEmpty() ? tr("The device thread ended with an error") : text, Tone::Error);
      info_->SetWarning(Warning::RedTriangle);
      break;
    default: break;
  }
}

void MainWindow::EndOfDownload(const DownloadResult& r) {
  proBar_->setValue(0);
  info_->SetWaiting(tr("Waiting for the next logger"));
  const QLocale locale;
  if (r.partial) {
    const QString n = locale.toString(r.records), of = locale.toString(r.total);
    const QString headline = r.cancelled ? (r.total > 0 ? tr("Cancelled: %1 of %2 records saved, partial").arg(n, of)
                                                        : tr("Cancelled: %1 records saved, partial").arg(n))
                                         : (r.total > 0 ? tr("Ended early: %1 of %2 records saved, partial").arg(n, of)
                                                        : tr("Ended early: %1 records saved, partial").arg(n));
    info_->SetHeadline(headline, Tone::Attention);
    info_->AddLog(r.file.empty() ? headline : headline + "\n" + tr("Saved into %1 (%2 s)").arg(Q(r.file.string())).arg(r.took.count()));
    info_->Leds()->SetLed(5, tr("Partial"), kLedYellow);
  } else if (r.file.empty()) {
    info_->SetHeadline(tr("Nothing to save: the logger holds no records. Remove the logger."), Tone::Done);
    info_->Leds()->SetLed(5, tr("Done"), kLedGreen);
  } else {
    info_->SetHeadline(tr("Saved %1 records into %2. Remove the logger.").arg(locale.toString(r.records), Q(r.file.filename().string())),
                       Tone::Done);
    info_->AddLog(tr("Finished: %1 records saved into %2 (%3 s)").arg(locale.toString(r.records), Q(r.file.string())).arg(r.took.count()));
    info_->Leds()->SetLed(5, tr("Saved"), kLedGreen);
  }
  if (quitting_) return;  // a download cut by closing opens no window
  config::TIniSettings now = ini_;
  options_->Store(now);
  if (now.ValidateData && !r.file.empty() && ShowResults) ShowResults(r.file);
  if (now.ShowGraphAfterRead && !r.file.empty() && ShowData) ShowData(r.file);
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
  if (tab == options_) options_->SetMessage({});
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
    info_->SetMessage(tr("The save folder %1 does not exist: choose one on the Options tab")
                          .arg(Q(folder.string())));
    return;
  }
  if (ShowData) ShowData(lastFile_.empty() ? folder : lastFile_);
}

void MainWindow::Archive(const TWrittenFile& file) {
  config::TIniSettings now = ini_;
  options_->Store(now);
  if (!now.ArchiveAfterDownload) return;
  if (!archiver_) {
    archiver_ = std::make_unique<ArchiveImporter>(ArchiveUrl(), ctx_.home);
    connect(archiver_.get(), &ArchiveImporter::Said, this, [this](const QString& text, bool failed) {
      info_->AddLog(text);
      if (failed) statusBar()->showMessage(text, 8000);
    });
    connect(archiver_.get(), &ArchiveImporter::Imported, this, [this] {
      if (archiveWindow_ && archiveWindow_->isVisible()) archiveWindow_->Refresh();
    });
  }
  // Battery and memory use as the thread last read them, from the logger of this file.
  const TMereni m = Thread() ? Thread()->Info() : TMereni{};
  archiver_->Saved(file, now, std::int64_t{m.Battery}, std::int64_t{m.CapUsed});
}

std::string MainWindow::ArchiveUrl() const { return archive::ResolveArchiveUrl("", ini_.ArchiveUrl, ctx_.home.string()); }

void MainWindow::ShowArchive() {
  if (!archiveWindow_) archiveWindow_ = std::make_unique<viewer::ArchiveWindow>(ctx_, ArchiveUrl());
  else archiveWindow_->Refresh();
  archiveWindow_->show();
  archiveWindow_->raise();
  archiveWindow_->activateWindow();
}

void MainWindow::Refuse(const QString& what) {
  info_->SetMessage(what);
  statusBar()->showMessage(what, 5000);
  info_->AddLog(what);
}

// --- flashes and updates -----------------------------------------------------------------

namespace {

QString VersionText(int fw, int sub) { return QString("%1.%2").arg(fw).arg(sub); }

}  // namespace

std::optional<TFirmwareFileCheck> MainWindow::UsableFirmwareFile(const std::filesystem::path& file, std::uint8_t hw) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    const QString why = tr("The firmware file %1 is missing").arg(Q(file.string()));
    firmware_->Log(why);
    Refuse(why);
    return std::nullopt;
  }
  TFirmwareFileCheck check = CheckFirmwareFile(file, hw);
  if (!check.ok) {
    const QString why = tr("Refused %1: %2").arg(Q(file.string()), Q(check.error));
    firmware_->Log(why);
    Refuse(why);
    return std::nullopt;
  }
  return check;
}

QString MainWindow::FlashQuestion(const TMereni& logger, const RFirmware& file, const std::filesystem::path& path) const {
  const QString fileVersion = VersionText(file.Fw, file.Sub);
  if (logger.serial.empty())
    return tr("Flash firmware %1 from %2 into the logger laid on the adapter?").arg(fileVersion, Q(path.filename().string()));
  const QString loggerVersion = VersionText(logger.fw, logger.sub);
  const int order = logger.fw != file.Fw ? (file.Fw > logger.fw ? 1 : -1)
                                         : (file.Sub == logger.sub ? 0 : file.Sub > logger.sub ? 1 : -1);
  const QString words = order > 0 ? tr("%1 -> %2: the file is newer").arg(loggerVersion, fileVersion)
                        : order == 0 ? tr("%1 -> %2: the logger is current").arg(loggerVersion, fileVersion)
                                     : tr("%1 -> %2: the file is older than the logger's firmware").arg(loggerVersion, fileVersion);
  return tr("Logger %1, firmware %2.\nFlash it?").arg(Q(logger.serial.view()), words);
}

void MainWindow::SayFlashResult(Thr& thr) {
  const TMereni info = thr.Info();
  QString result;
  Tone tone = Tone::Error;
  switch (thr.KvrFirmwareState()) {
    case fwFlashedOK:
      readingBlocked_ = false;
      tone = Tone::Done;
      result = tr("Logger %1 flashed: firmware %2 -> %3")
                   .arg(Q(info.serial.view()), VersionText(info.fw_bef, info.sub_bef), VersionText(info.fw, info.sub));
      break;
    case fwActual:
      tone = Tone::Done;
      result = tr("Logger %1 is current (firmware %2): not flashed").arg(Q(info.serial.view()), VersionText(info.fw, info.sub));
      break;
    case fwFileNotExists: result = tr("Nothing flashed: the firmware file for logger %1 is missing").arg(Q(info.serial.view())); break;
    case fwNone: result = tr("Nothing flashed: no logger came on the adapter"); break;
    case fwJxaBug: result = tr("Flashing failed: the adapter failed during the transfer; flash the adapter"); break;
    default: result = tr("Flashing failed"); break;
  }
  info_->SetHeadline(result, tone);
  firmware_->Log(result);
  options_->SetMessage(result);
  info_->AddLog(result);
}

void MainWindow::FlashLoggerFile(const std::filesystem::path& file) {
  if (Flashing()) {
    Refuse(tr("A firmware flash runs already."));
    return;
  }
  const TMereni logger = device_->Loops() ? device_->Loops()->Info() : TMereni{};
  const std::optional<TFirmwareFileCheck> check = UsableFirmwareFile(file, logger.hw);
  if (!check) return;
  std::string firstLine;
  {
    std::ifstream in(file, std::ios::binary);
    std::getline(in, firstLine);
    if (!firstLine.empty() && firstLine.back() == '\r') firstLine.pop_back();
  }
  if (!Ask(tr("Flash"), FlashQuestion(logger, check->version, file))) return;
  firmware_->Choose(file.string());
  ini_.Atx = firmware_->Recent();
  firmware_->Log(Q(firstLine));
  options_->SetMessage(tr("Flashing KVR"));
  StartJob(tr("Flashing KVR"), [file](Thr& thr) { thr.FlashLogger(file, kLoggerWait); },
           [this](Thr& thr) { SayFlashResult(thr); });
}

void MainWindow::CheckFlashLogger() {
  if (Flashing()) {
    Refuse(tr("A firmware flash runs already."));
    return;
  }
  const TThrSettings settings = CurrentSettings();
  if (!settings.FlashFirmware) {
    Refuse(tr("Logger firmware updates are switched off (FlashFirmware=0 in quern.ini): nothing flashed"));
    return;
  }
  const TMereni logger = device_->Loops() ? device_->Loops()->Info() : TMereni{};
  const std::filesystem::path file = FirmwarePath(ctx_.home, FirmwareFileForSerial(settings, logger.serial.view()));
  const std::optional<TFirmwareFileCheck> check = UsableFirmwareFile(file, logger.hw);
  if (!check) return;
  // The rule of the check: a logger known to be current is told so at once; the job
  // checks the logger that lies on the adapter once more.
  if (!logger.serial.empty()) {
    RFirmware version;
    version.Fw = logger.fw;
    version.Sub = logger.sub;
    if (!LoggerTakesFile(check->version, version, true, true)) {
      const QString why = tr("Logger %1 is current: firmware %2, file %3 has %4. Nothing to flash.")
                              .arg(Q(logger.serial.view()), VersionText(logger.fw, logger.sub), Q(file.filename().string()),
                                   VersionText(check->version.Fw, check->version.Sub));
      options_->SetMessage(why);
      info_->SetHeadline(why, Tone::Done);
      info_->AddLog(why);
      return;
    }
  }
  if (!Ask(tr("Flash"), FlashQuestion(logger, check->version, file))) return;
  options_->SetMessage(tr("Flashing KVR"));
  StartJob(tr("Flashing KVR"), [](Thr& thr) { thr.CheckFlashLogger(kLoggerWait); }, [this](Thr& thr) { SayFlashResult(thr); });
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
    info_->SetHeadline(result, thr.JxaFirmwareState() == fwFlashedOK ? Tone::Done : Tone::Error);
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
  const QString text = UsbStateWords(state);
  info_->AddLog(text);
  options_->SetMessage(text);
  if (const std::string advice = drive.Advice(state); !advice.empty()) info_->AddLog(Q(advice));
  if (!TDrive::NeedsRepair(state) || repairing_) return;
  if (!Ask(tr("Install the rule"), tr("Install the udev rule that lets this user open the adapter? This needs the administrator's password."))) return;
  repairing_ = true;
  info_->AddLog(tr("Running %1 ...").arg(Q(RepairScriptPath().string())));
  // pkexec waits for the user's password: the window stays responsive meanwhile.
  std::thread([self = QPointer<MainWindow>(this)] {
    const TScriptResult r = TDrive::DoRunScript(RepairScriptPath(), kRepairLimit);
    QMetaObject::invokeMethod(qApp, [self, r] {
      if (!self) return;
      self->repairing_ = false;
      if (!r.output.empty()) self->info_->AddLog(Q(r.output));
      const QString done = Q(ScriptOutcome(r));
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
