// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/zero_crossing.h"

#include <cmath>

namespace quern {

std::optional<double> ZeroCrossing(double A, double B, double C) {
    if (A == 0.0) {
        // The quadratic formula would divide by zero; a straight line has one root.
        if (B == 0.0) return std::nullopt;
        return -C / B;
    }
    const double disc = B * B - 4.0 * A * C;
    if (disc < 0.0 || std::isnan(disc)) return std::nullopt;
    const double s = std::sqrt(disc);
    const double r1 = (-B + s) / (2.0 * A);
    const double r2 = (-B - s) / (2.0 * A);
    if (r1 < 0.0 && r2 > 4000.0) return r1;
    if (r1 < 0.0 && r2 > 0.0) return r2;
    if (r1 > 0.0 && r2 < 0.0) return r1;
    return r1 > r2 ? r1 : r2;
}

}  // namespace quern
