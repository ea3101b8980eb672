// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/mereni.h"

#include <vector>

#include <gtest/gtest.h>

#include "model/dev_state.h"

namespace quern {
namespace {

TEST(Mereni, CopyInListKeepsValuesWhenSourceChanges) {
    TMereni m;
    m.serial = "94001234";
    m.Msg = "T1=25.0, T2=24.8, T3=24.5 hum=1520";
    m.ctx.edit().TupoVersion.Poznamka = "remark";
    m.nb.edit().eeprom97.kvr_status = "01";
    m.t1 = 25.0;
    std::vector<TMereni> list{m};

    m.serial = "00000000";
    m.Msg += " changed";
    m.ctx.edit().TupoVersion.Poznamka = "other";
    m.nb.edit().eeprom97.kvr_status = "02";
    m.t1 = -5.0;

    const TMereni& c = list.front();
    EXPECT_EQ(c.serial, "94001234");
    EXPECT_EQ(c.Msg, "T1=25.0, T2=24.8, T3=24.5 hum=1520");
    EXPECT_EQ(c.ctx->TupoVersion.Poznamka, "remark");
    EXPECT_EQ(c.nb->eeprom97.kvr_status, "01");
    EXPECT_EQ(c.t1, 25.0);
}

TEST(Mereni, EmptyEepromIsNotAllocatedAndReadsEmpty) {
    TMereni m;
    EXPECT_FALSE(m.nb.has_value());
    EXPECT_TRUE(m.nb->eeprom97.nb_qccid.empty());
    const TMereni copy = m;
    EXPECT_FALSE(copy.nb.has_value());
}

TEST(Mereni, CopiesShareTheLoggerContextUntilOneIsChanged) {
    TMereni m;
    m.ctx.edit().Adapter = "1234";
    TMereni copy = m;
    EXPECT_EQ(&m.ctx.get(), &copy.ctx.get());
    copy.ctx.edit().Adapter = "9999";
    EXPECT_EQ(m.ctx->Adapter, "1234");
    EXPECT_EQ(copy.ctx->Adapter, "9999");
}

TEST(Mereni, MvsOfDeviceKindFollowsFixedOrder) {
    EXPECT_EQ(MvsOfDeviceType(dQuern4), 202);
    EXPECT_EQ(MvsOfDeviceType(dVarnek), 203);
    EXPECT_EQ(MvsOfDeviceType(dTermoChron), 204);
    EXPECT_EQ(MvsOfDeviceType(dAD), 205);
    EXPECT_EQ(MvsOfDeviceType(dAdMicro), 206);
    EXPECT_EQ(DeviceTypeName(d97), "d97");
}

TEST(Mereni, DevStateNamesFollowTheEnumeration) {
    EXPECT_EQ(DevStateName(tHeartBeat), "tHeartBeat");
    EXPECT_EQ(DevStateName(TCompareTime), "TCompareTime");
    EXPECT_EQ(DevStateName(tReadOK), "tReadOK");
    EXPECT_EQ(DevStateName(tTimeError), "tTimeError");
    EXPECT_EQ(static_cast<int>(tTimeError), kDevStateCount - 1);
    EXPECT_EQ(DevStateName(static_cast<TDevState>(200)), "?");
}

TEST(Mereni, CopyTimeAndTempsKeepsOtherFields) {
    TMereni from;
    from.serial = "94001234";
    from.year = 2024;
    from.month = 5;
    from.day = 17;
    from.hh = 12;
    from.mm = 15;
    from.ss = 30;
    from.gtm = 4;
    from.dateTime = 45429.5;
    from.t1 = 1;
    from.t2 = 2;
    from.t3 = 3;
    from.hum = 1520;
    TMereni to;
    to.hum = 7;
    to.Msg = "kept";
    CopyTimeAndTemps(from, to);
    EXPECT_EQ(to.serial, "94001234");
    EXPECT_EQ(to.year, 2024);
    EXPECT_EQ(to.ss, 30);
    EXPECT_EQ(to.gtm, 4);
    EXPECT_EQ(to.dateTime, 45429.5);
    EXPECT_EQ(to.t3, 3);
    EXPECT_EQ(to.hum, 7);
    EXPECT_EQ(to.Msg, "kept");
}

}  // namespace
}  // namespace quern
