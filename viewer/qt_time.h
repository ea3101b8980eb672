// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>

#include "model/datetime.h"

namespace quern::viewer {

// The pickers show a TDateTime's wall-clock fields as they are (no zone arithmetic).
QDateTime ToQDateTime(TDateTime t);
TDateTime FromQDateTime(const QDateTime& t);

}  // namespace quern::viewer
