// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/data_line.h"

#include <array>

#include <fmt/format.h>

#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "model/number_slice.h"
#include "model/temp12.h"

namespace quern {

namespace {

constexpr std::uint32_t kProbeWord = 0xADC;

std::string_view Trim(std::string_view s) {
    // Blanks and control characters, as a reply may end in CR LF.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// 1-based character of a field; 0 past its end.
char CharAt(std::string_view s, std::size_t pos) { return pos <= s.size() ? s[pos - 1] : '\0'; }

std::uint16_t SensorWord(std::uint32_t w) { return RangeChecked<std::uint16_t>(w); }

// "%2.1f" of a temperature: the width never pads, as the text has at least three characters.
void AppendTemp(std::string& out, std::string_view label, double t) {
    out.append(label);
    AppendFloat(out, t, 1, '.');
}

}  // namespace

bool DecodeDataLine(std::string_view line, TMereni& M) {
    thread_local std::vector<std::string_view> fields;
    SplitFields(Trim(line), ';', fields);
    static constexpr std::array<const char*, 5> kNames = {"hum", "t1", "t2", "t3", "mvs"};
    std::array<std::uint32_t, 5> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string_view f = i < fields.size() ? fields[i] : std::string_view();
        if (!TryParseHex(f, v[i])) {
            throw EConvertError(fmt::format("Cannot convert {} to {}", f, kNames[i]));
        }
    }
    const auto [m, w1, w2, w3, st] = v;
    std::string hollis;
    hollis.reserve(fields[0].size() + fields[1].size() + fields[2].size() + fields[3].size());
    for (std::size_t i = 0; i < 4; ++i) {
        hollis.append(fields[i]);
    }
    M.Hollis = hollis;

    if (w1 == kProbeWord) {
        if (CharAt(fields[0], 3) != CharAt(fields[2], 2)) {
            M.DevError = dError;
            return false;
        }
        switch (CharAt(fields[2], 3)) {
            case '3': M.DeviceType = dAD; break;
            case '1': M.DeviceType = dTermoChron; break;
            default: M.DevError = dError; return false;
        }
    } else if (M.DeviceType == dUnknown) {
        M.DeviceType = dQuern4;
    }

    std::string msg;
    switch (M.DeviceType) {
        case dAD:
        case dAdMicro: {
            M.hum = 0;
            M.tt1 = SensorWord(w3);
            M.tt2 = 0;
            M.tt3 = 0;
            M.t2 = M.TmpNan;
            M.t3 = M.TmpNan;
            M.t1 = DecodeTemp12(M.tt1);
            std::uint32_t adc = 0;
            std::string digits(fields[0].substr(0, 2));
            digits.append(fields[2].substr(0, 2));
            M.adc = TryParseHex(digits, adc) ? static_cast<std::int32_t>(adc) : 0;
            M.hum = M.adc;
            AppendTemp(msg, "T1=", M.t1);
            msg += ", ADC=";
            AppendInt(msg, M.adc);
            M.Msg = msg;
            break;
        }
        case dTermoChron:
            M.tt1 = SensorWord(w3);
            M.tt2 = 0;
            M.tt3 = 0;
            M.t2 = M.TmpNan;
            M.t3 = M.TmpNan;
            M.t1 = DecodeTemp12(M.tt1);
            AppendTemp(msg, "T1=", M.t1);
            M.Msg = msg;
            break;
        default:
            M.hum = static_cast<std::int32_t>(m);
            M.tt1 = SensorWord(w1);
            M.tt2 = SensorWord(w2);
            M.tt3 = SensorWord(w3);
            M.t1 = DecodeTemp12(M.tt1);
            M.t2 = DecodeTemp12(M.tt2);
            M.t3 = DecodeTemp12(M.tt3);
            M.mvs = static_cast<std::int32_t>(st);
            AppendTemp(msg, "T1=", M.t1);
            AppendTemp(msg, ", T2=", M.t2);
            AppendTemp(msg, ", T3=", M.t3);
            msg += " hum=";
            AppendInt(msg, M.hum);
            M.Msg = msg;
            break;
    }
    return true;
}

}  // namespace quern
