#include "ui/mode_choice.h"

#include <QCoreApplication>

namespace quern::ui {

QString IntervalText(int modeNumber) {
  auto tr = [](const char* s) { return QCoreApplication::translate("Mode", s); };
  switch (modeNumber) {
    case 0: return tr("None");
    case 1: return tr("Basic 15 minutes");
    case 2: return tr("Meteo 10 minutes");
    case 3: return tr("Smart: Basic+Meteo (10,15,20,30,40,45,50,0)");
    case 4: return tr("Intensive: 5 minutes");
    case 5: return tr("Experiment: 1 minute");
    case 6: return tr("Hourly mode");
    case 7: return tr("Experiment-Varnek");
    case 8: return tr("Off: Quern is OFF");
    default: return tr("Unknown mode");
  }
}

}  // namespace quern::ui
