// The exported routing and trigger-and-clock handles as a driver uses them,
// linked against liborv.so: the routing node as the trigger-and-clock node's
// child, shared by the driver's handle, refused when empty or misnamed, and
// copies and assignments that share nodes without adding children.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commandDriver.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvBaseImpl.h"
#include "orv/routing.h"
#include "orv/triggerAndClk.h"
#include "publicTree.h"
#include "support/recordingBinding.h"

namespace commandtest {
namespace {

typedef orv::TriggerAndClk<std::vector<timespec>> trigger_t;
typedef orv::Routing<std::string> routing_t;

routing_t makeRouting(CommandDriver& driver, const std::string& name) {
    return routing_t(name, driver.transition("switchOn"), driver.transition("switchOff"), driver.transition("start"),
                     driver.transition("stop"), driver.transition("recover"), driver.allow(),
                     driver.writer("writeClkSet"), driver.writer("writeClkDstRead"), driver.writer("writeTermSet"),
                     driver.writer("writeTermDstRead"), 0);
}

// The returned record refers to the caller's routing handle and does not hold a handle of its own.
// The handle must therefore stay alive until a node has been built from the record.
orv::TriggerAndClkArgs_t recordOf(CommandDriver& driver, const routing_t& routing) {
    return orv::TriggerAndClkArgs_t(driver.transition("switchOn"), driver.transition("switchOff"),
                                    driver.transition("start"), driver.transition("stop"),
                                    driver.transition("recover"), driver.allow(), driver.writer("writeSetSW"),
                                    driver.writer("writeLoadTrigConf"), driver.writer("writeResetTrigConf"),
                                    driver.writer("writePLLSyncSET"), driver.writer("writeEnableDisablePLL"),
                                    routing, 0);
}

// The record is built just to spread its fields over the long argument list. Both construction
// forms thus receive the same callbacks, and a difference between them in a test comes from the
// constructors.
trigger_t fromList(CommandDriver& driver, const std::string& name, const routing_t& routing) {
    orv::TriggerAndClkArgs_t a = recordOf(driver, routing);
    return trigger_t(name, a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange, a.writeSetSW,
                     a.writeLoadTrigConf, a.writeResetTrigConf, a.writePLLSyncSET, a.writeEnableDisablePLL, routing,
                     a.autoEnable);
}

enum class built_t { fromList, fromRecord };

// GoogleTest uses this operator to print the test parameter, so a failing case tells which
// constructor form it used.
std::ostream& operator<<(std::ostream& out, built_t built) {
    return out << (built == built_t::fromList ? "from a callback list" : "from a record");
}

trigger_t build(built_t built, CommandDriver& driver, const std::string& name, const routing_t& routing) {
    if (built == built_t::fromList) return fromList(driver, name, routing);
    return trigger_t(name, recordOf(driver, routing));
}

// A port "Dev" on a recording binding.
class TriggerHandleTest : public nodetest::PublicTree<CommandDriver, ::testing::TestWithParam<built_t>> {};

// The routing node is handed over at construction and never added by hand. Its 21 PVs must appear
// below the trigger node, which itself accounts for 43.
TEST_P(TriggerHandleTest, RoutingNodeIsTheLastChildAndStaysTheDriversNode) {
    routing_t routing = makeRouting(driver, "Routing");
    trigger_t trigger = build(GetParam(), driver, "Trig", routing);
    root.addChild(trigger);
    initialize();

    // 40 PVs of its own and 3 of its machine; the routing child's 18 and 3.
    EXPECT_EQ(publishedBelow("Dev-Trig-").size(), 43u + 21u);
    EXPECT_EQ(publishedBelow("Dev-Trig-Routing-").size(), 21u);
    EXPECT_EQ(routing.getFullName(), "Dev-Trig-Routing");

    // The driver's handle names the child that was published.
    routing.setTermSetCode({3, 4}, 17);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Trig-Routing-TermSetCode"), 17);
    // The command goes to the routing node's own state machine, so the parent must stay in OFF.
    binding->runCommand("Dev-Trig-Routing", "switchOn");
    EXPECT_EQ(routing.getState(), orv::ON);
    EXPECT_EQ(trigger.getState(), orv::OFF) << "the two nodes have machines of their own";
    trigger.setTrigLoadStatus({1, 0}, "loaded");
    EXPECT_EQ(binding->lastValue<std::string>("Dev-Trig-TrigLoadStatus"), "loaded");
}

// The three names belong to children that the trigger node has by itself, among them its state
// machine, so the routing node arrives as a duplicate and construction must throw.
TEST_P(TriggerHandleTest, RoutingNamedLikeAnotherChildIsRefused) {
    for (const char* name : {"Mode", "PLLRefDivALL_RBV", "StateMachine"}) {
        SCOPED_TRACE(name);
        routing_t routing = makeRouting(driver, name);
        try {
            build(GetParam(), driver, "Trig", routing);
            // This is reached when the constructor returns normally, and it keeps a missing
            // exception from passing unnoticed.
            ADD_FAILURE() << "construction should fail";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("A node with the name ") + name + " has already been registered into Trig\n");
        }
        // The routing node is untouched and can go elsewhere.
        EXPECT_EQ(routing.getState(), orv::OFF);
        // Adding the refused node to the root shows that the failed construction left it without a
        // parent. The three names differ, so the nodes do not collide here.
        root.addChild(routing);
    }
    initialize();
    // The node publishes its full set after the refusal: 18 PVs and 3 of its machine.
    EXPECT_EQ(publishedBelow("Dev-Mode-").size(), 21u);
}

// A write delegate that counts how often it is copied.
struct CopyCounter {
    // The count is static because copies of the delegate are separate objects and must add to one
    // total.
    static int copies;
    CopyCounter() = default;
    // Declaring a copy constructor keeps the compiler from generating a move constructor, so
    // moving a counter is counted as a copy too.
    CopyCounter(const CopyCounter&) { ++copies; }
    void operator()(const timespec&, const int&) const {}
};
int CopyCounter::copies = 0;

TEST_P(TriggerHandleTest, EmptyRoutingHandleIsRefusedBeforeAnythingIsBuilt) {
    const routing_t empty;
    orv::TriggerAndClkArgs_t args = recordOf(driver, empty);
    args.writeLoadTrigConf = CopyCounter();
    // Storing the counter in the record may already have copied it, so counting starts afresh just
    // before the construction under test.
    CopyCounter::copies = 0;
    try {
        if (GetParam() == built_t::fromRecord) {
            trigger_t("Trig", args);
        } else {
            trigger_t("Trig", args.switchOn, args.switchOff, args.start, args.stop, args.recover,
                      args.allowStateChange, args.writeSetSW, args.writeLoadTrigConf, args.writeResetTrigConf,
                      args.writePLLSyncSET, args.writeEnableDisablePLL, empty, args.autoEnable);
        }
        ADD_FAILURE() << "construction should fail";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The routing node given to the trigger and clock node Trig has not been allocated");
    }
    // The callback list copies its arguments on the way in; a built node
    // would have copied the delegate into its "LoadTrigConf" PV on top.
    EXPECT_EQ(CopyCounter::copies, GetParam() == built_t::fromRecord ? 0 : 1);
}

TEST_P(TriggerHandleTest, CopiesAndAssignmentsShareTheNodeAndAddNoChild) {
    routing_t routing = makeRouting(driver, "Routing");
    trigger_t trigger = build(GetParam(), driver, "Trig", routing);
    trigger_t copy(trigger);
    trigger_t assigned;
    assigned = copy;
    // The node enters the tree through the handle that was bound last. The routing child still
    // appears once, with 21 PVs, since neither the copy nor the assignment registered it again.
    root.addChild(assigned);
    initialize();
    EXPECT_EQ(publishedBelow("Dev-Trig-Routing-").size(), 21u);

    binding->runCommand("Dev-Trig", "switchOn");
    EXPECT_EQ(trigger.getState(), orv::ON);
    EXPECT_EQ(copy.getState(), orv::ON);
    // The three steps use three different handles: the delegate is set on the copy, the state on
    // the original, and the timestamp is read from the assigned one. The delegate has to be in
    // place before the change to RUNNING for its value to be the start timestamp.
    copy.setStartTimestampDelegate([] { return timespec{42, 7}; });
    trigger.setState(orv::RUNNING);
    EXPECT_EQ(seconds(assigned.getStartTimestamp()), std::make_pair(42L, 7L));

    assigned.setEdgeRBV({1, 0}, 5);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Trig-Edge_RBV"), 5);
}

// Each test of the suite runs twice, once for each constructor form.
INSTANTIATE_TEST_SUITE_P(Constructors, TriggerHandleTest, ::testing::Values(built_t::fromList, built_t::fromRecord));

TEST(TriggerAndClkRecord, UsesTheRoutingHandleItRefersToWhenTheNodeIsBuilt) {
    CommandDriver driver;
    routing_t routing = makeRouting(driver, "First");
    const orv::TriggerAndClkArgs_t args = recordOf(driver, routing);
    // The record holds a reference: reassigning the driver's handle before
    // the node is built changes which routing node becomes the child.
    routing = makeRouting(driver, "Second");
    trigger_t trigger("Trig", args);

    auto binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory(binding);
    orv::Port root("Dev", orv::genericNode);
    root.addChild(trigger);
    root.initialize(nullptr, factory);
    // A record with its own copy of the handle would have made "First" the child, and "Second"
    // would have no place below "Trig".
    EXPECT_EQ(routing.getFullName(), "Dev-Trig-Second");
    factory.destroyDevice("");
}

TEST(RoutingHandle, CopiesShareOneNodeAndAssignmentRebinds) {
    CommandDriver driver;
    routing_t a = makeRouting(driver, "A");
    routing_t b = makeRouting(driver, "B");
    // The copy is taken before a is reassigned; from then on it is the handle through which node A
    // can still be reached.
    routing_t copyOfA(a);
    a = b;

    auto binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory(binding);
    orv::Port root("Dev", orv::genericNode);
    root.addChild(copyOfA);
    root.addChild(b);
    root.initialize(nullptr, factory);

    // a now names B; A lives on through the copy and its parent.
    EXPECT_EQ(a.getFullName(), "Dev-B");
    EXPECT_EQ(copyOfA.getFullName(), "Dev-A");
    std::shared_ptr<orv::PVBaseImpl> clkSrc;
    // The search goes by full name. Without a match the pointer stays null, and the assertion ends
    // the test before the write would use it.
    for (const auto& pv : binding->interfaceFor("Dev")->publishedPVObjects())
        if (pv->getFullName() == "Dev-B-ClkSrc") clkSrc = pv;
    ASSERT_NE(clkSrc, nullptr);
    // The value -9 differs from the initial 0, so it shows which node was written: a and b must
    // both see it, while node A keeps its 0.
    clkSrc->write(timespec{1, 0}, std::int32_t{-9});
    EXPECT_EQ(a.getClkSrc(), -9);
    EXPECT_EQ(b.getClkSrc(), -9);
    EXPECT_EQ(copyOfA.getClkSrc(), 0);
    factory.destroyDevice("");
}

}  // namespace
}  // namespace commandtest
