// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/reply_address.h"

#include "model/number_slice.h"

namespace quern {

std::int32_t AddressFromReply(std::string_view reply) {
    const std::size_t eq = reply.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : reply.substr(eq + 1);
    return HexByte(value, 2, 2) * 65536 + HexByte(value, 4, 2) * 256 + HexByte(value, 6, 2);
}

}  // namespace quern
