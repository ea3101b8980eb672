// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mode_choice.h"

#include <QCoreApplication>

namespace quern::ui {

QString ModeName(int index) {
  return index >= 0 && index < kModeCount ? QCoreApplication::translate("Mode", kModeNames[index]) : QString();
}

QString IntervalText(int modeNumber) {
  switch (modeNumber) {
    case 0: return QCoreApplication::translate("Mode", "None");
    case 1: return QCoreApplication::translate("Mode", "Basic 15 minutes");
    case 2: return QCoreApplication::translate("Mode", "Meteo 10 minutes");
    case 3: return QCoreApplication::translate("Mode", "Smart: Basic+Meteo (10,15,20,30,40,45,50,0)");
    case 4: return QCoreApplication::translate("Mode", "Intensive: 5 minutes");
    case 5: return QCoreApplication::translate("Mode", "Experiment: 1 minute");
    case 6: return QCoreApplication::translate("Mode", "Hourly mode");
    case 7: return QCoreApplication::translate("Mode", "Experiment-Varnek");
    case 8: return QCoreApplication::translate("Mode", "Off: Quern is OFF");
    default: return QCoreApplication::translate("Mode", "Unknown mode");
  }
}

}  // namespace quern::ui
