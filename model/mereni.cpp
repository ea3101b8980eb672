// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/mereni.h"

namespace quern {

void CopyTimeAndTemps(const TMereni& source, TMereni& target) {
    target.serial = source.serial;
    target.hh = source.hh;
    target.mm = source.mm;
    target.ss = source.ss;
    target.year = source.year;
    target.month = source.month;
    target.day = source.day;
    target.gtm = source.gtm;
    target.dateTime = source.dateTime;
    target.t1 = source.t1;
    target.t2 = source.t2;
    target.t3 = source.t3;
}

}  // namespace quern
