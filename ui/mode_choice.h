// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measurement modes as the mode lists show them: list index + 1 is the stored Mode.
#include <QString>
#include <QtGlobal>

namespace quern::ui {

inline constexpr const char* kModeNames[] = {QT_TRANSLATE_NOOP("Mode", "Basic"), QT_TRANSLATE_NOOP("Mode", "Meteo"),
                                             QT_TRANSLATE_NOOP("Mode", "Smart"), QT_TRANSLATE_NOOP("Mode", "Intensive"),
                                             QT_TRANSLATE_NOOP("Mode", "Experiment"), QT_TRANSLATE_NOOP("Mode", "Hour")};
inline constexpr int kModeCount = 6;
inline constexpr int kVarnekIndex = 6;  // "Experiment-Varnek", listed when ExperimentVarnek is on

// The name of a list entry, translated.
QString ModeName(int index);
// The interval text of a mode number (list index + 1).
QString IntervalText(int modeNumber);
// Intensive, Experiment and Hour are asked about before they are chosen.
inline bool ModeNeedsConfirmation(int index) { return index >= 3 && index <= 5; }

}  // namespace quern::ui
