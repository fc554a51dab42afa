// The routing node: its argument record, its 18 PVs from a record and from
// the callback list, initial values and readers, and, in an initialized tree,
// the stored settings, the commands that reach the driver and the setters
// that store and publish outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commandDriver.h"
#include "commandNodeRows.h"
#include "nodeTree.h"
#include "pvTable.h"
#include "core/portImpl.h"
#include "definitions/routingImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "statemachine/stateMachineImpl.h"
#include "support/recordingBinding.h"

namespace commandtest {
namespace {

using orv::interrupt;
using orv::passive;

// Checks the routing node at three levels: the argument record alone, single nodes built from it,
// and a node in a tree initialized on a recording binding. CommandDriver supplies the callbacks
// and keeps a line of text for those that run, so a test proves what reached the driver, and in
// which order, by comparing that log with a list. Two tables, routingTable and settings, drive the
// loops over PVs and over setting fields with their getters. In the tree tests values go in as
// client writes and come back through getters or the log, while setter calls are followed out to
// the binding.
typedef orv::RoutingImpl<std::string> routing_t;

// The PV table, in creation order.
const std::vector<PVRowExpected> routingTable = {
    {"ClkSrc", pv_t::setting, "Clock source", interrupt, 0.0},
    {"ClkDst", pv_t::setting, "Clock Destination", interrupt, 0.0},
    {"ClkSet", pv_t::command, "Clock Routing Set", passive, 0.0},
    {"ClkSetStatus", pv_t::text, "Clock routing set status message", interrupt, 0.0},
    {"ClkSetCode", pv_t::code, "Clock routing set status code", interrupt, 0.0},
    {"ClkDstRead", pv_t::command, "Clock destination connection configuration read", passive, 0.0},
    {"ClkSrcRead", pv_t::code, "Clock source of selected clock destination", interrupt, 0.0},
    {"TermSrc", pv_t::setting, "Terminal source", interrupt, 0.0},
    {"TermDst", pv_t::setting, "Terminal destination", interrupt, 0.0},
    {"TermSyncSet", pv_t::setting, "Terminal sync mode set", interrupt, 0.0},
    {"TermInvertSet", pv_t::setting, "Terminal inversion mode set", interrupt, 0.0},
    {"TermSet", pv_t::command, "Terminal Routing Set", passive, 0.0},
    {"TermSetStatus", pv_t::text, "Terminal routing set status message", interrupt, 0.0},
    {"TermSetCode", pv_t::code, "Terminal routing set status code", interrupt, 0.0},
    {"TermDstRead", pv_t::command, "Terminal destination connection configuration read", passive, 0.0},
    {"TermSrcRead", pv_t::code, "Terminal source of selected Terminal destination", interrupt, 0.0},
    {"TermSyncRead", pv_t::code, "Terminal sync mode of selected Terminal destination", interrupt, 0.0},
    {"TermInvertRead", pv_t::code, "Terminal invert mode of selected Terminal destination", interrupt, 0.0},
};

// Takes the callbacks from one driver, so that a call through the record or a node built from it
// can be found in that driver's log. A writer's line holds its name, the value and the timestamp:
// value 1 at {1, 0} through writeClkSet reads "writeClkSet 1 @1.0".
orv::RoutingArgs_t recordOf(CommandDriver& driver, orv::autoEnable_t autoEnable = 0) {
    // The arguments go by position and several have like signatures, so two exchanged writers
    // could still compile. The names passed to writer() make such a mix-up visible in the log.
    return orv::RoutingArgs_t(driver.transition("switchOn"), driver.transition("switchOff"),
                              driver.transition("start"), driver.transition("stop"), driver.transition("recover"),
                              driver.allow(), driver.writer("writeClkSet"), driver.writer("writeClkDstRead"),
                              driver.writer("writeTermSet"), driver.writer("writeTermDstRead"), autoEnable);
}

// Unpacks a record into the callback-list constructor, so both ways of building a node start from
// the same callbacks. The initial values and the readers of the record are not passed on here.
std::shared_ptr<routing_t> fromList(CommandDriver& driver) {
    orv::RoutingArgs_t a = recordOf(driver);
    return std::make_shared<routing_t>("Routing", a.switchOn, a.switchOff, a.start, a.stop, a.recover,
                                       a.allowStateChange, a.writeClkSet, a.writeClkDstRead, a.writeTermSet,
                                       a.writeTermDstRead, a.autoEnable);
}

// Each setting with its record field and its getter.
struct Setting {
    const char* name;
    // A pointer to member, applied as args.*initial, which lets one loop set or check a different
    // field of the record on each turn.
    std::int32_t orv::RoutingArgs_t::*initial;
    // The getter returns 64 bits although the field and the PV hold 32, so a negative value has to
    // be widened with its sign.
    std::int64_t (routing_t::*get)() const;
};
// SettingsAreOnlyStoredAndGettersReturnThemSignExtended pairs these entries by index with its
// array of written values, so a setting added here needs a value there too, or that loop would
// read past the array.
const std::vector<Setting> settings = {
    {"ClkSrc", &orv::RoutingArgs_t::initialClkSrc, &routing_t::getClkSrc},
    {"ClkDst", &orv::RoutingArgs_t::initialClkDst, &routing_t::getClkDst},
    {"TermSrc", &orv::RoutingArgs_t::initialTermSrc, &routing_t::getTermSrc},
    {"TermDst", &orv::RoutingArgs_t::initialTermDst, &routing_t::getTermDst},
    {"TermSyncSet", &orv::RoutingArgs_t::initialTermSyncSet, &routing_t::getTermSyncSet},
    {"TermInvertSet", &orv::RoutingArgs_t::initialTermInvertSet, &routing_t::getTermInvertSet},
};

TEST(RoutingPVSet, BothConstructorsBuildTheTableAndAMachine) {
    CommandDriver driver;
    timespec before;
    // The clock is read before and after both nodes are built, which gives the bounds that the
    // stamps of the settings must lie between.
    clock_gettime(CLOCK_REALTIME, &before);
    const std::vector<std::shared_ptr<routing_t>> nodes = {std::make_shared<routing_t>("Routing", recordOf(driver)),
                                                           fromList(driver)};
    timespec after;
    clock_gettime(CLOCK_REALTIME, &after);

    for (const auto& node : nodes) {
        // The state machine is a child beside the PVs, so 19 names are expected for the 18 rows.
        // Comparing whole sets catches an extra child as well as a missing one.
        std::set<std::string> expected{"StateMachine"};
        for (const auto& row : routingTable) expected.insert(row.name);
        std::set<std::string> names;
        for (const auto& child : node->getChildren()) names.insert(child.first);
        EXPECT_EQ(names, expected);
        EXPECT_EQ(node->getNodeType(), orv::sourceNode);

        // Every setting holds 0 with a stamp of its own, taken as it was made:
        // the stamps follow the order of creation.
        std::pair<long, long> previous = seconds(before);
        // The rows must be walked in creation order, because each setting's stamp is compared with
        // that of the setting before it.
        for (const auto& row : routingTable) {
            SCOPED_TRACE(row.name);
            auto pv = pvtable::pvOf(*node, row.name);
            ASSERT_NE(pv, nullptr);
            // Starts at -1, so the 0 expected below cannot simply be this variable's own first
            // value.
            std::int32_t value = -1;
            timespec stamp{};
            expectRow(*pv, row, &value, &stamp);
            if (row.kind != pv_t::setting) continue;
            EXPECT_EQ(value, 0);
            // Equal stamps are allowed, since two clock readings in quick succession may be the
            // same. The pairs compare by seconds first and by nanoseconds only when the seconds
            // are equal.
            EXPECT_GE(seconds(stamp), previous);
            EXPECT_LE(seconds(stamp), seconds(after));
            previous = seconds(stamp);
        }
        for (const Setting& setting : settings) EXPECT_EQ(((*node).*setting.get)(), 0) << setting.name;

        // at() throws when the child is absent, and the cast gives null when it has another type,
        // which the assertion then reports.
        auto machine = std::dynamic_pointer_cast<orv::StateMachineImpl>(node->getChildren().at("StateMachine"));
        ASSERT_NE(machine, nullptr);
        EXPECT_EQ(node->getStateMachine(), machine);
        EXPECT_EQ(node->getState(), orv::OFF);
        // The start timestamp is zero until a start has taken place.
        EXPECT_EQ(seconds(node->getStartTimestamp()), std::make_pair(0L, 0L));
    }
    EXPECT_TRUE(driver.log().empty()) << "construction runs no driver code";
}

TEST(RoutingArgs, ConstructorFillsTheStateMachinePartAndDefaults) {
    CommandDriver driver;
    orv::RoutingArgs_t args = recordOf(driver, 6);
    EXPECT_TRUE(args.asynchronous);
    EXPECT_EQ(args.autoEnable, 6);
    // An empty std::function converts to false, so this single check fails as soon as one of the
    // four readers is set.
    EXPECT_FALSE(args.readClkSet || args.readClkDstRead || args.readTermSet || args.readTermDstRead);
    for (const Setting& setting : settings) EXPECT_EQ(args.*setting.initial, 0) << setting.name;
    args.switchOn();
    args.switchOff();
    args.start();
    args.stop();
    args.recover();
    // Each writer gets a number of its own, 1 to 4, so the log shows both which delegate ran and
    // that it received the value meant for it.
    args.writeClkSet({1, 0}, 1);
    args.writeClkDstRead({1, 0}, 2);
    args.writeTermSet({1, 0}, 3);
    args.writeTermDstRead({1, 0}, 4);
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "switchOff", "start", "stop", "recover",
                                                      "writeClkSet 1 @1.0", "writeClkDstRead 2 @1.0",
                                                      "writeTermSet 3 @1.0", "writeTermDstRead 4 @1.0"}));
}

// Sets one field at a time to 7 on a fresh record and node, then checks the full set of settings:
// six nodes with six settings each. A constructor that crossed two fields would show a 7 in the
// wrong place and a 0 in the right one.
TEST(RoutingPVSet, EachInitialValueGoesToItsOwnSetting) {
    CommandDriver driver;
    for (const Setting& chosen : settings) {
        SCOPED_TRACE(chosen.name);
        orv::RoutingArgs_t args = recordOf(driver);
        args.*chosen.initial = 7;
        routing_t node("Routing", args);
        for (const Setting& setting : settings) {
            // This compares pointers, not text. It works because both loops walk the same table,
            // so the names are the same pointer exactly when the entries are the same.
            const std::int64_t expected = setting.name == chosen.name ? 7 : 0;
            EXPECT_EQ((node.*setting.get)(), expected) << setting.name;
            timespec stamp{};
            std::int32_t value = -1;
            pvtable::pvOf(node, setting.name)->read(&stamp, &value);
            EXPECT_EQ(value, expected) << setting.name;
        }
    }
}

TEST(RoutingPVSet, OnlyTheCommandWithAReaderIsProcessedAtInitAndAnswersReads) {
    const std::vector<std::pair<const char*, read_t orv::RoutingArgs_t::*>> readers = {
        {"ClkSet", &orv::RoutingArgs_t::readClkSet},
        {"ClkDstRead", &orv::RoutingArgs_t::readClkDstRead},
        {"TermSet", &orv::RoutingArgs_t::readTermSet},
        {"TermDstRead", &orv::RoutingArgs_t::readTermDstRead},
    };
    CommandDriver driver;
    for (const auto& chosen : readers) {
        SCOPED_TRACE(chosen.first);
        // A new record for each turn keeps the reader of the previous turn from staying set.
        orv::RoutingArgs_t args = recordOf(driver);
        args.*chosen.second = answering42();
        routing_t node("Routing", args);
        for (const auto& command : readers) {
            auto pv = pvtable::pvOf(node, command.first);
            const bool isChosen = std::string(command.first) == chosen.first;
            EXPECT_EQ(pv->getProcessAtInit(), isChosen) << command.first;
            // The start values differ from the reader's answer of 42 at {7, 8}. A command without
            // a reader must leave both arguments as they were, so -5 and {99, 99} have to survive
            // the read.
            timespec stamp{99, 99};
            std::int32_t value = -5;
            pv->read(&stamp, &value);
            EXPECT_EQ(value, isChosen ? 42 : -5) << command.first;
            EXPECT_EQ(seconds(stamp), isChosen ? std::make_pair(7L, 8L) : std::make_pair(99L, 99L));
        }
    }
}

// ---------------------------------------------------------------- in a tree

inline constexpr char routingName[] = "Routing";

// A port "Dev" holding the routing node "Routing", initialized on a
// recording binding.
class RoutingTree : public nodetest::NodeTree<routing_t, CommandDriver, routingName> {
protected:
    // The record must be complete before this call, because the node is constructed from it here
    // and then initialized at once.
    void build(const orv::RoutingArgs_t& args) {
        add(std::make_shared<routing_t>(routingName, args));
        initialize();
    }
    // Client writes here are stamped {5, 6}.
    void clientWrite(const std::string& name, std::int32_t value, timespec timestamp = {5, 6}) {
        // The qualification is needed: this function hides the base's one, and an unqualified call
        // with three arguments would call itself without end.
        NodeTree::clientWrite(name, value, timestamp);
    }
};

TEST_F(RoutingTree, SettingsAreOnlyStoredAndGettersReturnThemSignExtended) {
    build(recordOf(driver));
    // The smallest 32-bit value is written as a difference because 2147483648 does not fit in an
    // int before the minus sign is applied.
    const std::int32_t written[] = {-1, 2147483647, -2147483647 - 1, 3, 0, 9};
    // The writes are finished before the first check, so a setting that overwrote another one
    // would be noticed.
    for (std::size_t n = 0; n < settings.size(); ++n) clientWrite(settings[n].name, written[n]);
    for (std::size_t n = 0; n < settings.size(); ++n) {
        // Widening must keep the sign: a written -1 has to come back as -1 and not as 4294967295.
        EXPECT_EQ(((*node).*settings[n].get)(), static_cast<std::int64_t>(written[n])) << settings[n].name;
        EXPECT_EQ(published(settings[n].name), 0u) << "a setting publishes nothing";
    }
    EXPECT_TRUE(driver.log().empty()) << "a setting never reaches the driver";
}

TEST_F(RoutingTree, EachCommandHandsItsValueAndTimestampToItsOwnDelegateOnly) {
    build(recordOf(driver));
    // Zero and, below, a negative number are passed on like other values: a command runs because
    // it was written, whatever the value.
    clientWrite("ClkSet", 0, {1, 2});
    clientWrite("ClkDstRead", -4, {3, 4});
    clientWrite("TermSet", 5, {5, 6});
    clientWrite("TermDstRead", 6, {7, 8});
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"writeClkSet 0 @1.2", "writeClkDstRead -4 @3.4",
                                                      "writeTermSet 5 @5.6", "writeTermDstRead 6 @7.8"}));
    for (const Setting& setting : settings) EXPECT_EQ(((*node).*setting.get)(), 0) << setting.name;
    // A command by itself publishes nothing, not even a status or code. Those outcomes appear when
    // the setters are called.
    for (const auto& row : routingTable) EXPECT_EQ(published(row.name), 0u) << row.name;
}

TEST_F(RoutingTree, SettersStoreAndPublishWithStatusZero) {
    build(recordOf(driver));
    struct CodeSetter {
        const char* pv;
        void (routing_t::*set)(const timespec&, const std::int32_t&);
    };
    const CodeSetter codeSetters[] = {
        {"ClkSetCode", &routing_t::setClkSetCode},     {"ClkSrcRead", &routing_t::setClkSrcRead},
        {"TermSetCode", &routing_t::setTermSetCode},   {"TermSrcRead", &routing_t::setTermSrcRead},
        {"TermSyncRead", &routing_t::setTermSyncRead}, {"TermInvertRead", &routing_t::setTermInvertRead},
    };
    // The value grows by one per setter, from 10 to 15, and also serves as the seconds of the
    // timestamp, so a result left by another setter cannot pass.
    std::int32_t value = 10;
    for (const CodeSetter& setter : codeSetters) {
        SCOPED_TRACE(setter.pv);
        ((*node).*setter.set)({value, 1}, value);
        const std::string fullName = std::string("Dev-Routing-") + setter.pv;
        EXPECT_EQ(binding->publishCount(fullName), 1u);
        EXPECT_EQ(binding->lastValue<std::int32_t>(fullName), value);
        EXPECT_EQ(binding->lastPublished(fullName).status, 0);
        timespec stamp{};
        std::int32_t stored = 0;
        // Reads the PV itself as well as the binding, because storing and publishing are separate
        // effects of the setter.
        pvtable::pvOf(*node, setter.pv)->read(&stamp, &stored);
        EXPECT_EQ(stored, value);
        EXPECT_EQ(seconds(stamp), std::make_pair(static_cast<long>(value), 1L));
        ++value;
    }

    // The texts, the empty one included.
    node->setClkSetStatus({3, 0}, "");
    node->setTermSetStatus({4, 0}, "terminal routed");
    EXPECT_EQ(binding->lastValue<std::string>("Dev-Routing-ClkSetStatus"), "");
    EXPECT_EQ(binding->publishCount("Dev-Routing-ClkSetStatus"), 1u);
    EXPECT_EQ(binding->lastValue<std::string>("Dev-Routing-TermSetStatus"), "terminal routed");
    timespec stamp{};
    // Starts as "x", so the empty text can only come from the read.
    std::string text = "x";
    pvtable::pvOf(*node, "ClkSetStatus")->read(&stamp, &text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(seconds(stamp), std::make_pair(3L, 0L));
}

TEST_F(RoutingTree, DecimatedSetterStillStoresTheValue) {
    build(recordOf(driver));
    // Store first, then push: a read after the setter sees the value even
    // when the push is not forwarded.
    std::dynamic_pointer_cast<orv::PVBaseInImpl>(pvtable::pvOf(*node, "ClkSetCode"))->setDecimation(2);
    node->setClkSetCode({1, 0}, 11);
    // With a factor of 2 the first push is held back, so one setter call leaves the count at 0.
    EXPECT_EQ(published("ClkSetCode"), 0u);
    timespec stamp{};
    std::int32_t stored = 0;
    pvtable::pvOf(*node, "ClkSetCode")->read(&stamp, &stored);
    EXPECT_EQ(stored, 11);
}

TEST_F(RoutingTree, CommandWithoutADelegateFailsTheWriter) {
    orv::RoutingArgs_t args = recordOf(driver);
    args.writeTermDstRead = nullptr;
    build(args);
    // Calling an empty std::function throws std::bad_function_call, and the exception travels back
    // to the client that wrote.
    EXPECT_THROW(clientWrite("TermDstRead", 1), std::bad_function_call);
    // The failed write must not disturb the other commands. The default timestamp {5, 6} of
    // clientWrite gives the "@5.6" in the log.
    clientWrite("TermSet", 1);
    EXPECT_EQ(driver.log(), std::vector<std::string>{"writeTermSet 1 @5.6"});
}

TEST_F(RoutingTree, StateMachineRunsTheDriverCallbacksSynchronously) {
    build(recordOf(driver));
    binding->runCommand("Dev-Routing", "switchOn");
    binding->runCommand("Dev-Routing", "start");
    EXPECT_EQ(node->getState(), orv::RUNNING);
    // Going from RUNNING to ON runs stop, and from ON to OFF runs switchOff, so setState takes the
    // same callbacks as the named commands do.
    node->setState(orv::ON);
    node->setState(orv::OFF);
    // The log is compared without any waiting, so the callbacks must have finished before the
    // calls above return.
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "start", "stop", "switchOff"}));
    // RUNNING cannot be reached from OFF in one step; the node has to be switched on first.
    EXPECT_THROW(node->setState(orv::RUNNING), orv::StateMachineNoSuchTransition);
}

}  // namespace
}  // namespace commandtest
