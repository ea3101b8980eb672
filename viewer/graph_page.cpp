// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/graph_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/datetime.h"
#include "viewer/log_graph.h"

namespace quern::viewer {

GraphPage::GraphPage(QWidget* parent) : QWidget(parent) {
  from = new QDateTimeEdit(this);
  to = new QDateTimeEdit(this);
  for (QDateTimeEdit* p : {from, to}) {
    p->setCalendarPopup(true);
    p->setTimeSpec(Qt::UTC);
    p->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
  }
  month = new QComboBox(this);
  month->setObjectName(QStringLiteral("Month"));
  prev = new QPushButton(QStringLiteral("<"), this);
  prev->setToolTip(tr("Previous month"));
  next = new QPushButton(QStringLiteral(">"), this);
  next->setToolTip(tr("Next month"));
  show = new QPushButton(tr("Show"), this);
  show->setToolTip(tr("Read the file again for the range From to To"));
  savePicture = new QPushButton(tr("Save picture..."), this);
  fixTime = new QPushButton(tr("Fix times..."), this);
  fixTime->setToolTip(tr("Write a copy of the file with its times in the date format of the settings"));
  wholeFolder = new QCheckBox(tr("Whole folder"), this);
  wholeFolder->setToolTip(tr("Fix times converts every data file of the folder"));
  fileBrowser = new QCheckBox(tr("File browser"), this);
  fileBrowser->setToolTip(tr("Show the data files of the folder below"));
  fileBrowser->setChecked(true);
  // Arrows no wider than the style needs for their text.
  for (QPushButton* b : {prev, next}) b->setMaximumWidth(b->minimumSizeHint().width());
  graph = new LogGraph(this);

  // Two rows, so the page fits 1366 x 768 at scale 1.5 (910 logical pixels).
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(tr("From"), this));
  range->addWidget(from);
  range->addWidget(new QLabel(tr("To"), this));
  range->addWidget(to);
  range->addWidget(new QLabel(tr("Month"), this));
  range->addWidget(month);
  for (QWidget* w : std::initializer_list<QWidget*>{prev, next, show}) range->addWidget(w);
  range->addStretch();
  auto* actions = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{savePicture, fixTime, wholeFolder, fileBrowser}) actions->addWidget(w);
  actions->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(range);
  layout->addLayout(actions);
  layout->addWidget(graph, 1);
  FillMonths();
}

void GraphPage::FillMonths() {
  const QSignalBlocker b(month);
  month->clear();
  const QLocale locale;
  for (int m = 1; m <= 12; ++m) month->addItem(locale.standaloneMonthName(m, QLocale::LongFormat), m);
  int y = 0, mo = 0, d = 0;
  DecodeDate(Today(), y, mo, d);
  month->setCurrentIndex(mo - 1);
}

}  // namespace quern::viewer
