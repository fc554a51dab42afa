// Ports: the interface they own, when they ask for it and what they forward.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvVariableIn.h"
#include "core/treeHelpers.h"
#include "support/recordingBinding.h"

namespace {

using orvtest::logicErrorOf;
using orvtest::makeNode;
using orvtest::makePort;

using PortTest = orvtest::BindingTest;

TEST_F(PortTest, InterfaceIsMadeOnceFromThePortsFullName) {
    auto root = makeNode("Dev");
    auto port = makePort("P");
    root->addChild(port);
    root->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(binding->summary({"createPortInterface"}), std::vector<std::string>{"createPortInterface Dev-P"});
    // A name counted from the port leaves out the port itself and whatever lies above it, so the
    // port's own name from the port is empty.
    EXPECT_EQ(port->getFullNameFromPort(), "");
    EXPECT_EQ(port->getFullExternalNameFromPort(), "");
    ASSERT_NE(binding->interfaceFor("Dev-P"), nullptr);

    // Here the port is itself the root. The second initialization reuses the interface of the
    // first: createPortInterface stays at one, while completePublishing runs in both rounds and
    // reaches two.
    auto alone = makePort("Alone");
    alone->initializeRootNode(nullptr, *binding);
    alone->deinitializeRootNode();
    alone->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(binding->count("createPortInterface", "Alone"), 1u);
    EXPECT_EQ(binding->count("completePublishing", "Alone"), 2u);

    // Deinitializing keeps the interface; it goes with the port.
    binding->destroyDevice("");
    ASSERT_NE(binding->interfaceFor("Alone"), nullptr);
    // destroyDevice("") made the binding give up the root it held for the null device, so this
    // drops the last reference and the port's destruction deletes the interface.
    alone.reset();
    EXPECT_EQ(binding->interfaceFor("Alone"), nullptr);
    EXPECT_EQ(binding->count("deleteInterface", "Alone"), 1u);
}

TEST_F(PortTest, InnerPortCompletesBeforeTheOuterOne) {
    auto outer = makePort("Outer");
    auto channel = makeNode("Ch");
    auto inner = makePort("Inner");
    outer->addChild(channel);
    channel->addChild(inner);
    inner->addChild(makeNode("Leaf"));
    outer->initializeRootNode(nullptr, *binding);

    // Interfaces are made on the way down the tree and completed on the way back up. When the
    // outer port completes, everything below it has already been published.
    EXPECT_EQ(binding->summary({"createPortInterface", "completePublishing"}),
              (std::vector<std::string>{"createPortInterface Outer", "createPortInterface Outer-Ch-Inner",
                                        "completePublishing Outer-Ch-Inner", "completePublishing Outer"}));
    // Names below the inner port count from it.
    EXPECT_EQ(inner->getChildren().at("Leaf")->getFullNameFromPort(), "Leaf");
}

TEST_F(PortTest, PVsArePublishedOnTheNearestPortOnly) {
    orv::Port outer("Dev", orv::genericNode);
    orv::Node channel("Ch", orv::genericNode);
    orv::Port inner("Inner", orv::genericNode);
    orv::PVVariableIn<std::int32_t> between("Between");
    orv::PVVariableIn<std::int32_t> below("Below");
    outer.addNode(channel);
    channel.addPV(between);
    channel.addNode(inner);
    inner.addPV(below);
    orv::Factory factory(binding);
    outer.initialize(nullptr, factory);

    // Between hangs under Ch, which is a plain node, so it goes up to Dev. Below has the port
    // Inner as its parent and stays there; neither PV shows up in both lists.
    EXPECT_EQ(binding->interfaceFor("Dev")->publishedPVs(), std::vector<std::string>{"Dev-Ch-Between"});
    EXPECT_EQ(binding->interfaceFor("Dev-Ch-Inner")->publishedPVs(), std::vector<std::string>{"Dev-Ch-Inner-Below"});
    // Dev publishes its PV before the inner port does, yet completes last, because its completion
    // waits for the whole subtree.
    EXPECT_EQ(binding->summary({"publishPV", "completePublishing"}),
              (std::vector<std::string>{"publishPV Dev", "publishPV Dev-Ch-Inner", "completePublishing Dev-Ch-Inner",
                                        "completePublishing Dev"}));
    // Between is counted from Dev and keeps the Ch level; Below is counted from Inner and has no
    // level in between.
    EXPECT_EQ(between.getFullNameFromPort(), "Ch-Between");
    EXPECT_EQ(below.getFullNameFromPort(), "Below");

    below.push(timespec{1, 2}, std::int32_t{7}, orv::statusOk);
    EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-Ch-Inner-Below"), 7);
    // A count of one shows that the value went through the inner port alone and was not passed on
    // to Dev as well.
    EXPECT_EQ(binding->count("publishValue", "Dev-Ch-Inner-Below"), 1u);

    // The handles still own their ports, so both interfaces outlive this call and can be asked for
    // their PV lists, which must now be empty.
    binding->destroyDevice("");
    EXPECT_TRUE(binding->interfaceFor("Dev")->publishedPVs().empty());
    EXPECT_TRUE(binding->interfaceFor("Dev-Ch-Inner")->publishedPVs().empty());
}

TEST_F(PortTest, PortAddedAfterInitializationStopsTheDeinitialization) {
    auto root = makeNode("Dev");
    root->addChild(makeNode("A"));
    root->initializeRootNode(nullptr, *binding);
    // The tree is already initialized, so Late never gets an interface. The walk in
    // deinitializeRootNode handles Dev and A first and then fails at Late.
    root->addChild(makePort("Late"));
    root->addChild(makeNode("Z"));

    // The text is compared too, so that another logic_error raised on the way does not pass for
    // the expected one.
    try {
        root->deinitializeRootNode();
        ADD_FAILURE() << "deinitializing an uninitialized port must fail";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "deinitialize called on non initialized port");
    }
    EXPECT_EQ(binding->count("withdrawCommands", "Dev"), 4u);
    EXPECT_EQ(binding->count("withdrawCommands", "Dev-A"), 4u);
    EXPECT_EQ(binding->count("withdrawCommands", "Z"), 0u);
}

TEST_F(PortTest, ForwardingNeedsTheInterface) {
    orv::Port handle("Dev", orv::genericNode);
    int reports = 0;
    EXPECT_THROW(handle.registerReporter([&](FILE*, int) { ++reports; }), std::logic_error);

    orv::Factory factory(binding);
    handle.initialize(nullptr, factory);
    // The reporter refused above must not have been kept. With level 3 this one alone gives 0 + 3
    // = 3; a surviving first reporter would add 1 and give 4.
    handle.registerReporter([&](FILE*, int level) { reports += level; });
    binding->interfaceFor("Dev")->runReporters(stdout, 3);
    EXPECT_EQ(reports, 3);
}

TEST_F(PortTest, PushBeforeInitializationIsALogicError) {
    auto port = makePort("Dev");
    // Without initialization there is no interface to forward to, and the port has to say so
    // instead of dropping the value.
    EXPECT_THROW(port->push(nullptr, timespec{0, 0}, std::int32_t{1}, orv::statusOk), std::logic_error);
}

// Keeps the addresses of what the vector-of-double overload received.
class AddressInterface : public orvtest::RecordingInterface {
public:
    using RecordingInterface::RecordingInterface;
    using RecordingInterface::publishValue;
    // Only addresses are stored, for comparison while the caller's arguments still exist; they are
    // not to be dereferenced later. The call to the base keeps the normal recording going, so
    // these values count in publishCount too.
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<double>& value,
                      const orv::statusPV_t& status) override {
        m_timestamp = &timestamp;
        m_value = &value;
        m_status = &status;
        RecordingInterface::publishValue(pv, timestamp, value, status);
    }
    const void* m_timestamp = nullptr;
    const void* m_value = nullptr;
    const void* m_status = nullptr;
};

class AddressBinding : public orvtest::RecordingBinding {
public:
    // The new interface is handed over to the port, which deletes it. m_last merely observes it
    // and dangles once the port is gone.
    orv::InterfaceBaseImpl* createPortInterface(const std::string& portFullName) override {
        m_last = new AddressInterface(m_recorder, portFullName, true);
        return m_last;
    }
    AddressInterface* m_last = nullptr;
};

TEST(PortPushTest, EveryValueTypeReachesItsOwnOverloadUnchanged) {
    auto binding = std::make_shared<AddressBinding>();
    auto port = makePort("Dev");
    port->initializeRootNode(nullptr, *binding);

    const timespec stamp{10, 20};
    const std::vector<double> samples{1.5, 2.5};
    const orv::statusPV_t status = orv::statusError;
    port->push(nullptr, stamp, samples, status);
    ASSERT_NE(binding->m_last, nullptr);
    // Equal addresses prove that the port passes its arguments on by reference; a copy anywhere on
    // the way would have another address.
    EXPECT_EQ(binding->m_last->m_timestamp, &stamp);
    EXPECT_EQ(binding->m_last->m_value, &samples);
    EXPECT_EQ(binding->m_last->m_status, &status);

    // One value for each of 18 types, with different numbers so that a mix-up is easy to spot in a
    // failure.
    const orvtest::Value values[] = {
        std::int32_t{1},
        std::int64_t{2},
        float{3},
        double{4},
        std::vector<bool>{true},
        std::vector<std::uint8_t>{5},
        std::vector<std::uint16_t>{6},
        std::vector<std::uint32_t>{7},
        std::vector<std::int8_t>{8},
        std::vector<std::int16_t>{9},
        std::vector<std::int32_t>{10},
        std::vector<std::int64_t>{11},
        std::vector<float>{12},
        std::vector<double>{13},
        std::string("14"),
        timespec{15, 0},
        std::vector<timespec>{timespec{16, 0}},
        orv::timestamp_t{timespec{17, 0}, 1, 0},
    };
    const std::string pv = orvtest::pvName(nullptr);
    for (const orvtest::Value& value : values) {
        // std::visit hands the lambda the concrete type, so the compiler picks the push overload
        // exactly as it would for a direct call. A value that was converted on the way would come
        // back with a different variant index.
        std::visit([&](const auto& typed) { port->push(nullptr, stamp, typed, orv::statusOk); }, value);
        EXPECT_EQ(binding->lastPublished(pv).value.index(), value.index());
    }
    // The 18 values of the loop plus the samples pushed before it make 19, all recorded under the
    // name used for a null PV.
    EXPECT_EQ(binding->publishCount(pv), 19u);
}

}  // namespace
