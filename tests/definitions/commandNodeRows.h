// Checks one PV of a routing or trigger-and-clock node against its row of the
// PV table: class and value type, direction, description, scan type and
// period, no labels, units or element count, no processing at initialization,
// and what a read right after construction gives.
#ifndef ORV_TESTS_DEFINITIONS_COMMANDNODEROWS_H
#define ORV_TESTS_DEFINITIONS_COMMANDNODEROWS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>

#include "commandDriver.h"
#include "orv/pvBaseImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"

namespace commandtest {

inline bool hasClass(const orv::PVBaseImpl& pv, pv_t kind) {
    switch (kind) {
        case pv_t::setting: return dynamic_cast<const orv::PVVariableOutImpl<std::int32_t>*>(&pv) != nullptr;
        case pv_t::command: return dynamic_cast<const orv::PVDelegateOutImpl<std::int32_t>*>(&pv) != nullptr;
        case pv_t::code: return dynamic_cast<const orv::PVVariableInImpl<std::int32_t>*>(&pv) != nullptr;
        case pv_t::text: return dynamic_cast<const orv::PVVariableInImpl<std::string>*>(&pv) != nullptr;
    }
    return false;
}

// For a setting, `settingValue` and `settingStamp` receive what it holds.
inline void expectRow(const orv::PVBaseImpl& pv, const PVRowExpected& row, std::int32_t* settingValue = nullptr,
                      timespec* settingStamp = nullptr) {
    EXPECT_TRUE(hasClass(pv, row.kind));
    EXPECT_EQ(pv.getDataDirection(), row.kind == pv_t::code || row.kind == pv_t::text ? orv::input : orv::output);
    EXPECT_EQ(pv.getDataType(), row.kind == pv_t::text ? orv::dataTypeString : orv::dataTypeInt32);
    EXPECT_EQ(pv.getDescription(), row.description);
    EXPECT_EQ(pv.getScanType(), row.scanType);
    EXPECT_EQ(pv.getScanPeriodSeconds(), row.scanPeriod);
    EXPECT_EQ(pv.getEnumerations(), std::list<std::string>{});
    EXPECT_EQ(pv.getUnits(), "");
    EXPECT_EQ(pv.getMaxElements(), 1u);
    EXPECT_FALSE(pv.getProcessAtInit());

    timespec stamp{9, 9};
    switch (row.kind) {
        case pv_t::setting: {
            std::int32_t value = -99;
            pv.read(&stamp, &value);
            if (settingValue != nullptr) *settingValue = value;
            if (settingStamp != nullptr) *settingStamp = stamp;
            break;
        }
        case pv_t::command: {
            // Without a reader a read leaves the caller's value.
            std::int32_t value = -99;
            pv.read(&stamp, &value);
            EXPECT_EQ(value, -99);
            EXPECT_EQ(seconds(stamp), std::make_pair(9L, 9L));
            break;
        }
        case pv_t::code: {
            std::int32_t value = -99;
            pv.read(&stamp, &value);
            EXPECT_EQ(value, 0);
            EXPECT_EQ(seconds(stamp), std::make_pair(0L, 0L));
            break;
        }
        case pv_t::text: {
            std::string value = "x";
            pv.read(&stamp, &value);
            EXPECT_EQ(value, "");
            EXPECT_EQ(seconds(stamp), std::make_pair(0L, 0L));
            break;
        }
    }
}

}  // namespace commandtest

#endif
