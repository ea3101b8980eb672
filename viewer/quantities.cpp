// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/quantities.h"

#include <array>

namespace quern::viewer {

QColor Quantities::SeriesColour(int series) {
  QPalette paper;
  paper.setColor(QPalette::Text, Qt::black);
  return SeriesColour(series, paper);
}

QColor Quantities::SeriesColour(int series, const QPalette& palette) {
  // T1 vermillion, T2 sky blue, T3 bluish green: the three of the palette that stay
  // furthest apart for normal and red-green colour vision, also as thin lines and on a
  // dark background; the marks are orange crosses and reddish purple squares; the
  // moisture (or stem radius) on the right axis has no hue at all and a wider line.
  static const std::array<QColor, kGraphSeriesCount> colours = {
      QColor(0xD5, 0x5E, 0x00), QColor(0x56, 0xB4, 0xE9), QColor(0x00, 0x9E, 0x73),
      QColor(0xE6, 0x9F, 0x00), QColor(0xCC, 0x79, 0xA7), QColor()};
  if (series == sHum) return palette.color(QPalette::Text);
  return series >= 0 && series < kGraphSeriesCount ? colours[static_cast<std::size_t>(series)] : QColor();
}

QPen Quantities::SeriesPen(int series, const QPalette& palette) {
  return QPen(SeriesColour(series, palette), series == sHum ? 2 : 1);
}

QString Quantities::SeriesName(int series, TDeviceType kind) {
  switch (series) {
    case sT1: return tr("T1");
    case sT2: return tr("T2");
    case sT3: return tr("T3");
    case sShake: return tr("Shake");
    case sErrFlag: return tr("Gap or suspect value");
    case sHum:
      switch (RightAxis(kind).value_or(TAxisQuantity::moistureRaw)) {
        case TAxisQuantity::dendrometerRaw: return tr("Dendrometer");
        case TAxisQuantity::stemRadius: return tr("Stem radius");
        default: return tr("Soil moisture");
      }
  }
  return {};
}

QString Quantities::AxisTitle(TAxisQuantity quantity) {
  switch (quantity) {
    case TAxisQuantity::temperature: return tr("Temperature (°C)");
    case TAxisQuantity::moistureRaw: return tr("Soil moisture (raw count)");
    case TAxisQuantity::moistureVolume: return tr("Volumetric water content (%)");
    case TAxisQuantity::dendrometerRaw: return tr("Stem radius change (raw count)");
    case TAxisQuantity::stemRadius: return tr("Stem radius change (µm)");
  }
  return {};
}

std::optional<TAxisQuantity> Quantities::RightAxis(TDeviceType kind) {
  switch (kind) {
    case dQuern3:
    case dQuern4:
    case d97: return TAxisQuantity::moistureRaw;
    case dAD: return TAxisQuantity::dendrometerRaw;
    case dAdMicro: return TAxisQuantity::stemRadius;
    case dUnknown:
    case dVarnek:
    case dTermoChron: break;
  }
  return std::nullopt;
}

QString Quantities::DeviceKindName(TDeviceType kind) {
  switch (kind) {
    case dUnknown: return tr("Unknown logger");
    case dQuern3: return tr("KVR3 soil");
    case dQuern4: return tr("KVR4 soil");
    case dVarnek: return tr("Varnek");
    case dTermoChron: return tr("Thermometer");
    case dAD: return tr("Dendrometer");
    case dAdMicro: return tr("Dendrometer (µm)");
    case d97: return tr("NB-IoT");
  }
  return tr("Unknown logger");
}

QString Quantities::PictureTitle(const QString& serial, TDeviceType kind, const QString& file) {
  return file.isEmpty() ? tr("%1, %2").arg(serial, DeviceKindName(kind))
                        : tr("%1, %2, %3").arg(serial, DeviceKindName(kind), file);
}

}  // namespace quern::viewer
