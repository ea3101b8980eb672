#include "viewer/calibration_page.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>

namespace quern::viewer {

SoilPie::SoilPie(QWidget* parent) : QWidget(parent) { setMinimumSize(110, 110); }

QColor SoilPie::SegmentColour(int i) {
  static const std::array<QColor, 3> colours = {QColor(220, 40, 40), QColor(240, 220, 40), QColor(40, 80, 220)};
  return colours[static_cast<std::size_t>(i)];
}

void SoilPie::SetShares(double clay, double silt, double sand) {
  shares_ = {clay, silt, sand};
  update();
}

void SoilPie::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int side = std::min(width(), height()) - 4;
  const QRect r((width() - side) / 2, (height() - side) / 2, side, side);
  const double total = shares_[0] + shares_[1] + shares_[2];
  if (total <= 0) {
    p.setPen(Qt::gray);
    p.drawEllipse(r);
    return;
  }
  int start = 90 * 16;
  for (int i = 0; i < 3; ++i) {
    const int span = static_cast<int>(-shares_[static_cast<std::size_t>(i)] / total * 360.0 * 16.0);
    p.setBrush(SegmentColour(i));
    p.setPen(Qt::white);
    p.drawPie(r, start, span);
    start += span;
  }
}

namespace {

QLineEdit* ReadOnly(QWidget* parent, const QString& style = {}) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setMaximumWidth(130);
  if (!style.isEmpty()) e->setStyleSheet(style);
  return e;
}

}  // namespace

CalibrationPage::CalibrationPage(QWidget* parent) : QWidget(parent) {
  soilType = new QComboBox(this);
  soilType->setObjectName(QStringLiteral("soilType"));
  soilType->setMaxVisibleItems(15);
  parA = ReadOnly(this);
  parB = ReadOnly(this);
  parC = ReadOnly(this);
  clay = ReadOnly(this, QStringLiteral("background: rgb(220,40,40);"));
  silt = ReadOnly(this, QStringLiteral("background: rgb(240,220,40);"));
  sand = ReadOnly(this, QStringLiteral("background: rgb(40,80,220); color: white; font-weight: bold;"));
  minRaw = new QLineEdit(QStringLiteral("50"), this);
  maxRaw = new QLineEdit(QStringLiteral("3635"), this);
  temp = new QLineEdit(QStringLiteral("20"), this);
  for (QLineEdit* e : {minRaw, maxRaw, temp}) e->setMaximumWidth(130);
  minRaw->installEventFilter(this);
  maxRaw->installEventFilter(this);
  pie = new SoilPie(this);
  calibrate = new QPushButton(QStringLiteral("Calibrate"), this);
  calibrateDirectory = new QPushButton(QStringLiteral("Calibrate directory"), this);
  loadCommand = new QPushButton(QStringLiteral("Load Command"), this);
  loadCommand->setToolTip(QStringLiteral("convert command_*.csv files"));
  shiftZero = new QCheckBox(QStringLiteral("Shift zero value"), this);
  localTime = new QCheckBox(QStringLiteral("Show Local time"), this);
  statistics = new QCheckBox(QStringLiteral("Statistics"), this);
  statistics->setToolTip(QStringLiteral("Averages and medians"));
  table = new QTableView(this);
  table->setObjectName(QStringLiteral("VirtualTree"));
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(20);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->horizontalHeader()->setSortIndicatorShown(true);
  table->horizontalHeader()->setSectionsClickable(true);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Soil type"), soilType);
  form->addRow(QStringLiteral("par A"), parA);
  form->addRow(QStringLiteral("par B"), parB);
  form->addRow(QStringLiteral("par C"), parC);
  form->addRow(QStringLiteral("clay/%"), clay);
  form->addRow(QStringLiteral("silt/%"), silt);
  form->addRow(QStringLiteral("sand/%"), sand);
  form->addRow(QStringLiteral("Min/raw"), minRaw);
  form->addRow(QStringLiteral("Max/raw"), maxRaw);
  form->addRow(QStringLiteral("Temp/C"), temp);
  form->setRowVisible(maxRaw, false);
  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(pie, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{calibrate, shiftZero, calibrateDirectory, loadCommand, localTime,
                                                    statistics})
    left->addWidget(w);
  left->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(table, 1);
}

void CalibrationPage::ResetRawFields() {
  minRaw->setText(QStringLiteral("50"));
  maxRaw->setText(QStringLiteral("3635"));
  minEntered = maxEntered = false;
  minRaw->setStyleSheet({});
  maxRaw->setStyleSheet({});
}

void CalibrationPage::FillProfiles(const std::vector<TProfileEntry>& entries) {
  const QSignalBlocker b(soilType);
  const int keep = soilType->currentIndex();
  soilType->clear();
  for (const TProfileEntry& e : entries) soilType->addItem(QString::fromStdString(e.name), e.id);
  if (soilType->count() > 0) soilType->setCurrentIndex(keep >= 0 && keep < soilType->count() ? keep : 0);
}

void CalibrationPage::ShowProfile(const TProfileView& view) {
  parA->setText(QString::fromStdString(view.textA));
  parB->setText(QString::fromStdString(view.textB));
  parC->setText(QString::fromStdString(view.textC));
  clay->setText(QString::number(view.clay));
  silt->setText(QString::number(view.silt));
  sand->setText(QString::number(view.sand));
  pie->SetShares(view.clay, view.silt, view.sand);
}

void CalibrationPage::MarkEntered(QLineEdit* field) {
  (field == minRaw ? minEntered : maxEntered) = true;
  field->setStyleSheet(QStringLiteral("background: rgb(192,220,192);"));
}

bool CalibrationPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && (watched == minRaw || watched == maxRaw))
    MarkEntered(static_cast<QLineEdit*>(watched));
  return QWidget::eventFilter(watched, event);
}

}  // namespace quern::viewer
