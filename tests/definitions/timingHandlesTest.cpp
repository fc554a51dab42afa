// The exported timing and future-time-event handles as a driver uses them,
// linked against liborv.so: copies and assignments share one node, and both
// constructor forms publish the same PVs.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "orv/FTE.h"
#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "orv/port.h"
#include "orv/timing.h"
#include "publicTree.h"
#include "support/recordingBinding.h"

namespace timinghandletest {
namespace {

auto none = [] {};
bool allowAll(orv::state_t, orv::state_t, orv::state_t) {
    return true;
}
void writeNothing(const timespec&, const std::int32_t&) {}

orv::Timing makeTiming(const std::string& name) {
    // The reader reports one day after the epoch, yet a new node still shows the epoch until
    // getTime is called. The tests use that difference to tell a stored time from a readable one.
    return orv::Timing(name, none, none, none, none, none, allowAll,
                       [](timespec* stamp, timespec* time) { *stamp = *time = {86400, 0}; }, 0);
}

// The record's initialPeriodChgPeriod is left as the constructor sets it; a test that needs
// another value changes its own copy.
orv::FTEArgs_t fteArgs() {
    return orv::FTEArgs_t(none, none, none, none, none, allowAll, writeNothing, writeNothing, writeNothing,
                          writeNothing, 0);
}

// A port "Dev" on a recording binding, initialized once its nodes are added.
typedef nodetest::PublicDevice<> Device;

TEST(TimingHandle, CopiesAndAssignedHandlesNameOneNode) {
    orv::Timing source = makeTiming("Tim");
    orv::Timing copy(source);
    // This handle names no node until the assignment below binds it to the one that source and
    // copy share.
    orv::Timing assigned;
    assigned = copy;
    Device device;
    device.root.addNode(source);
    device.initialize();

    // One handle writes and another reads. 86400 seconds is exactly one day, hence the second of
    // January.
    copy.setTime({1, 0}, {86400, 0});
    EXPECT_EQ(source.getHumanTime(), "Fri Jan  2 00:00:00 1970\n");
    assigned.setSyncStatus({2, 0}, 2);
    EXPECT_EQ(source.getSyncStatus(), 2);
    EXPECT_EQ(device.binding->publishCount("Dev-Tim-SyncStatus"), 1u);

    // Reassigning a handle leaves the node in the tree.
    assigned = makeTiming("Other");
    // The new node has seen neither setTime nor getTime, so it shows the epoch although its reader
    // would report 86400.
    EXPECT_EQ(assigned.getHumanTime(), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(source.getHumanTime(), "Fri Jan  2 00:00:00 1970\n");
    EXPECT_EQ(source.getTime().tv_sec, 86400);
}

TEST(FTEHandle, CopiesAndAssignedHandlesNameOneNode) {
    orv::FTE<std::string> source("FTE", fteArgs());
    orv::FTE<std::string> copy(source);
    Device device;
    device.root.addNode(copy);
    device.initialize();

    // The write goes in through the PV, as a client's would. The write callback ignores its value,
    // so the 7 read back must come from what the node itself stored.
    device.published("Dev-FTE-TerminalSet")->write(timespec{1, 0}, std::int32_t{7});
    EXPECT_EQ(source.getTerminalSet(), 7);
    EXPECT_EQ(copy.getTerminalSet(), 7);
    copy.setSetStatus({2, 0}, "scheduled");
    EXPECT_EQ(device.binding->lastValue<std::string>("Dev-FTE-SetStatus"), "scheduled");

    orv::FTEArgs_t args = fteArgs();
    args.initialPeriodChgPeriod = 100;
    // The temporary handle ends with this statement and copy keeps the new node alive. The period
    // of 100 shows that the record's value was used, and the terminal set of 0 that this is not
    // the node that received 7.
    copy = orv::FTE<std::string>("Other", args);
    EXPECT_EQ(copy.getPeriodChgPeriod(), 100);
    EXPECT_EQ(copy.getTerminalSet(), 0);
    // The node in the tree lives on through the tree and the source handle.
    source.setMaximum({3, 0}, 16);
    EXPECT_EQ(device.binding->lastValue<std::int32_t>("Dev-FTE-Maximum"), 16);
}

// Both nodes sit in one device, and their six-character prefixes are cut off so that the lists can
// be compared: "Dev-A-Maximum" and "Dev-B-Maximum" both become "Maximum". The vectors are compared
// element by element, so the order of publication must match as well.
TEST(FTEHandle, BothConstructorsPublishTheSamePVs) {
    const orv::FTEArgs_t a = fteArgs();
    orv::FTE<std::string> fromRecord("A", a);
    orv::FTE<std::string> fromCallbacks("B", a.switchOn, a.switchOff, a.start, a.stop, a.recover,
                                        a.allowStateChange, a.writeSet, a.writeSuppress, a.writeChgPeriod,
                                        a.writeTerminalPending, a.autoEnable);
    Device device;
    device.root.addNode(fromRecord);
    device.root.addNode(fromCallbacks);
    device.initialize();

    std::vector<std::string> recordPVs, callbackPVs;
    for (const std::string& name : device.binding->interfaceFor("Dev")->publishedPVs()) {
        if (name.compare(0, 6, "Dev-A-") == 0) recordPVs.push_back(name.substr(6));
        if (name.compare(0, 6, "Dev-B-") == 0) callbackPVs.push_back(name.substr(6));
    }
    EXPECT_EQ(recordPVs.size(), 27u + 3u) << "the 27 PVs and the machine's three";
    EXPECT_EQ(recordPVs, callbackPVs);
    // The callback list has no parameter for this period, so both forms must arrive at the same
    // initial value, 50.
    EXPECT_EQ(fromRecord.getPeriodChgPeriod(), 50);
    EXPECT_EQ(fromCallbacks.getPeriodChgPeriod(), 50);
}

}  // namespace
}  // namespace timinghandletest
