// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data module and the packet parser set up from the settings file, as the main
// window hands its options to them before the viewer reads or rebuilds files.
#include "config/ini_load.h"
#include "parser/schrott.h"
#include "store/dmd.h"

namespace quern {

// A date-time format of the settings that the reader cannot read back (files written
// with it could not be summarised, converted or plotted) is refused: the default is used
// and a warning added to the settings.
void RefuseUnreadableDateTimeFormats(config::TIniLoad& ini);

// Date-time formats, decimal separator, file mask, log folder and moisture polynomial.
void ApplyDataFileSettings(const config::TIniSettings& ini, Tdmd& dmd);
// Placeholders and the micrometre line, the same the live download uses.
void ApplyParserSettings(const config::TIniSettings& ini, TSchrott& sch);

}  // namespace quern
