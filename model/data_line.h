// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "model/mereni.h"

namespace quern {

// Decodes a current-measurement line "moisture;word1;word2;word3;status" (hexadecimal)
// into M by its DeviceType; a first word of 0xADC marks a probe line that sets the kind.
// False (with DevError dError) for an inconsistent probe line. A field that is not a
// number raises EConvertError "Cannot convert <field> to hum|t1|t2|t3|mvs"; a sensor word
// that does not fit raises ERangeError.
bool DecodeDataLine(std::string_view line, TMereni& M);

}  // namespace quern
