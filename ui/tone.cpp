// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tone.h"

#include <QApplication>
#include <QWidget>

namespace quern::ui {

namespace {

QColor Hue(Tone tone, const QPalette& base) {
  switch (tone) {
    case Tone::Neutral: return base.color(QPalette::Window);
    case Tone::Working: return base.color(QPalette::Highlight);
    case Tone::Done: return QColor(0, 150, 60);
    case Tone::Attention: return QColor(230, 160, 0);
    case Tone::Error: return QColor(215, 30, 30);
  }
  return base.color(QPalette::Window);
}

QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
                          static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
                          static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
}

bool Dark(const QPalette& p) { return p.color(QPalette::Window).lightnessF() < 0.5; }

}  // namespace

QColor ToneBackground(Tone tone, const QPalette& base) {
  return Mix(base.color(QPalette::Window), Hue(tone, base), tone == Tone::Neutral ? 0.0 : 0.28);
}

QColor ToneText(Tone tone, const QPalette& base) {
  if (tone == Tone::Neutral) return base.color(QPalette::WindowText);
  // Towards the text colour, so it keeps its contrast on the window colour.
  return Mix(Hue(tone, base), base.color(QPalette::WindowText), Dark(base) ? 0.15 : 0.25);
}

void PaintTone(QWidget* w, Tone tone) {
  QPalette p = w->palette();
  const QPalette base = w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette();
  p.setColor(QPalette::Window, ToneBackground(tone, base));
  p.setColor(QPalette::WindowText, base.color(QPalette::WindowText));
  w->setAutoFillBackground(tone != Tone::Neutral);
  w->setPalette(p);
}

void PaintToneText(QWidget* w, Tone tone) {
  const QPalette base = w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette();
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, ToneText(tone, base));
  w->setPalette(p);
}

}  // namespace quern::ui
