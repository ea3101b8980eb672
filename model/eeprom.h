// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/text.h"

namespace quern {

// EEPROM of an NB-IoT logger, each field exactly as read. `kvr_` fields describe the
// logger part, `nb_` fields its radio modem.
struct rEEPROM {
    Text kvr_status;
    Text kvr_bookm;
    Text kvr_ID;
    Text kvr_days;
    Text kvr_led;
    Text kvr_bat;
    Text kvr_days_ok;
    Text nb_slot;
    Text nb_attempt;
    Text nb_reason;
    Text nb_bookm;
    Text nb_closem;
    Text nb_emergay;
    Text nb_finalday;
    Text nb_qccid;
    Text nb_sign;
    Text nb_battery;
    Text nb_packet;
    Text nb_operator;
    Text nb_startups;
    Text nb_broadcastw;
    Text nb_broadcast;
    Text nb_tracking;
    Text nb_eutran;
    Text nb_qcsq;
    Text nb_rsrq;
    Text nb_broadcastw_ok;
    Text nb_broadcast_ok;
    Text nb_eu_rsrp;
    Text nb_eu_sinr;
    Text nb_eu_rsrq;
};

}  // namespace quern
