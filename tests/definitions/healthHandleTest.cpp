// The public device-health and firmware handles as a driver uses them through
// liborv.so: both constructor forms, and the sharing rules of copies and
// assignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orv/HQMonitor.h"
#include "orv/factory.h"
#include "orv/firmware.h"
#include "orv/port.h"
#include "publicTree.h"
#include "publishedPVs.h"
#include "support/recordingBinding.h"

namespace healthhandletest {
namespace {

// A port "Dev" on a recording binding; the tree is released at the end.
class HandleTest : public nodetest::PublicTree<> {};

// Builds each public handle once from a list of callbacks and once from a record, and checks that
// both forms publish the same PVs and that copied or assigned handles act on the original's node.
// The health record's readers answer fixed values, except the text reader, which looks through the
// given pointer on each call, so that string must stay alive while reads can happen. Handles are
// added to the root before it is initialized, and the published PVs are looked up afterwards.
orv::HQMonitorArgs_t healthRecord(std::string* text) {
    auto nothing = [text] { (void)text; };
    auto allow = [text](orv::state_t, orv::state_t, orv::state_t) { return text != nullptr; };
    // One reader serves power, temperature, voltage and current, so a value of 41.5 does not tell
    // which of the four callbacks was asked.
    auto temperature = [](timespec* t, double* value) {
        *t = {9, 0};
        *value = 41.5;
    };
    auto writeInt32 = [](const timespec&, const std::int32_t&) {};
    return orv::HQMonitorArgs_t(nothing, nothing, nothing, nothing, nothing, allow, temperature, temperature,
                                temperature, temperature, writeInt32, writeInt32, writeInt32, writeInt32, writeInt32,
                                writeInt32, writeInt32, writeInt32,
                                [text](timespec* t, std::string* value) {
                                    *t = {9, 0};
                                    *value = *text;
                                },
                                [](timespec*, std::int32_t* flag) { *flag = -2; },
                                [](const timespec&, const double&) {}, 0);
}

// The order of the arguments matters: the four double readers are alike, and so are the eight
// int32 writers, so two swapped neighbours would still compile.
orv::HQMonitor healthFromList(const std::string& name, const orv::HQMonitorArgs_t& a) {
    return orv::HQMonitor(name, a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange,
                          a.readDevPower, a.readDevTemperature, a.readDevVoltage, a.readDevCurrent, a.writeSEUEnable,
                          a.writeDAQEnable, a.writeTestEnable, a.writeTestType, a.writeTestVerboseEnable,
                          a.writeTestIDEnable, a.writeTestTxtEnable, a.writeTestCodeResultEnable,
                          a.readTestTxtResult, a.readSignalQFlag, a.writeSignalQFlagTrigLevel, a.autoEnable);
}

TEST_F(HandleTest, HealthMonitorFormsPublishTheSameSetAndCopiesShareOneNode) {
    std::string selfTest = "self-test passed";
    const orv::HQMonitorArgs_t args = healthRecord(&selfTest);
    orv::HQMonitor listed = healthFromList("Listed", args);
    orv::HQMonitor recorded("Recorded", args);
    root.addChild(listed);
    root.addChild(recorded);
    root.initialize(nullptr, factory);

    const auto listedPVs = nodetypetest::publishedUnder(*binding, "Dev", "Dev-Listed-");
    EXPECT_EQ(listedPVs.size(), 28u) << "25 PVs and the machine's three";
    // The two sets are looked up under their own prefixes, which allows PVs of differently named
    // nodes to be compared.
    nodetypetest::expectSameSettings(listedPVs, nodetypetest::publishedUnder(*binding, "Dev", "Dev-Recorded-"));

    // The text result is exactly what the reader supplies, every time.
    EXPECT_EQ(listed.getSelfTestTextResult(), "self-test passed");
    // Changes only the string behind the reader. The next get returns the new text without a set
    // or push, which shows that the getter asks the reader and keeps no earlier answer.
    selfTest = "self-test failed: channel 3";
    EXPECT_EQ(listed.getSelfTestTextResult(), "self-test failed: channel 3");
    EXPECT_EQ(listed.getDeviceTemperature(), 41.5);
    EXPECT_EQ(listed.getSignalQualityFlag(), -2);

    orv::HQMonitor copy(listed);
    // Starts as a default-constructed handle and takes on Recorded's node by assignment, while
    // copy shares Listed's node from its construction.
    orv::HQMonitor assigned;
    assigned = recorded;
    copy.setSEUEnable({1, 0}, 1);
    assigned.setSelfTestType({1, 0}, -1);
    EXPECT_EQ(listed.getSEUEnable(), 1);
    // Both nodes were built from the same record, yet the flag set through copy appears only in
    // Listed: sharing follows the handle, not the callbacks.
    EXPECT_EQ(recorded.getSEUEnable(), 0);
    EXPECT_EQ(recorded.getSelfTestType(), -1);
    // With a reader present, the setter publishes its text, but the getter still answers what the
    // reader supplies.
    copy.setSelfTestTextResult({2, 0}, "pushed");
    EXPECT_EQ(binding->lastValue<std::string>("Dev-Listed-TestTxtResult"), "pushed");
    EXPECT_EQ(listed.getSelfTestTextResult(), "self-test failed: channel 3") << "nothing stored";
    assigned.setState(orv::ON);
    EXPECT_EQ(recorded.getState(), orv::ON);
    EXPECT_EQ(listed.getState(), orv::OFF);
}

TEST_F(HandleTest, FirmwareFormsPublishTheSameSetAndCopiesShareOneNode) {
    std::vector<std::string> paths;
    // Callbacks that hold state, as a driver's do.
    int transitions = 0;
    auto transition = [&transitions] { ++transitions; };
    // The count starts at zero and only grows, so this allows every state change while still
    // depending on captured state.
    auto allow = [&transitions](orv::state_t, orv::state_t, orv::state_t) { return transitions >= 0; };
    orv::FirmwareArgs_t args(transition, transition, transition, transition, transition, allow,
                             [&paths](const timespec&, const std::string& path) { paths.push_back(path); }, 0);
    orv::Firmware listed("Listed", 32, args.switchOn, args.switchOff, args.start, args.stop, args.recover,
                         args.allowStateChange, args.writeFilePath, args.autoEnable);
    orv::Firmware recorded("Recorded", 32, args);
    root.addChild(listed);
    root.addChild(recorded);
    root.initialize(nullptr, factory);

    const auto listedPVs = nodetypetest::publishedUnder(*binding, "Dev", "Dev-Listed-");
    // Fourteen is the eleven firmware PVs plus three from the state machine, the same three that
    // bring the health monitor from 25 to 28.
    EXPECT_EQ(listedPVs.size(), 14u) << "eleven PVs and the machine's three";
    nodetypetest::expectSameSettings(listedPVs, nodetypetest::publishedUnder(*binding, "Dev", "Dev-Recorded-"));

    orv::Firmware copy(listed);
    orv::Firmware assigned;
    assigned = recorded;
    // One write through each second handle: the serial number must show up in Listed and the
    // status in Recorded, while Recorded's serial number stays empty.
    copy.setSerialNumber({1, 0}, "SN-1");
    assigned.setFirmwareStatus({1, 0}, 4);
    EXPECT_EQ(listed.getSerialNumber(), "SN-1");
    EXPECT_EQ(recorded.getSerialNumber(), "");
    EXPECT_EQ(recorded.getFirmwareStatus(), 4);

    // Writes to the published PV directly, as a client's write would arrive. The path lands in the
    // driver's callback once, and the getter stays empty because it reports the readback and not
    // the setting.
    listedPVs.at("FilePath")->write(timespec{3, 0}, std::string("/lib/firmware/a.bin"));
    EXPECT_EQ(paths, std::vector<std::string>{"/lib/firmware/a.bin"});
    EXPECT_EQ(listed.getFirmwarePath(), "");

    // The state comes from the inherited node operation.
    assigned.setState(orv::ON);
    EXPECT_EQ(recorded.getState(), orv::ON);
    EXPECT_EQ(listed.getState(), orv::OFF);
}

}  // namespace
}  // namespace healthhandletest
