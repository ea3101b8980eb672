// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/quantities.h"

#include <array>

namespace quern::viewer {

QColor Quantities::SeriesColour(int series) {
  // T1 vermillion, T2 orange, T3 bluish green, Shake sky blue, ErrFlag reddish purple,
  // moisture blue: never a red beside a red.
  static const std::array<QColor, kGraphSeriesCount> colours = {
      QColor(0xD5, 0x5E, 0x00), QColor(0xE6, 0x9F, 0x00), QColor(0x00, 0x9E, 0x73),
      QColor(0x56, 0xB4, 0xE9), QColor(0xCC, 0x79, 0xA7), QColor(0x00, 0x72, 0xB2)};
  return series >= 0 && series < kGraphSeriesCount ? colours[static_cast<std::size_t>(series)] : QColor();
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
