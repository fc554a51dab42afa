// Links of input PVs against the lifetime of the PVs they reach: a device
// destroyed while a hand-out of its source runs on another thread, or from
// inside that hand-out, is never reached afterwards; a value that keeps coming
// back to its PV through a driver is stopped with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/orvFactoryImpl.h"
#include "core/portImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/pvVariableInImpl.h"
#include "pvTestSupport.h"
#include "support/boundedWait.h"

namespace {

using orvtest::finishWithin;

using orvtest::at;

typedef orv::PVVariableInImpl<std::int32_t> Input;

// An output PV whose writes run a role chosen after construction, so that the
// roles can be handed out by address (a source's receivers are handed values
// in address order).
class RoleReceiver {
public:
    explicit RoleReceiver(const std::string& name)
        : pv(std::make_shared<orv::PVDelegateOutImpl<std::int32_t>>(
              name,
              [this](const timespec&, const std::int32_t& value) {
                  ++writes;
                  if (role) role(value);
              },
              orv::genericOutput)) {}

    std::atomic<int> writes{0};
    std::function<void(std::int32_t)> role;
    std::shared_ptr<orv::PVDelegateOutImpl<std::int32_t>> pv;
};

// Makes `count` receivers, sorted by the order in which a source reaches them.
std::vector<std::unique_ptr<RoleReceiver>> receiversInHandOutOrder(int count) {
    std::vector<std::unique_ptr<RoleReceiver>> receivers;
    for (int i = 0; i < count; ++i) receivers.push_back(std::make_unique<RoleReceiver>("R" + std::to_string(i)));
    std::sort(receivers.begin(), receivers.end(), [](const auto& a, const auto& b) {
        return static_cast<orv::PVBaseOutImpl*>(a->pv.get()) < static_cast<orv::PVBaseOutImpl*>(b->pv.get());
    });
    return receivers;
}

// Device "B": a port holding one receiver and one replica "Copy" of the
// source; the replica feeds a receiver of its own.
struct DeviceB {
    std::unique_ptr<RoleReceiver> out;
    std::shared_ptr<Input> copy = std::make_shared<Input>("Copy", orv::genericInput);
    std::unique_ptr<RoleReceiver> copyReceiver = std::make_unique<RoleReceiver>("CopyOut");
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("B", orv::genericNode);
};

class LinkLifetimeTest : public orvtest::PVTreeTest {
protected:
    void SetUp() override { binding->setLogValues(false); }

    // Builds the source "Dev-S", the receivers of Dev (in hand-out order) and
    // device B; B's receiver is placed by address among Dev's receivers at
    // position `victimAt`, so that the hand-out reaches it after `victimAt`
    // receivers of Dev.
    void build(int devReceivers, int victimAt) {
        source = add<Input>("S", orv::genericInput);
        auto receivers = receiversInHandOutOrder(devReceivers + 1);
        for (int i = 0; i <= devReceivers; ++i) {
            if (i == victimAt) {
                b.out = std::move(receivers[i]);
            } else {
                dev.push_back(std::move(receivers[i]));
                addChild(dev.back()->pv);
            }
        }
        b.root->addChild(b.out->pv);
        b.root->addChild(b.copy);
        b.root->addChild(b.copyReceiver->pv);
        initialize();
        b.root->initializeRootNode(nullptr, *binding);
        registry.subscribe("B-Copy", "B-CopyOut");
        for (auto& receiver : dev) registry.subscribe("Dev-S", receiver->pv.get());
        registry.subscribe("Dev-S", b.out->pv->getFullName());
        registry.replicate("Dev-S", "B-Copy");
    }

    // Deinitializes and frees device B; afterwards nothing of it may be used.
    void destroyB() {
        b.root->deinitializeRootNode();
        b.root.reset();
        b.copy.reset();
        b.out.reset();
        b.copyReceiver.reset();
    }

    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
    std::shared_ptr<Input> source;
    std::vector<std::unique_ptr<RoleReceiver>> dev;
    DeviceB b;
};

struct UnlinkCase {
    const char* name;
    std::function<void(orv::OrvFactoryImpl&, DeviceB&)> unlink;
};

class UnlinkThenDestroy : public LinkLifetimeTest, public ::testing::WithParamInterface<UnlinkCase> {};

// Thread P pushes into Dev-S; its first receiver is slow and keeps the hand-out
// running while the main thread unlinks B's PVs and another thread destroys B.
// The destruction must not return while the hand-out can still reach B.
TEST_P(UnlinkThenDestroy, NoHandOutReachesThePVsOfADestroyedDevice) {
    build(1, 1);  // Dev's slow receiver first, then B's receiver
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    dev[0]->role = [&](std::int32_t) {
        if (!first) return;
        first = false;
        entered.set_value();
        released.wait();
    };

    finishWithin(std::chrono::seconds(60), [&] {
        std::thread pusher([&] { source->push(at(1), 1, orv::statusOk); });
        entered.get_future().wait();
        GetParam().unlink(registry, b);
        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            destroyB();
            destroyed = true;
        });
        // Give a destruction that does not wait the time to free B first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.set_value();
        pusher.join();
        destroyer.join();
        EXPECT_TRUE(destroyed);
    });

    source->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(dev[0]->writes, 2);
}

// B's device is linked to Dev-S by a subscription and a replication; each case
// undoes both before B is destroyed, or leaves them to B's destruction.
INSTANTIATE_TEST_SUITE_P(
    ByNameAndByPointer, UnlinkThenDestroy,
    ::testing::Values(UnlinkCase{"ByName",
                                 [](orv::OrvFactoryImpl& r, DeviceB& b) {
                                     r.unsubscribe(b.out->pv->getFullName());
                                     r.stopReplicationTo("B-Copy");
                                 }},
                      UnlinkCase{"ByPointer",
                                 [](orv::OrvFactoryImpl& r, DeviceB& b) {
                                     r.unsubscribe(b.out->pv.get());
                                     r.stopReplicationTo(b.copy.get());
                                 }},
                      UnlinkCase{"NoUnlink", [](orv::OrvFactoryImpl&, DeviceB&) {}}),
    [](const ::testing::TestParamInfo<UnlinkCase>& info) { return std::string(info.param.name); });

struct InsideCase {
    const char* name;
    bool unlinkFirst;
};

class DestroyInsideHandOut : public LinkLifetimeTest, public ::testing::WithParamInterface<InsideCase> {};

// A receiver of Dev-S destroys device B from inside its write. B's receiver
// comes later in the hand-out and its replica after all receivers; both are
// skipped, and the receiver of Dev after B's still gets the value.
TEST_P(DestroyInsideHandOut, TheHandOutSkipsWhatWasDestroyedAndServesTheRest) {
    build(2, 1);  // Dev's destroyer, B's receiver, Dev's other receiver
    bool done = false;
    dev[0]->role = [&](std::int32_t) {
        if (done) return;
        done = true;
        if (GetParam().unlinkFirst) {
            registry.unsubscribe(b.out->pv->getFullName());
            registry.stopReplicationTo("B-Copy");
        }
        destroyB();
    };

    source->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(dev[0]->writes, 1);
    EXPECT_EQ(dev[1]->writes, 1);
    source->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(dev[1]->writes, 2);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutUnlinking, DestroyInsideHandOut,
                         ::testing::Values(InsideCase{"DestroyOnly", false}, InsideCase{"UnlinkThenDestroy", true}),
                         [](const ::testing::TestParamInfo<InsideCase>& info) {
                             return std::string(info.param.name);
                         });

// Pushers on several threads; links to short-lived devices are made and
// removed by name and by pointer and the devices are destroyed meanwhile. The
// receiver that stays linked gets every value; nothing reaches a freed PV.
TEST_F(LinkLifetimeTest, StableReceiversGetEveryValueWhileDevicesComeAndGo) {
    source = add<Input>("S", orv::genericInput);
    RoleReceiver stable("Stable");
    addChild(stable.pv);
    initialize();
    registry.subscribe("Dev-S", "Dev-Stable");

    constexpr int pushers = 3;
    constexpr int pushesEach = 2000;
    std::atomic<int> finished{0};
    finishWithin(std::chrono::seconds(120), [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < pushers; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < pushesEach; ++i) source->push(at(i), i, orv::statusOk);
                ++finished;
            });
        }
        threads.emplace_back([&] {
            for (int round = 0; finished < pushers; ++round) {
                DeviceB device;
                device.out = std::make_unique<RoleReceiver>("Out");
                const std::string name = "Churn" + std::to_string(round);
                device.root = std::make_shared<orv::PortImpl>(name, orv::genericNode);
                device.root->addChild(device.out->pv);
                device.root->addChild(device.copy);
                device.root->initializeRootNode(nullptr, *binding);
                registry.subscribe("Dev-S", name + "-Out");
                registry.replicate("Dev-S", device.copy.get());
                switch (round % 3) {
                    case 0: registry.unsubscribe(name + "-Out"); break;
                    case 1: registry.stopReplicationTo(device.copy.get()); break;
                    default: break;  // the links go with the device
                }
                device.root->deinitializeRootNode();
            }
        });
        for (auto& thread : threads) thread.join();
    });
    EXPECT_EQ(stable.writes, pushers * pushesEach);
}

// A setting whose write feeds a readback it is subscribed to (through the
// driver) sends every value round again: the loop is stopped with an error
// naming the PV, and the process lives.
struct LoopCase {
    const char* name;
    // Adds the PVs to the root and returns the call that starts the loop.
    std::function<std::function<void()>(orv::PortImpl&)> build;
    std::vector<std::pair<std::string, std::string>> subscriptions;  // input, output
};

class FeedbackLoop : public orvtest::PVTreeTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(FeedbackLoop, IsStoppedWithAnErrorNamingThePV) {
    std::function<void()> start = GetParam().build(*root);
    initialize();
    for (const auto& link : GetParam().subscriptions)
        orv::OrvFactoryImpl::getInstance().subscribe(link.first, link.second);
    try {
        start();
        FAIL() << "the loop was not stopped";
    } catch (const orv::OrvError& error) {
        EXPECT_NE(std::string(error.what()).find(" Dev-Readback"), std::string::npos) << error.what();
        EXPECT_EQ(error.status, orv::statusError);
    }
}

// A setting whose driver write is `feed`.
std::shared_ptr<orv::PVDelegateOutImpl<std::int32_t>> setting(const std::string& name,
                                                             std::function<void(const timespec&, std::int32_t)> feed) {
    return std::make_shared<orv::PVDelegateOutImpl<std::int32_t>>(
        name, [feed](const timespec& timestamp, const std::int32_t& value) { feed(timestamp, value); },
        orv::genericOutput);
}

Input* addReadback(orv::PortImpl& root, const std::string& name) {
    auto readback = std::make_shared<Input>(name, orv::genericInput);
    root.addChild(readback);
    return readback.get();
}

INSTANTIATE_TEST_SUITE_P(
    ThroughDrivers, FeedbackLoop,
    ::testing::Values(
        LoopCase{"SettingSubscribedToItsOwnReadback",
                 [](orv::PortImpl& root) -> std::function<void()> {
                     Input* readback = addReadback(root, "ReadbackA");
                     root.addChild(setting("SetA", [readback](const timespec& t, std::int32_t v) {
                         readback->push(t, v, orv::statusOk);
                     }));
                     return [readback] { readback->push(at(1), 1, orv::statusOk); };
                 },
                 {{"Dev-ReadbackA", "Dev-SetA"}}},
        LoopCase{"TwoChannelsSubscribedToEachOthersReadback",
                 [](orv::PortImpl& root) -> std::function<void()> {
                     Input* a = addReadback(root, "ReadbackA");
                     Input* b = addReadback(root, "ReadbackB");
                     root.addChild(setting("SetA", [a](const timespec& t, std::int32_t v) { a->push(t, v, orv::statusOk); }));
                     root.addChild(setting("SetB", [b](const timespec& t, std::int32_t v) { b->push(t, v, orv::statusOk); }));
                     return [a] { a->push(at(1), 1, orv::statusOk); };
                 },
                 {{"Dev-ReadbackB", "Dev-SetA"}, {"Dev-ReadbackA", "Dev-SetB"}}},
        LoopCase{"StoredReadbackSetFromItsSetting",
                 [](orv::PortImpl& root) -> std::function<void()> {
                     Input* readback = addReadback(root, "ReadbackA");
                     root.addChild(setting(
                         "SetA", [readback](const timespec& t, std::int32_t v) { readback->setValue(t, v); }));
                     return [readback] { readback->setValue(at(1), 1); };
                 },
                 {{"Dev-ReadbackA", "Dev-SetA"}}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// A receiver that pushes into its source once more is legitimate nesting:
// every receiver gets both values.
TEST_F(LinkLifetimeTest, AReceiverMayPushIntoItsSourceAgain) {
    source = add<Input>("S", orv::genericInput);
    RoleReceiver echo("Echo");
    RoleReceiver plain("Plain");
    addChild(echo.pv);
    addChild(plain.pv);
    initialize();
    registry.subscribe("Dev-S", "Dev-Echo");
    registry.subscribe("Dev-S", "Dev-Plain");
    echo.role = [&](std::int32_t value) {
        if (value == 1) source->push(at(2), 2, orv::statusOk);
    };
    source->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(echo.writes, 2);
    EXPECT_EQ(plain.writes, 2);
}

}  // namespace
