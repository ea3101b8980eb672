// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/format_settings.h"

namespace quern {

const TFormatSettings& DefaultFormatSettings()
{
    // The member defaults are the program's settings; one instance serves every caller.
    static const TFormatSettings settings;
    return settings;
}

} // namespace quern
