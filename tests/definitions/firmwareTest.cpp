// What a firmware node is made of and how it behaves: its eleven PVs (class,
// value type, description, scan type, element count, labels), the reader of
// "FilePath", the identity setters and getters, the path handed to the driver
// as written, push, and the naming rule of input nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "definitions/firmwareImpl.h"
#include "nodeTypeTree.h"
#include "orv/pvBaseImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace fwtest {
namespace {

using namespace nodetypetest;
using orv::interrupt;
using orv::passive;

// Compares a firmware node with one table of expected PVs, then runs a node under a port as a
// client and a driver would use it. The driver side is a DriverLog, so the driver calls a node
// made, with their arguments and order, are asserted as lines of text. A second table pairs
// setters with getters and PV names, and one loop takes its rows through storing, publishing and
// delivery to a subscriber. In the runtime tests, sinks and naming rules have to be in place
// before the tree is initialized.
typedef orv::FirmwareArgs_t args_t;

// The callbacks point into d, and the start callback is a plain transition, so a start hook set on
// d does not run. The predicate is a constant true, so setAllow has no effect on these nodes
// either. No reader is passed: a test that wants one assigns readFilePath afterwards.
args_t recordFor(DriverLog& d, orv::autoEnable_t autoEnable = orv::OFF) {
    return args_t(d.transition("switchOn"), d.transition("switchOff"), d.transition("start"), d.transition("stop"),
                  d.transition("recover"), [](orv::state_t, orv::state_t, orv::state_t) { return true; },
                  d.writer<std::string>("writeFilePath"), autoEnable);
}

std::shared_ptr<orv::FirmwareImpl> buildFromList(const args_t& a, std::uint64_t maxElements) {
    return std::make_shared<orv::FirmwareImpl>("N", maxElements, a.switchOn, a.switchOff, a.start, a.stop, a.recover,
                                               a.allowStateChange, a.writeFilePath, a.autoEnable);
}

// A table row cannot carry a C++ type, so this tag selects the template argument when the row is
// checked.
enum class value_t { int32, text };

struct FirmwarePV {
    const char* name;
    pvClass_t pvClass;
    value_t value;
    const char* description;
    orv::scanType_t scanType;
    // Sized by the constructor's maxElements, or of one element.
    bool sized;
    std::list<std::string> labels;
};

const std::list<std::string> none;
const std::list<std::string> statuses{"NO_ERROR",           "INITIALIZING",      "RESETTING",
                                      "HARDWARE/FIRMWARE_ERROR", "NO_BOARD_ACCESS", "STATIC_CONF_ERROR",
                                      "DYNAMIC_CONF_ERROR", "RESERVED"};
// The class shared by ten of the eleven rows; FilePath is the one setting. The loop variable of
// the setter test below hides this name.
const pvClass_t identity = pvClass_t::storedInput;

// In creation order.
const std::vector<FirmwarePV> firmwareSet = {
    {"Version", identity, value_t::text, "Firmware version", interrupt, false, none},
    {"Status", identity, value_t::int32, "Firmware status", interrupt, false, statuses},
    {"HWRevision", identity, value_t::text, "Hardware revision", interrupt, true, none},
    {"SerialNumber", identity, value_t::text, "Serial number", interrupt, true, none},
    {"Model", identity, value_t::text, "Device model", interrupt, true, none},
    {"Type", identity, value_t::text, "Device type", interrupt, true, none},
    {"DriverVersion", identity, value_t::text, "Driver Version", interrupt, true, none},
    {"ChassisNumber", identity, value_t::int32, "Chassis Number", interrupt, false, none},
    {"SlotNumber", identity, value_t::int32, "Slot Number", interrupt, false, none},
    {"FilePath", pvClass_t::setting, value_t::text, "Path to the firmware file to load", passive, true, none},
    {"FilePath_RBV", identity, value_t::text, "Readback PV of the firmware file", interrupt, true, none},
};

TEST(FirmwareSet, BothConstructorsBuildTheElevenPVsAndAMachine) {
    DriverLog driver;
    // With 40 the sized rows must report 40 elements and the others 1. With 0 the sized rows must
    // report 0, so a zero size is kept and not raised to one.
    for (std::uint64_t maxElements : {std::uint64_t{40}, std::uint64_t{0}}) {
        SCOPED_TRACE(maxElements);
        const std::vector<std::shared_ptr<orv::FirmwareImpl>> nodes = {
            std::make_shared<orv::FirmwareImpl>("N", maxElements, recordFor(driver)),
            buildFromList(recordFor(driver), maxElements)};
        for (const auto& node : nodes) {
            expectChildren(*node, firmwareSet);
            EXPECT_EQ(node->getNodeType(), orv::inputNode);

            for (const FirmwarePV& row : firmwareSet) {
                SCOPED_TRACE(row.name);
                auto pv = expectPresentedAs(*node, row, 0.0, row.sized ? maxElements : 1);
                // Ends the test on a null PV, because both branches below dereference it.
                ASSERT_NE(pv, nullptr);
                if (row.value == value_t::text) {
                    expectKindAndInitialValue<std::string>(*pv, row.pvClass);
                } else {
                    expectKindAndInitialValue<std::int32_t>(*pv, row.pvClass);
                }
            }
            expectOwnMachineInOff(*node);
        }
    }
    // Checked after four nodes, two sizes by two constructors, have been built, inspected and
    // released with this one log.
    EXPECT_TRUE(driver.log().empty()) << "construction runs no driver code";

    // No node is built from this record. It shows what the constructor leaves in members it was
    // given no argument for: asynchronous is true and the reader is empty.
    const args_t args = recordFor(driver, 6);
    EXPECT_TRUE(args.asynchronous);
    EXPECT_FALSE(args.readFilePath);
    orv::FirmwareImpl node("N", 1, recordFor(driver, orv::RUNNING));
    EXPECT_EQ(node.getStateMachine()->getAutoEnable(), orv::RUNNING);
}

TEST(FirmwareSet, ReaderOfTheRecordMakesFilePathProcessedAtInitAndAnswersReads) {
    DriverLog driver;
    // Not const, since the reader is added after construction.
    args_t args = recordFor(driver);
    args.readFilePath = driver.reader<std::string>("readFilePath", "/lib/firmware/board.bin");
    orv::FirmwareImpl node("N", 64, args);
    auto filePath = std::dynamic_pointer_cast<orv::PVBaseImpl>(node.getChildren().at("FilePath"));
    EXPECT_TRUE(filePath->getProcessAtInit());
    timespec stamp{};
    std::string path;
    filePath->read(&stamp, &path);
    EXPECT_EQ(path, "/lib/firmware/board.bin");
    // The stamp is the default of DriverLog::reader, {7, 8}, so the time comes from the driver's
    // reader and not from a clock.
    EXPECT_EQ(seconds(stamp), std::make_pair(7L, 8L));
    // One line in the log means that building the node did not call the reader; the single read
    // above did.
    EXPECT_EQ(driver.log(), std::vector<std::string>{"readFilePath"});
}

class FirmwareRuntime : public NodeTypeTree<orv::FirmwareImpl> {
protected:
    // A separate step and not part of SetUp, so a test can first add its sinks or load naming
    // rules.
    void buildAndInitialize() {
        add(std::make_shared<orv::FirmwareImpl>("N", 64, recordFor(driver)));
        initialize();
    }
};

// A setter with its getter; int32 values are shown as text to share the table.
struct IdentityCase {
    const char* pv;
    std::function<void(orv::FirmwareImpl&, const timespec&)> set;
    std::function<std::string(orv::FirmwareImpl&)> get;
    const char* value;
};

// The method names and the value are pasted into the lambdas, which therefore capture nothing. The
// same literal serves as the value set and the text expected back.
#define FIRMWARE_TEXT(SETTER, GETTER, PV, VALUE)                                                              \
    {                                                                                                         \
        PV, [](orv::FirmwareImpl& n, const timespec& t) { n.SETTER(t, VALUE); },                               \
            [](orv::FirmwareImpl& n) { return n.GETTER(); }, VALUE                                            \
    }
// #VALUE is the argument as spelled in the table: -7 becomes "-7", which is compared with the
// getter's number as text. The argument must therefore be a plain decimal literal; a named
// constant would be compared by its name.
#define FIRMWARE_INT(SETTER, GETTER, PV, VALUE)                                                               \
    {                                                                                                         \
        PV, [](orv::FirmwareImpl& n, const timespec& t) { n.SETTER(t, VALUE); },                               \
            [](orv::FirmwareImpl& n) { return text(n.GETTER()); }, #VALUE                                     \
    }
const std::vector<IdentityCase> identityCases = {
    FIRMWARE_TEXT(setFirmwareVersion, getFirmwareVersion, "Version", "2.1.0"),
    // Stored as given, also outside the eight labels.
    FIRMWARE_INT(setFirmwareStatus, getFirmwareStatus, "Status", 99),
    FIRMWARE_TEXT(setHardwareRevision, getHardwareRevision, "HWRevision", "rev C"),
    FIRMWARE_TEXT(setSerialNumber, getSerialNumber, "SerialNumber", "SN-0042"),
    FIRMWARE_TEXT(setDeviceModel, getDeviceModel, "Model", "Digitizer 8"),
    FIRMWARE_TEXT(setDeviceType, getDeviceType, "Type", "ADC"),
    FIRMWARE_TEXT(setDriverVersion, getDriverVersion, "DriverVersion", "0.1"),
    FIRMWARE_INT(setChassisNumber, getChassisNumber, "ChassisNumber", 3),
    FIRMWARE_INT(setSlotNumber, getSlotNumber, "SlotNumber", -7),
    FIRMWARE_TEXT(setFirmwarePath, getFirmwarePath, "FilePath_RBV", "/lib/firmware/board.bin"),
};
#undef FIRMWARE_TEXT
#undef FIRMWARE_INT

TEST_F(FirmwareRuntime, SettersStoreThenPublishOnceAndReachSubscribersTwice) {
    // One sink for each value type in the table, added before the tree is initialized.
    auto textSink = addSink<std::string>("TextSink");
    auto intSink = addSink<std::int32_t>("IntSink");
    buildAndInitialize();
    for (const IdentityCase& identity : identityCases) {
        SCOPED_TRACE(identity.pv);
        // The type is asked of the PV itself, and it decides the sink and the type of the client
        // read below.
        const bool isText = pv(identity.pv)->getDataType() == orv::PVBaseImpl::getDataTypeForCPPType<std::string>();
        EXPECT_EQ(identity.get(*node), isText ? "" : "0") << "before the driver set it";
        subscribe(identity.pv, isText ? "TextSink" : "IntSink");
        // Taken anew for each row because the sinks are shared and keep counting. On the third row
        // it is 4, and the setter must bring it to 6. Adding both counters also exposes a write
        // that went to the wrong sink type.
        const int before = textSink->writes + intSink->writes;

        identity.set(*node, {70, 71});
        EXPECT_EQ(identity.get(*node), identity.value);
        timespec stamp{};
        const std::string stored =
            isText ? clientRead<std::string>(identity.pv, &stamp) : text(clientRead<std::int32_t>(identity.pv, &stamp));
        EXPECT_EQ(stored, identity.value);
        EXPECT_EQ(seconds(stamp), std::make_pair(70L, 71L));
        // One publication against two subscriber writes: storing the value reaches the subscriber
        // but not the binding, and the push reaches both.
        EXPECT_EQ(published(identity.pv), 1u);
        EXPECT_EQ(binding->lastPublished(fullName(identity.pv)).status, orv::statusOk);
        EXPECT_EQ(textSink->writes + intSink->writes, before + 2) << "store, then push";
    }
    EXPECT_TRUE(driver.log().empty());
}

TEST_F(FirmwareRuntime, WrittenPathReachesTheDriverAsWrittenAndLeavesTheReadback) {
    buildAndInitialize();
    // Dots, a semicolon and spaces would show up in the logged line if the node normalised,
    // trimmed or escaped the path on its way to the driver.
    clientWrite<std::string>("FilePath", "../../etc/passwd; rm -rf /", {5, 6});
    EXPECT_EQ(driver.log(), std::vector<std::string>{"writeFilePath ../../etc/passwd; rm -rf / @5.6"});
    // Writing the setting does not touch the readback, which stays empty and unpublished until
    // setFirmwarePath is called.
    EXPECT_EQ(node->getFirmwarePath(), "");
    EXPECT_EQ(published("FilePath_RBV"), 0u);
}

TEST_F(FirmwareRuntime, PushDoesNothingAndStartRecordsTheTimestamp) {
    buildAndInitialize();
    // Counts the binding's recorded calls of whatever kind, so push is held to more than not
    // publishing a value.
    const std::size_t callsBefore = binding->calls().size();
    node->push({1, 0}, "ignored");
    EXPECT_EQ(binding->calls().size(), callsBefore);

    // Set before the start, whose timestamp it supplies. The node is in OFF, so start() goes
    // through ON to RUNNING, which gives the two log lines expected below.
    node->setStartTimestampDelegate([] { return timespec{80, 81}; });
    start();
    EXPECT_EQ(node->getState(), orv::RUNNING);
    EXPECT_EQ(seconds(node->getStartTimestamp()), std::make_pair(80L, 81L));
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "start"}));
}

TEST_F(FirmwareRuntime, NodeIsNamedByTheRuleOfInputNodes) {
    // Two rules with different prefixes tell the node kinds apart: "N" becomes "IN_N" as an input
    // node but would become "SRC_N" as a source. The port's name "Dev-" goes in front.
    std::istringstream rules("[rules]\ninputNode=IN_%s\nsourceNode=SRC_%s\n");
    binding->loadNamingRules(rules);
    buildAndInitialize();
    EXPECT_EQ(node->getFullExternalName(), "Dev-IN_N");
}

}  // namespace
}  // namespace fwtest
