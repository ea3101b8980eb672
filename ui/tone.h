// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a colour means in the windows: working, done, attention, error. The colours are
// tints of the palette's window colour, so they read in a light and in a dark theme.
#include <QColor>
#include <QPalette>

class QWidget;

namespace quern::ui {

enum class Tone { Neutral, Working, Done, Attention, Error };

// The background of a tone for a widget drawn on `base`.
QColor ToneBackground(Tone tone, const QPalette& base);
// Text in a tone on the palette's window colour (a clock difference, a sensor fault).
QColor ToneText(Tone tone, const QPalette& base);
// Fills the widget's background with the tone's tint and keeps the palette's text colour.
void PaintTone(QWidget* w, Tone tone);
// Draws the widget's text in the tone's colour (Neutral: the palette's own).
void PaintToneText(QWidget* w, Tone tone);

}  // namespace quern::ui
