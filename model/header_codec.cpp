// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/header_codec.h"

#include "model/number_slice.h"

namespace quern {

namespace {

// 1-based position of c in text, 0 when absent (so slices after an absent marker start
// at the beginning of the text).
int Pos(std::string_view text, char c) {
    const std::size_t at = text.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// A version slice that is not a number counts as -1, which no byte holds.
std::uint8_t VersionByte(std::string_view header, int pos) {
    std::int64_t v = -1;
    if (!TryParseDec(Slice(header, pos, 2), v)) {
        v = -1;
    }
    return RangeChecked<std::uint8_t>(v);
}

}  // namespace

void ClearFirmware(RFirmware& F) {
    F.Fw = 0;
    F.Sub = 0;
    F.Hw = 0;
    F.Serial.clear();
    F.Blocked = false;
}

void DecodeHeader(std::string_view header, RFirmware& F) {
    ClearFirmware(F);
    F.DeviceName.clear();
    F.DeviceType = dUnknown;

    const std::size_t kvr = header.find("KVR");
    if (kvr == std::string_view::npos) {
        return;
    }
    std::string_view name = header.substr(kvr);
    name = name.substr(0, name.find(' '));
    F.DeviceName = name;
    switch (name.back()) {
        case 'T': F.DeviceType = dTermoChron; break;
        case 'A': F.DeviceType = dAD; break;
        case '#':
        case '4': F.DeviceType = dQuern4; break;
        case '3': F.DeviceType = dQuern3; break;
        default: break;
    }

    if (const std::size_t caret = header.find('^'); caret != std::string_view::npos) {
        const std::size_t percent = header.find('%', caret + 1);
        F.Striska = percent == std::string_view::npos
                        ? std::string_view()
                        : header.substr(caret + 1, percent - caret - 1);
        std::uint32_t flags = 0;
        if (F.DeviceType == dUnknown && TryParseHex(F.Striska, flags) && (flags & 0x10) != 0) {
            F.DeviceType = dQuern4;
        }
    }
    if (F.DeviceType == dUnknown && header.find("KVR97") != std::string_view::npos) {
        F.DeviceType = d97;
    }

    const int percent = Pos(header, '%');
    F.Fw = VersionByte(header, percent + 1);
    F.Sub = VersionByte(header, percent + 4);
    F.Hw = 0;

    const int amp = Pos(header, '&');
    if (amp == 0) {
        return;
    }
    F.Hw = VersionByte(header, amp + 1);
    F.Serial.clear();

    const int hash = Pos(header, '#');
    if (hash == 0) {
        return;
    }
    F.Serial = Slice(header, hash + 1, 8);
    F.Blocked = false;

    const int star = Pos(header, '*');
    if (star != 0 && Slice(header, star + 1, 1) == "!") {
        F.Blocked = true;
    }
}

}  // namespace quern
