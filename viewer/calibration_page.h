// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <array>
#include <vector>

#include "calibration/calib_page.h"

namespace quern::viewer {

// The three-segment pie of clay, silt and sand.
class SoilPie : public QWidget {
 public:
  explicit SoilPie(QWidget* parent = nullptr);
  void SetShares(double clay, double silt, double sand);
  const std::array<double, 3>& Shares() const { return shares_; }
  static QColor SegmentColour(int i);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::array<double, 3> shares_{};
};

// The controls of the "Calibration" page; the viewer window gives them their actions.
class CalibrationPage : public QWidget {
  Q_OBJECT
 public:
  explicit CalibrationPage(QWidget* parent = nullptr);

  // Min/raw and Max/raw back to 50 / 3635, not entered, normal colour.
  void ResetRawFields();
  // The soil types of the profile file, the one chosen before kept where it still is.
  void FillProfiles(const std::vector<TProfileEntry>& entries);
  // The parameters and the soil shares of the profile applied.
  void ShowProfile(const TProfileView& view);
  void MarkEntered(QLineEdit* field);

  QComboBox* soilType;
  QLineEdit *parA, *parB, *parC, *clay, *silt, *sand, *minRaw, *maxRaw, *temp;
  SoilPie* pie;
  QPushButton *calibrate, *calibrateDirectory, *loadCommand;
  QCheckBox *shiftZero, *localTime, *statistics;
  QTableView* table;
  bool minEntered = false, maxEntered = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quern::viewer
