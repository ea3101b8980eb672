// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/calibration_page.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quern::viewer {

SoilPie::SoilPie(QWidget* parent) : QWidget(parent) {
  const int side = fontMetrics().height() * 6;
  setMinimumSize(side, side);
}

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
    p.setPen(palette().color(QPalette::Mid));
    p.drawEllipse(r);
    return;
  }
  int start = 90 * 16;
  for (int i = 0; i < 3; ++i) {
    const int span = static_cast<int>(-shares_[static_cast<std::size_t>(i)] / total * 360.0 * 16.0);
    p.setBrush(SegmentColour(i));
    p.setPen(palette().color(QPalette::Base));
    p.drawPie(r, start, span);
    start += span;
  }
}

namespace {

// A field in its own colours: the text colour goes with the background, so a dark theme
// never puts white text on yellow.
void Colour(QLineEdit* e, const QColor& base, const QColor& text) {
  QPalette p = e->palette();
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::Text, text);
  e->setPalette(p);
}

int FieldWidth(const QWidget* w) { return w->fontMetrics().averageCharWidth() * 16; }

QLineEdit* ReadOnly(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setMaximumWidth(FieldWidth(e));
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
  clay = ReadOnly(this);
  silt = ReadOnly(this);
  sand = ReadOnly(this);
  Colour(clay, SoilPie::SegmentColour(0), Qt::black);
  Colour(silt, SoilPie::SegmentColour(1), Qt::black);
  Colour(sand, SoilPie::SegmentColour(2), Qt::white);
  minRaw = new QLineEdit(QStringLiteral("50"), this);
  maxRaw = new QLineEdit(QStringLiteral("3635"), this);
  temp = new QLineEdit(QStringLiteral("20"), this);
  for (QLineEdit* e : {minRaw, maxRaw, temp}) e->setMaximumWidth(FieldWidth(e));
  minRaw->installEventFilter(this);
  maxRaw->installEventFilter(this);
  pie = new SoilPie(this);
  calibrate = new QPushButton(tr("Calibrate"), this);
  calibrateDirectory = new QPushButton(tr("Calibrate folder"), this);
  loadCommand = new QPushButton(tr("Rebuild from command log..."), this);
  loadCommand->setToolTip(tr("Rebuild data files from a command log (command_*.csv)"));
  shiftZero = new QCheckBox(tr("Shift zero value"), this);
  localTime = new QCheckBox(tr("Show local time"), this);
  statistics = new QCheckBox(tr("Averages and medians"), this);
  statistics->setToolTip(tr("One row per averaging window instead of every measurement"));
  table = new QTableView(this);
  table->setObjectName(QStringLiteral("VirtualTree"));
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->horizontalHeader()->setSortIndicatorShown(true);
  table->horizontalHeader()->setSectionsClickable(true);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);

  auto* form = new QFormLayout;
  form->addRow(tr("Soil type"), soilType);
  form->addRow(tr("Parameter A"), parA);
  form->addRow(tr("Parameter B"), parB);
  form->addRow(tr("Parameter C"), parC);
  form->addRow(tr("Clay (%)"), clay);
  form->addRow(tr("Silt (%)"), silt);
  form->addRow(tr("Sand (%)"), sand);
  form->addRow(tr("Min (raw)"), minRaw);
  form->addRow(tr("Max (raw)"), maxRaw);
  form->addRow(tr("Temperature (°C)"), temp);
  form->setRowVisible(maxRaw, false);
  // The controls scroll when the screen is low (1366 x 768 at scale 1.5); the table keeps the rest.
  auto* controls = new QWidget;
  auto* left = new QVBoxLayout(controls);
  left->addLayout(form);
  left->addWidget(pie, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{calibrate, shiftZero, calibrateDirectory, loadCommand, localTime,
                                                    statistics})
    left->addWidget(w);
  left->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(controls);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumWidth(controls->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(table, 1);
}

void CalibrationPage::ResetRawFields() {
  minRaw->setText(QStringLiteral("50"));
  maxRaw->setText(QStringLiteral("3635"));
  minEntered = maxEntered = false;
  minRaw->setPalette(QPalette());
  maxRaw->setPalette(QPalette());
}

void CalibrationPage::FillProfiles(const std::vector<TProfileEntry>& entries) {
  const QSignalBlocker b(soilType);
  const int keep = soilType->currentIndex();
  soilType->clear();
  for (const TProfileEntry& e : entries) {
    // The soil file keeps names in quotes ('Sand'); a person reads Sand.
    QString name = QString::fromStdString(e.name);
    if (name.size() >= 2 && name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\''))) name = name.mid(1, name.size() - 2);
    soilType->addItem(name, e.id);
  }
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
  Colour(field, QColor(192, 220, 192), Qt::black);
}

bool CalibrationPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && (watched == minRaw || watched == maxRaw))
    MarkEntered(static_cast<QLineEdit*>(watched));
  return QWidget::eventFilter(watched, event);
}

}  // namespace quern::viewer
