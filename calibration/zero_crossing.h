// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

namespace quern {

// The raw count at which the calibration polynomial A x² + B x + C is zero, picking the
// root that lies in the logger's count range. Empty when the polynomial has no real zero
// (negative discriminant, or a constant polynomial); callers then apply no zero shift.
// A linear polynomial (A = 0) gives its single root.
std::optional<double> ZeroCrossing(double A, double B, double C);

}  // namespace quern
