// What every ready-made node type shares, through its public handle as a
// driver uses it: the start step (start timestamp, then the driver's start)
// and the refusal of a handle without a node.
//
// A node type joins by specializing NodeTypeUnderTest and adding its handle
// to KitNodeTypes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orv/dataAcquisition.h"
#include "orv/dataScheduling.h"
#include "orv/routing.h"
#include "orv/triggerAndClk.h"
#include "orv/HQMonitor.h"
#include "orv/digitalIO.h"
#include "orv/firmware.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/stateMachine.h"
#include "orv/timing.h"
#include "orv/FTE.h"
#include "orv/waveformGeneration.h"
#include "publicTree.h"
#include "support/recordingBinding.h"

namespace kittest {

// The shape of a state transition step, without arguments or result. Each make() below passes five
// of them, and the start step is the third of the five.
typedef std::function<void()> transition_t;
// Pairs an operation's name with a call of it. The name only labels failures and is kept as a bare
// pointer, so it must be a string literal or live as long. The call takes the handle as a
// parameter, so the list can be made before there is a handle to run it on.
template <typename Handle>
using operations_t = std::vector<std::pair<const char*, std::function<void(Handle&)>>>;

// Returns a callable that does nothing rather than an empty std::function, which would throw
// std::bad_function_call when a transition ran it.
inline transition_t none() {
    return [] {};
}
// Permits every transition, so a node that doesn't reach RUNNING in a test was stopped by a step
// and not by this check.
inline bool allowAll(orv::state_t, orv::state_t, orv::state_t) {
    return true;
}

// How to build a node of one type with a given start callback (every other
// callback does nothing), and the handle's operations that need a node.
template <typename Handle>
struct NodeTypeUnderTest;

// One recipe serves scalar and array nodes: T{} is 0.0 for double and an empty vector for
// std::vector<std::int16_t>, so push compiles for both.
template <typename T>
struct NodeTypeUnderTest<orv::DataAcquisition<T>> {
    typedef orv::DataAcquisition<T> handle_t;
    // Callbacks are matched by position: after allowAll come five for double, four for
    // std::int32_t and one more for double. Only start is a parameter, as it is the one step the
    // tests observe.
    static handle_t make(const std::string& name, transition_t start) {
        auto writeDouble = [](const timespec&, const double&) {};
        auto writeInt32 = [](const timespec&, const std::int32_t&) {};
        return handle_t(name, 8, none(), none(), std::move(start), none(), none(), allowAll, writeDouble,
                        writeDouble, writeDouble, writeDouble, writeDouble, writeInt32, writeInt32, writeInt32,
                        writeInt32, writeDouble, 0);
    }
    static operations_t<handle_t> operations() {
        // Captured by value, since the lambdas run after operations() has returned and a reference
        // to t would dangle.
        const timespec t{1, 0};
        return {
            {"push", [t](handle_t& h) { h.push(t, T{}); }},
            {"getMaxElements", [](handle_t& h) { h.getMaxElements(); }},
            {"getGain", [](handle_t& h) { h.getGain(); }},
            {"setGain", [t](handle_t& h) { h.setGain(t, 1.0); }},
        };
    }
};

// As for the data acquisition type, T{} lets one recipe push a zero std::int64_t or an empty
// std::vector<float>.
template <typename T>
struct NodeTypeUnderTest<orv::WaveformGeneration<T>> {
    typedef orv::WaveformGeneration<T> handle_t;
    // Here ten double callbacks come first and five std::int32_t callbacks follow; a change of the
    // constructor's parameter order has to be repeated in this list.
    static handle_t make(const std::string& name, transition_t start) {
        auto d = [](const timespec&, const double&) {};
        auto i = [](const timespec&, const std::int32_t&) {};
        return handle_t(name, 8, none(), none(), std::move(start), none(), none(), allowAll, d, d, d, d, d, d, d, d,
                        d, d, i, i, i, i, i, 0);
    }
    // The arguments are arbitrary, because these calls are made on a handle without a node and are
    // expected to throw before the values matter.
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"push", [t](handle_t& h) { h.push(t, T{}); }},
            {"getDataAWG", [](handle_t& h) { h.getDataAWG(); }},
            {"getMaxElements", [](handle_t& h) { h.getMaxElements(); }},
            {"getSignalRef", [](handle_t& h) { h.getSignalRef(); }},
            {"setNumberOfPushedDataBlocks", [t](handle_t& h) { h.setNumberOfPushedDataBlocks(t, 1); }},
        };
    }
};

template <typename T>
struct NodeTypeUnderTest<orv::DataScheduling<T>> {
    typedef orv::DataScheduling<T> handle_t;
    // Takes two numbers after the name and a single write callback, so nothing follows that
    // callback in the argument list.
    static handle_t make(const std::string& name, transition_t start) {
        return handle_t(name, 1, 1, none(), none(), std::move(start), none(), none(), allowAll,
                        [](const timespec&, const std::int32_t&) {});
    }
    // An empty list still gives a useful test: HandleWithoutANodeRefusesEveryOperation appends
    // four operations that all handles have, so for this type it checks those four.
    static operations_t<handle_t> operations() { return {}; }
};

// A full specialization, as the handle is no template. Its functions are defined inside the class
// and therefore implicitly inline.
template <>
struct NodeTypeUnderTest<orv::Timing> {
    typedef orv::Timing handle_t;
    // The callback after allowAll receives two timespec pointers to fill, unlike the write
    // callbacks of the types above. It leaves both untouched.
    static handle_t make(const std::string& name, transition_t start) {
        return handle_t(name, none(), none(), std::move(start), none(), none(), allowAll,
                        [](timespec*, timespec*) {}, 0);
    }
    // The value pushed or set here is itself a timespec, so one t serves as timestamp and as
    // value.
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"push", [t](handle_t& h) { h.push(t, t); }},
            {"setTime", [t](handle_t& h) { h.setTime(t, t); }},
            {"getTime", [](handle_t& h) { h.getTime(); }},
            {"getHumanTime", [](handle_t& h) { h.getHumanTime(); }},
            {"setSyncStatus", [t](handle_t& h) { h.setSyncStatus(t, 1); }},
            {"getRefTimeBase", [](handle_t& h) { h.getRefTimeBase(); }},
        };
    }
};

// Specialized for std::string alone. Listing FTE with another type in KitNodeTypes would pick the
// undefined primary template and fail to compile, until a recipe for that type is added.
template <>
struct NodeTypeUnderTest<orv::FTE<std::string>> {
    typedef orv::FTE<std::string> handle_t;
    // The four write callbacks share one signature, so one lambda is copied into all four places.
    static handle_t make(const std::string& name, transition_t start) {
        auto write = [](const timespec&, const std::int32_t&) {};
        return handle_t(name, none(), none(), std::move(start), none(), none(), allowAll, write, write, write, write,
                        0);
    }
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"getTerminalSet", [](handle_t& h) { h.getTerminalSet(); }},
            {"getStartTimeSuppress", [](handle_t& h) { h.getStartTimeSuppress(); }},
            {"setSetStatus", [t](handle_t& h) { h.setSetStatus(t, "x"); }},
            {"setMaximum", [t](handle_t& h) { h.setMaximum(t, 1); }},
        };
    }
};

// Must stay above the TriggerAndClk recipe, whose make() calls this one: a specialization has to
// be declared before a use that would otherwise instantiate the primary template.
template <>
struct NodeTypeUnderTest<orv::Routing<std::string>> {
    typedef orv::Routing<std::string> handle_t;
    static handle_t make(const std::string& name, transition_t start) {
        auto write = [](const timespec&, const std::int32_t&) {};
        return handle_t(name, none(), none(), std::move(start), none(), none(), allowAll, write, write, write, write,
                        0);
    }
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"getClkSrc", [](handle_t& h) { h.getClkSrc(); }},
            {"getTermInvertSet", [](handle_t& h) { h.getTermInvertSet(); }},
            {"setClkSetStatus", [t](handle_t& h) { h.setClkSetStatus(t, "x"); }},
            {"setTermInvertRead", [t](handle_t& h) { h.setTermInvertRead(t, 1); }},
        };
    }
};

template <>
struct NodeTypeUnderTest<orv::TriggerAndClk<std::vector<timespec>>> {
    typedef orv::TriggerAndClk<std::vector<timespec>> handle_t;
    static handle_t make(const std::string& name, transition_t start) {
        auto write = [](const timespec&, const int&) {};
        // This type's constructor also takes a routing handle. That one is built with none()
        // instead of start, so a start callback that runs can only come from the outer node; the
        // tests count on exactly one call.
        orv::Routing<std::string> routing = NodeTypeUnderTest<orv::Routing<std::string>>::make("Routing", none());
        return handle_t(name, none(), none(), std::move(start), none(), none(), allowAll, write, write, write, write,
                        write, routing, 0);
    }
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"getTriggPeriod", [](handle_t& h) { h.getTriggPeriod(); }},
            {"getPLLRefDivALL", [](handle_t& h) { h.getPLLRefDivALL(); }},
            {"setTriggPeriodRBV", [t](handle_t& h) { h.setTriggPeriodRBV(t, 1); }},
            {"setPLLLoadStatus", [t](handle_t& h) { h.setPLLLoadStatus(t, "x"); }},
        };
    }
};

// Both listed element types are vectors, so T{} pushes an empty one. The bit callbacks take
// std::vector<bool> whatever T is.
template <typename T>
struct NodeTypeUnderTest<orv::DigitalIO<T>> {
    typedef orv::DigitalIO<T> handle_t;
    static handle_t make(const std::string& name, transition_t start) {
        auto writeBits = [](const timespec&, const std::vector<bool>&) {};
        auto writeDouble = [](const timespec&, const double&) {};
        return handle_t(name, 8, none(), none(), std::move(start), none(), none(), allowAll, writeBits, writeDouble,
                        writeDouble, writeBits, 0);
    }
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"push", [t](handle_t& h) { h.push(t, T{}); }},
            {"getMaxElements", [](handle_t& h) { h.getMaxElements(); }},
            {"getChannelDir", [](handle_t& h) { h.getChannelDir(); }},
            {"setChannelDir", [t](handle_t& h) { h.setChannelDir(t, {true}); }},
            {"getVoltLevelHigh", [](handle_t& h) { h.getVoltLevelHigh(); }},
            {"setNumberOfPushedDataBlocks", [t](handle_t& h) { h.setNumberOfPushedDataBlocks(t, 1); }},
        };
    }
};

template <>
struct NodeTypeUnderTest<orv::HQMonitor> {
    typedef orv::HQMonitor handle_t;
    // Mixes directions: four callbacks read a double through pointers, eight write a std::int32_t,
    // then one reads a string, one reads a std::int32_t and one writes a double. The readers fill
    // in nothing.
    static handle_t make(const std::string& name, transition_t start) {
        auto readDouble = [](timespec*, double*) {};
        auto writeInt32 = [](const timespec&, const std::int32_t&) {};
        return handle_t(name, none(), none(), std::move(start), none(), none(), allowAll, readDouble, readDouble,
                        readDouble, readDouble, writeInt32, writeInt32, writeInt32, writeInt32, writeInt32,
                        writeInt32, writeInt32, writeInt32, [](timespec*, std::string*) {},
                        [](timespec*, std::int32_t*) {}, [](const timespec&, const double&) {}, 0);
    }
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"push", [t](handle_t& h) { h.push(t, 1); }},
            {"getDevicePower", [](handle_t& h) { h.getDevicePower(); }},
            {"setDevicePower", [t](handle_t& h) { h.setDevicePower(t, 1.0); }},
            {"getSelfTestTextResult", [](handle_t& h) { h.getSelfTestTextResult(); }},
            {"setSelfTestTextResult", [t](handle_t& h) { h.setSelfTestTextResult(t, "x"); }},
            {"getSelfTestType", [](handle_t& h) { h.getSelfTestType(); }},
            {"setSelfTestType", [t](handle_t& h) { h.setSelfTestType(t, 1); }},
            {"getSignalQualityFlagLevel", [](handle_t& h) { h.getSignalQualityFlagLevel(); }},
        };
    }
};

template <>
struct NodeTypeUnderTest<orv::Firmware> {
    typedef orv::Firmware handle_t;
    // The only callback besides the transitions and allowAll takes a string, which is also what
    // push passes below.
    static handle_t make(const std::string& name, transition_t start) {
        return handle_t(name, 8, none(), none(), std::move(start), none(), none(), allowAll,
                        [](const timespec&, const std::string&) {}, 0);
    }
    static operations_t<handle_t> operations() {
        const timespec t{1, 0};
        return {
            {"push", [t](handle_t& h) { h.push(t, "x"); }},
            {"getFirmwareVersion", [](handle_t& h) { h.getFirmwareVersion(); }},
            {"setFirmwareVersion", [t](handle_t& h) { h.setFirmwareVersion(t, "1"); }},
            {"getFirmwareStatus", [](handle_t& h) { h.getFirmwareStatus(); }},
            {"setSlotNumber", [t](handle_t& h) { h.setSlotNumber(t, 1); }},
            {"getFirmwarePath", [](handle_t& h) { h.getFirmwarePath(); }},
        };
    }
};

// Every entry runs all the typed tests below, so 14 entries and four tests make 56 cases. Most
// templates with a partial specialization appear with a scalar and a vector type, to cover both
// forms.
typedef ::testing::Types<orv::DataAcquisition<double>,
                         orv::DataAcquisition<std::vector<std::int16_t>>,
                         orv::WaveformGeneration<std::int64_t>,
                         orv::WaveformGeneration<std::vector<float>>,
                         orv::DataScheduling<std::int64_t>,
                         orv::DataScheduling<std::vector<float>>,
                         orv::Timing,
                         orv::FTE<std::string>,
                         orv::Routing<std::string>,
                         orv::TriggerAndClk<std::vector<timespec>>,
                         orv::DigitalIO<std::vector<bool>>,
                         orv::DigitalIO<std::vector<std::int64_t>>,
                         orv::HQMonitor,
                         orv::Firmware>
    KitNodeTypes;

// A node "N" below a port "Dev" on a recording binding.
template <typename Handle>
class NodeTypeKitTest : public nodetest::PublicTree<> {
protected:
    // Lets a test reach the recipe as TestFixture::type_t without naming the handle type again.
    typedef NodeTypeUnderTest<Handle> type_t;

    // Call it before initialize(), so the node is already in the tree when the tree is
    // initialized. The handle is kept in node, through which the test later sets delegates and
    // reads state.
    void build(transition_t start) {
        node = type_t::make("N", std::move(start));
        this->root.addChild(node);
    }
    // Goes through ON because the start step belongs to the change from ON to RUNNING. It checks
    // nothing itself, so the failure test can use it too and look at the resulting state.
    void start() {
        node.setState(orv::ON);
        node.setState(orv::RUNNING);
    }

    // Holds no node until build() assigns one.
    Handle node;
};

// Has to come before the first TYPED_TEST of this suite, which needs the type list.
TYPED_TEST_SUITE(NodeTypeKitTest, KitNodeTypes);

// Compares the fields as they are, without normalizing: {1, 0} and {0, 1000000000} differ. The
// tests write EXPECT_TRUE(a == b) since EXPECT_EQ compares inside the testing namespace, where
// lookup wouldn't find this operator for the global timespec.
bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TYPED_TEST(NodeTypeKitTest, StartRecordsTheTimestampBeforeTheDriverStarts) {
    std::vector<timespec> seenByDriver;
    // Reads the timestamp at the moment the driver's start runs. Were it recorded only afterwards,
    // the vector would hold {0, 0} instead of {42, 7}. The explicit this-> is needed because the
    // fixture is a dependent base class.
    this->build([this, &seenByDriver] { seenByDriver.push_back(this->node.getStartTimestamp()); });
    this->initialize();
    EXPECT_TRUE(this->node.getStartTimestamp() == (timespec{0, 0})) << "zero before the first start";

    this->node.setStartTimestampDelegate([] { return timespec{42, 7}; });
    this->start();
    // Fatal, because the next check indexes element 0. A count of one also shows that switching to
    // ON didn't run the start callback.
    ASSERT_EQ(seenByDriver.size(), 1u);
    EXPECT_TRUE(seenByDriver[0] == (timespec{42, 7})) << "the driver's start sees the new timestamp";
    EXPECT_TRUE(this->node.getStartTimestamp() == (timespec{42, 7}));
    EXPECT_EQ(this->node.getState(), orv::RUNNING);
}

TYPED_TEST(NodeTypeKitTest, DefaultStartTimestampIsTheNodesOwnTimestamp) {
    this->build(none());
    // Sets the node's general timestamp source and no start timestamp delegate, so {5, 6} can only
    // arrive through the fallback. It differs from the initial {0, 0}, so a step that recorded
    // nothing would fail.
    this->node.setTimestampDelegate([] { return timespec{5, 6}; });
    this->initialize();
    this->start();
    EXPECT_TRUE(this->node.getStartTimestamp() == (timespec{5, 6}));
}

TYPED_TEST(NodeTypeKitTest, FailingTimestampDelegateStopsTheStepBeforeTheDriver) {
    int driverStarts = 0;
    this->build([&driverStarts] { ++driverStarts; });
    this->initialize();
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    this->node.setStartTimestampDelegate([]() -> timespec { throw std::runtime_error("no clock"); });
    // The exception is expected to stay inside setState(); if it escaped, the test would end here
    // as failed.
    this->start();
    EXPECT_EQ(driverStarts, 0);
    EXPECT_TRUE(this->node.getStartTimestamp() == (timespec{0, 0})) << "no timestamp was taken";
    // Only rules out RUNNING and leaves open which state a failed start leads to.
    EXPECT_NE(this->node.getState(), orv::RUNNING);
}

TYPED_TEST(NodeTypeKitTest, HandleWithoutANodeRefusesEveryOperation) {
    typedef TypeParam handle_t;
    operations_t<handle_t> operations = TestFixture::type_t::operations();
    // Adds the operations common to all handles to those of the type: HQMonitor has eight of its
    // own and so runs twelve.
    operations.insert(operations.end(),
                      {
                          {"setStartTimestampDelegate",
                           [](handle_t& h) { h.setStartTimestampDelegate([] { return timespec{}; }); }},
                          {"getStartTimestamp", [](handle_t& h) { h.getStartTimestamp(); }},
                          {"getState", [](handle_t& h) { h.getState(); }},
                          {"setState", [](handle_t& h) { h.setState(orv::ON); }},
                      });
    for (const auto& operation : operations) {
        // A fresh handle for each operation, so no call can affect the next.
        handle_t empty;
        try {
            operation.second(empty);
            // Reached only when the call didn't throw. The failure isn't fatal, so the remaining
            // operations are still tried.
            ADD_FAILURE() << operation.first << " ran on a handle without a node";
        } catch (const std::logic_error& error) {
            // Compares the text, not the pointers. The exact message matters because another
            // std::logic_error, such as std::out_of_range, would land in this handler too.
            EXPECT_STREQ(error.what(), "The ORV object has not been allocated") << operation.first;
        }
    }
}

}  // namespace kittest
