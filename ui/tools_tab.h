// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Tools tab: the retention list (a table of its own, loaded from the retention file
// once per visit) and the calibration coefficients A, B, C.
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "model/mereni.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

namespace quern::ui {

class ToolsTab : public QWidget {
  Q_OBJECT
 public:
  explicit ToolsTab(QWidget* parent = nullptr);

  // Replaces the list with the retention file's lines.
  void LoadRetention(const std::filesystem::path& file);
  void SaveRetention(const std::filesystem::path& file) const;
  // A reading of the live loop: a new row with "Log all", else over the last live row.
  void AddLive(const TMereni& m, const std::string& decimalSeparator);
  void SetCoefficients(double a, double b, double c);
  // Each coefficient only when it reads as a number.
  void TakeCoefficients(double& a, double& b, double& c) const;
  QTableWidget* Table() const { return dPush_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 signals:
  void Cleared();

 private:
  void Show();

  QTableWidget* dPush_;
  QLineEdit* edA_;
  QLineEdit* edB_;
  QLineEdit* edC_;
  QCheckBox* cbLogAll_;
  std::vector<std::string> lines_;
  std::string header_;
  bool lastIsLive_ = false;
};

}  // namespace quern::ui
