// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The measurement record and the vocabulary shared by every part of the program.

#include <cstdint>

#include "model/datetime.h"
#include "model/device_error.h"
#include "model/device_type.h"
#include "model/eeprom.h"
#include "model/share_box.h"
#include "model/firmware.h"
#include "model/status97.h"
#include "model/text.h"

namespace quern {

// ErFlag values.
inline constexpr std::uint8_t kErValid = 0;
inline constexpr std::uint8_t kErMasked = 1;        // a time or date part was out of range and masked
inline constexpr std::uint8_t kErHumOverflow = 2;   // moisture count above 0xFFFE
inline constexpr std::uint8_t kErNoTime = 33;       // time of day not encodable; dateTime is the date
inline constexpr std::uint8_t kErNoDate = 34;       // date not encodable either; dateTime is 0

// Temperature of a sensor from which no value was decoded.
inline constexpr double kNoTemperature = -100.0;

// One measurement with the context of the logger that produced it. A plain value: it is
// copied into lists, queue messages and table rows, and no copy ever sees a change made
// to another (texts are immutable shared buffers, the grouped parts copy on write).
// Every field starts at zero.
// The logger context that every measurement of one download carries unchanged.
struct TLoggerContext {
    Text Adapter;               // JXA adapter number
    Text striska;               // flag text after "^" in the header
    Text Modes;                 // mode text ("Error" when not decoded)
    Text DeviceName;            // from the header: "KVR..." up to the next blank
    RFirmware TupoVersion;      // version of the logger firmware file on disk
};

// NB-IoT state of a KVR97 logger.
struct TNb97 {
    TStatus97 St97 = pError;
    Text St97s;                 // NB-IoT state as text
    Text Full97;                // NB-IoT state reply
    TDateTime Start97 = 0;
    TDateTime Stop97 = 0;
    Text SimCard;
    Text wtfPar;
    Text eep1;
    rEEPROM eeprom97;
};

// Members are grouped by size so that a copy stays small; the logger context and the
// NB-IoT part live in shared copy-on-write blocks (m.ctx->Adapter to read,
// m.ctx.edit().Adapter to write), so the copies of a download share them.
struct TMereni {
    TDateTime dateTime = 0;     // 0 when the date cannot be encoded
    double seconds = 0;         // live loop: ms since the last full reading
    double v_ntc_i = 0;
    double v_ctc_h = 0;
    double v_full = 0;          // volumetric water content as a fraction
    double v_full_plus = 0;     // the same from the extended calibration
    double t1 = 0;              // °C; kNoTemperature when not decoded, TmpNan when absent
    double t2 = 0;
    double t3 = 0;
    TDateTime APCDate = 0;      // projected date at which memory is full
    double APCYears = 0;        // years of recording left
    double timeDelta = 0;       // days since the previous measurement of the download

    Text serial;
    Text Msg;                   // summary or error text of the last decoding step
    Text Hollis;                // raw payload of the record
    Text kkMerdo;               // diagnostic record: characters 4 to 7
    Text kkMerdoData;           // diagnostic record: characters 8 to 19
    Text ReplyChunk;            // the 19-character record text
    ShareBox<TLoggerContext> ctx;
    ShareBox<TNb97> nb;

    std::int32_t idx = 0;       // sequence number in a download; -1/-2/-3 from a last-line read
    std::int32_t gtm = 0;       // clock zone in quarter hours
    std::int32_t hum = 0;       // raw moisture count (dendrometer: A/D value or micrometres)
    std::int32_t mvs = 0;       // status; 200 + TDeviceType for most kinds, -1 unknown
    std::int32_t Address = 0;   // memory address of the record
    std::int32_t adc = 0;       // raw A/D value of a dendrometer record
    std::uint32_t iCount = 0;   // records in logger memory
    std::int32_t ADVal = 0;
    std::int32_t APCDays = 0;   // whole days of recording
    std::int32_t TmpNan = 0;    // placeholder for temperatures the kind does not have
    std::int32_t HumNan = 0;
    std::int32_t MvcNan = 0;
    std::int32_t BlockID = 0;   // number of the confirmed block; -1 otherwise

    std::uint16_t year = 0;
    std::uint16_t tt1 = 0;      // raw 12-bit sensor words
    std::uint16_t tt2 = 0;
    std::uint16_t tt3 = 0;

    std::uint8_t DiodeSet = 0;  // 1 LED on, 0 off
    std::uint8_t hh = 0;
    std::uint8_t mm = 0;
    std::uint8_t ss = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    bool dtFound = false;       // seek-to-date found the start date
    std::uint8_t fw_bef = 0;
    std::uint8_t sub_bef = 0;
    std::uint8_t fw = 0;
    std::uint8_t sub = 0;
    std::uint8_t hw = 0;
    std::uint8_t fMode = 0;     // mode code; 255 when the mode reply was not decoded
    std::uint8_t ErFlag = 0;    // kEr... values
    bool blocked = false;       // header carries "*!"
    std::uint8_t Battery = 0;
    std::uint8_t CapUsed = 0;   // percent of memory in use
    std::uint8_t CapBook = 0;   // percent of memory behind the bookmark
    bool Res = false;           // result of the last decoding step
    bool ResAvg = false;        // an average made by the viewer
    TDeviceType DeviceType = dUnknown;
    TDeviceError DevError = dOK;
    bool Is97 = false;          // NB-IoT variant
    std::uint8_t BlockOper = 0; // 0 measurement, 1 block confirmed, 2 block failed

    void SetMode(std::uint8_t Value) { fMode = Value; }
};

// Copies serial, the time and date parts, gtm, dateTime and t1 to t3 from source into
// target; the other fields of target stay.
void CopyTimeAndTemps(const TMereni& source, TMereni& target);

}  // namespace quern
