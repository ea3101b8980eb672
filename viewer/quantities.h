// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quantities the graphs show, with one colour and one name each in every window and
// picture (the viewer, the main window's live graph, quern --plot).
#include <QColor>
#include <QCoreApplication>
#include <QPalette>
#include <QPen>
#include <QString>
#include <optional>

#include "analysis/viewer_layout.h"
#include "model/device_type.h"

namespace quern::viewer {

// What an axis measures.
enum class TAxisQuantity { temperature, moistureRaw, moistureVolume, dendrometerRaw, stemRadius };

class Quantities {
  Q_DECLARE_TR_FUNCTIONS(Quantities)

 public:
  // The colour of a graph series on a light background (a saved picture's): the Okabe-Ito
  // palette, which people with any common colour vision tell apart, and for the right
  // axis's series the text colour.
  static QColor SeriesColour(int series);
  // The same before a background of the palette's (the right axis's series in its text
  // colour, light on a dark theme).
  static QColor SeriesColour(int series, const QPalette& palette);
  // The pen a series is drawn with: its colour, and for the right axis's series a line
  // twice as wide, so that it is told from the temperatures by more than its colour.
  static QPen SeriesPen(int series, const QPalette& palette);
  // The legend's name of a series for a device kind ("T1", "Soil moisture", ...).
  static QString SeriesName(int series, TDeviceType kind);
  // "Temperature (°C)", "Soil moisture (raw count)", ...
  static QString AxisTitle(TAxisQuantity quantity);
  // What the right axis of a device kind measures; nothing for kinds without one.
  static std::optional<TAxisQuantity> RightAxis(TDeviceType kind);
  // The logger kind in words: "KVR4 soil", "Dendrometer", "Thermometer", "NB-IoT", ...
  static QString DeviceKindName(TDeviceType kind);
  // What a saved picture's title names: "94000001, KVR4 soil, data_94000001_x.csv"
  // (without a file: serial and kind).
  static QString PictureTitle(const QString& serial, TDeviceType kind, const QString& file = {});
};

}  // namespace quern::viewer
