// The PVs a recording binding published for a node, and a check that two
// nodes built from different constructor forms present the same PV set.
// Only the exported interface is used, so it serves tests linking liborv.so.
#ifndef ORV_TESTS_DEFINITIONS_PUBLISHEDPVS_H
#define ORV_TESTS_DEFINITIONS_PUBLISHEDPVS_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "orv/pvBaseImpl.h"
#include "support/recordingBinding.h"

namespace nodetypetest {

// The PVs published on the port's interface whose full names begin with the
// prefix, by the rest of their names.
inline std::map<std::string, std::shared_ptr<orv::PVBaseImpl>> publishedUnder(
    const orvtest::RecordingBinding& binding, const std::string& port, const std::string& prefix) {
    std::map<std::string, std::shared_ptr<orv::PVBaseImpl>> pvs;
    for (const auto& pv : binding.interfaceFor(port)->publishedPVObjects()) {
        const std::string name = orvtest::pvName(pv.get());
        if (name.compare(0, prefix.size(), prefix) == 0) pvs[name.substr(prefix.size())] = pv;
    }
    return pvs;
}

// Same names, value types, descriptions, scan types, element counts, labels
// and marks for processing at initialization.
inline void expectSameSettings(const std::map<std::string, std::shared_ptr<orv::PVBaseImpl>>& a,
                               const std::map<std::string, std::shared_ptr<orv::PVBaseImpl>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& entry : a) {
        SCOPED_TRACE(entry.first);
        ASSERT_EQ(b.count(entry.first), 1u);
        const orv::PVBaseImpl& x = *entry.second;
        const orv::PVBaseImpl& y = *b.at(entry.first);
        EXPECT_EQ(x.getDataType(), y.getDataType());
        EXPECT_EQ(x.getDescription(), y.getDescription());
        EXPECT_EQ(x.getScanType(), y.getScanType());
        EXPECT_EQ(x.getScanPeriodSeconds(), y.getScanPeriodSeconds());
        EXPECT_EQ(x.getMaxElements(), y.getMaxElements());
        EXPECT_EQ(x.getEnumerations(), y.getEnumerations());
        EXPECT_EQ(x.getProcessAtInit(), y.getProcessAtInit());
    }
}

}  // namespace nodetypetest

#endif
