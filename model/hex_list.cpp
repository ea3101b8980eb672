// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/hex_list.h"

namespace quern {

std::string HexList(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += '$';
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        out += ';';
    }
    return out;
}

}  // namespace quern
