// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/float_any_sep.h"

#include "model/decimal.h"

namespace quern {

bool TryParseFloatAnySep(std::string_view text, double& out, char& sep) {
    if (text.find(',') != std::string_view::npos) {
        sep = ',';
    } else if (text.find('.') != std::string_view::npos) {
        sep = '.';
    }
    return TryStrToFloat(text, out, sep);
}

}  // namespace quern
