// Destroying a device against the calls running in its callbacks: the driver
// is deallocated only after calls on other threads have returned, a call that
// begins once the device is being destroyed is refused, and a call on the
// destroying thread itself is not waited for. Waits are bounded, so a hang
// fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/orvFactoryImpl.h"
#include "core/portImpl.h"
#include "definitions/timingImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/pvActionImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "statemachine/stateMachineImpl.h"
#include "support/boundedWait.h"
#include "support/recordingBinding.h"

namespace {

const std::chrono::seconds patience(20);

// A latch a callback waits on until the test opens it.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // False when the latch stayed shut for the test's patience.
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, patience, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class Events {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> all() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    // Waits until the event has happened; false when it did not within the
    // test's patience.
    bool waitFor(const std::string& event) const {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < giveUp) {
            for (const std::string& happened : all()) {
                if (happened == event) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

typedef orv::PVDelegateOutImpl<std::int32_t> writerPV_t;

// A device of the driver "calls": a root port with the PV "Hold", whose writer
// waits for the test's latch, and "Leave", whose writer destroys its own
// device.
struct CallsDevice {
    std::shared_ptr<orv::PortImpl> root;
    std::shared_ptr<writerPV_t> hold;
    std::shared_ptr<writerPV_t> leave;
};

class DeviceCalls : public ::testing::Test {
protected:
    void SetUp() override {
        orv::Factory::registerDriver(
            "calls",
            [this](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>&) {
                return allocate(factory, name);
            },
            [this](void* device) {
                m_events.add("deallocate");
                delete static_cast<CallsDevice*>(device);
            });
    }

    void TearDown() override { m_binding->preDelete(); }

    void* allocate(orv::Factory& factory, const std::string& name) {
        auto* device = new CallsDevice;
        device->root = std::make_shared<orv::PortImpl>(name, orv::genericNode);
        device->hold = std::make_shared<writerPV_t>(
            "Hold",
            [this](const timespec&, const std::int32_t&) {
                m_events.add("hold begins");
                m_holding.open();
                if (!m_release.wait()) m_events.add("hold was never released");
                m_events.add("hold ends");
            },
            orv::genericOutput);
        device->leave = std::make_shared<writerPV_t>(
            "Leave",
            [this, factory, name](const timespec&, const std::int32_t&) {
                orv::Factory(factory).destroyDevice(name);
                m_events.add("left");
            },
            orv::genericOutput);
        device->root->addChild(device->hold);
        device->root->addChild(device->leave);
        device->root->initializeRootNode(device, *m_binding);
        return device;
    }

    CallsDevice& create(const std::string& name) {
        return *static_cast<CallsDevice*>(m_binding->createDevice("calls", name, {}));
    }

    std::shared_ptr<orvtest::RecordingBinding> m_binding = std::make_shared<orvtest::RecordingBinding>("lab");
    Events m_events;
    Latch m_holding;
    Latch m_release;
};

TEST_F(DeviceCalls, DestroyWaitsForACallOnAnotherThreadThenRefusesNewCalls) {
    CallsDevice& device = create("A");
    std::shared_ptr<writerPV_t> hold = device.hold;

    auto writing = std::async(std::launch::async, [&] { hold->write(timespec{1, 0}, 1); });
    ASSERT_TRUE(m_holding.wait());
    auto destroying = std::async(std::launch::async, [&] { m_binding->destroyDevice("A"); });
    // The destroy deinitializes the tree, then waits for the writer.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (m_binding->count("withdrawPV") < 2 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_binding->count("withdrawPV"), 2u);
    EXPECT_EQ(destroying.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    // The tree is closed: a call that begins now does not reach the driver.
    try {
        hold->write(timespec{2, 0}, 2);
        ADD_FAILURE() << "a write reached a device being destroyed";
    } catch (const orv::OrvError& error) {
        EXPECT_STREQ(error.what(), "The object A-Hold belongs to a device that has been destroyed");
        EXPECT_EQ(error.status, orv::statusError);
    }

    m_release.open();
    ASSERT_EQ(destroying.wait_for(patience), std::future_status::ready);
    destroying.get();
    writing.get();
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"hold begins", "hold ends", "deallocate"}));
}

TEST_F(DeviceCalls, DestroyFromInsideTheDevicesOwnCallDeallocatesOnceItReturns) {
    CallsDevice& device = create("A");
    std::shared_ptr<writerPV_t> leave = device.leave;

    auto writing = std::async(std::launch::async, [&] { leave->write(timespec{1, 0}, 1); });
    ASSERT_EQ(writing.wait_for(patience), std::future_status::ready);
    writing.get();
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"left", "deallocate"}));
}

TEST_F(DeviceCalls, NameStaysTakenUntilTheDriverHasDeallocated) {
    // The deallocation of the first "A" waits for the test's latch.
    Latch deallocating;
    orv::Factory::registerDriver(
        "slow",
        [this](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>&) {
            return allocate(factory, name);
        },
        [this, &deallocating](void* device) {
            deallocating.open();
            if (!m_release.wait()) m_events.add("deallocation was never released");
            m_events.add("deallocate");
            delete static_cast<CallsDevice*>(device);
        });
    m_binding->createDevice("slow", "A", {});
    auto destroying = std::async(std::launch::async, [&] { m_binding->destroyDevice("A"); });
    ASSERT_TRUE(deallocating.wait());

    try {
        m_binding->createDevice("calls", "A", {});
        ADD_FAILURE() << "a device was created under the name of one still being deallocated";
    } catch (const orv::DeviceAlreadyCreated& error) {
        EXPECT_STREQ(error.what(),
                     "A device named A for the control system lab is still being destroyed: it can be created "
                     "again once its driver has deallocated it");
    }
    EXPECT_THROW(m_binding->destroyDevice("A"), orv::DeviceNotAllocated);

    m_release.open();
    ASSERT_EQ(destroying.wait_for(patience), std::future_status::ready);
    destroying.get();
    EXPECT_NO_THROW(create("A"));
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"deallocate"}));
}

// A device of the driver "inside": every kind of call into it can destroy it
// from inside, when the test arms that kind. The callback then tries to
// create a device of the same name and records whether the name was still
// taken ("name kept"), and "left" once its destroy has returned.
struct InsideDevice {
    std::shared_ptr<orv::PortImpl> root;
    writerPV_t* write = nullptr;
    writerPV_t* read = nullptr;
    orv::PVDelegateInImpl<std::int32_t>* input = nullptr;
    orv::PVActionImpl* action = nullptr;
    orv::PVVariableInImpl<std::int32_t>* source = nullptr;
    orv::StateMachineImpl* syncMachine = nullptr;
    writerPV_t* syncSetState = nullptr;
    orv::StateMachineImpl* asyncMachine = nullptr;
    // Subscribed to the asynchronous machine's "setState": a push of it asks
    // for the change inside a hand-out.
    orv::PVVariableInImpl<std::int32_t>* kick = nullptr;
};

class DestroyFromInside : public ::testing::Test {
protected:
    void SetUp() override {
        orv::Factory::registerDriver(
            "inside",
            [this](orv::Factory&, const std::string& name, const std::map<std::string, std::string>&) {
                return allocate(name);
            },
            [this](void* device) {
                m_events.add("deallocate");
                delete static_cast<InsideDevice*>(device);
            });
        // Another tree whose PV "E-Y" the device replicates.
        m_other = std::make_shared<orv::PortImpl>("E", orv::genericNode);
        m_otherY = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Y", orv::genericInput);
        m_other->addChild(m_otherY);
        m_other->initializeRootNode(nullptr, *m_binding);
    }

    void TearDown() override {
        m_binding->preDelete();
        m_other->deinitializeRootNode();
    }

    // True when the call was armed and has destroyed the device.
    bool trip(const std::string& kind) {
        if (m_armed != kind) return false;
        m_armed.clear();
        m_binding->destroyDevice("D");
        try {
            m_binding->createDevice("inside", "D", {});
            m_events.add("name free");
        } catch (const orv::DeviceAlreadyCreated&) {
            m_events.add("name kept");
        }
        m_events.add("left");
        return true;
    }

    template <typename PV>
    PV* add(const std::shared_ptr<orv::NodeImpl>& node, std::shared_ptr<PV> pv) {
        node->addChild(pv);
        return pv.get();
    }

    void* allocate(const std::string& name) {
        auto* device = new InsideDevice;
        auto& root = device->root;
        root = std::make_shared<orv::PortImpl>(name, orv::genericNode);
        auto writer = [this](const std::string& kind) {
            return [this, kind](const timespec&, const std::int32_t&) { trip(kind); };
        };
        device->write = add(root, std::make_shared<writerPV_t>("Write", writer("write"), orv::genericOutput));
        device->read = add(root, std::make_shared<writerPV_t>(
                                     "Read", writer("none"),
                                     [this](timespec*, std::int32_t*) { trip("read"); }, orv::genericOutput));
        device->input = add(root, std::make_shared<orv::PVDelegateInImpl<std::int32_t>>(
                                      "Input", [this](timespec*, std::int32_t*) { trip("input read"); },
                                      orv::genericInput));
        device->action = add(root, std::make_shared<orv::PVActionImpl>("Act", writer("action"), orv::genericOutput));
        root->defineCommand("kill", "", 0, [this](const std::vector<std::string>&) {
            trip("command");
            return std::vector<std::string>();
        });
        device->source = add(root, std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Source", orv::genericInput));
        add(root, std::make_shared<writerPV_t>("Sink", writer("receiver"), orv::genericOutput));
        add(root, std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Mirror", orv::genericInput));
        add(root, std::make_shared<writerPV_t>("MirrorSink", writer("replica"), orv::genericOutput));

        auto allow = [this](orv::state_t, orv::state_t, orv::state_t) {
            trip("predicate");
            return true;
        };
        auto sync = std::make_shared<orv::NodeImpl>("Sync", orv::genericNode);
        device->syncMachine = add(sync, std::make_shared<orv::StateMachineImpl>(
                                            false,
                                            [this] {
                                                trip("transition");
                                                if (trip("failing transition")) throw std::runtime_error("failed");
                                            },
                                            [] {}, [] {}, [] {}, [] {}, allow,
                                            orv::OFF));
        device->syncSetState = static_cast<writerPV_t*>(device->syncMachine->getChildren().at("setState").get());
        root->addChild(sync);
        auto async = std::make_shared<orv::NodeImpl>("Async", orv::genericNode);
        device->asyncMachine = add(async, std::make_shared<orv::StateMachineImpl>(
                                              true,
                                              [this] {
                                                  trip("transition thread");
                                                  if (trip("failing transition thread"))
                                                      throw std::runtime_error("failed");
                                              },
                                              [] {}, [] {}, [] {},
                                              [] {}, [](orv::state_t, orv::state_t, orv::state_t) { return true; },
                                              orv::OFF));
        root->addChild(async);
        device->kick = add(root, std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Kick", orv::genericInput));
        add(root, std::make_shared<writerPV_t>("StateSink", writer("state receiver"), orv::genericOutput));

        root->initializeRootNode(device, *m_binding);
        orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
        registry.subscribe(name + "-Source", name + "-Sink");
        registry.replicate("E-Y", name + "-Mirror");
        registry.subscribe(name + "-Mirror", name + "-MirrorSink");
        const auto& machinePVs = device->asyncMachine->getChildren();
        registry.subscribe(name + "-Kick", machinePVs.at("setState")->getFullName());
        registry.subscribe(machinePVs.at("getState")->getFullName(), name + "-StateSink");
        return device;
    }

    // Waits until the device has been deallocated; false when it never was.
    bool deallocated() { return m_events.waitFor("deallocate"); }

    std::shared_ptr<orvtest::RecordingBinding> m_binding = std::make_shared<orvtest::RecordingBinding>("lab");
    std::shared_ptr<orv::PortImpl> m_other;
    std::shared_ptr<orv::PVVariableInImpl<std::int32_t>> m_otherY;
    Events m_events;
    std::string m_armed;
};

// The call is started through plain pointers, as a binding or a link reaches
// the device: nothing but the device's own tables keeps its objects alive, so
// the address sanitizer sees any touch of them after the deallocation.
TEST_F(DestroyFromInside, EachKindOfCallIsLeftBeforeTheDeviceIsDeallocated) {
    const timespec now{1, 0};
    const struct {
        const char* kind;
        std::function<void(InsideDevice&)> call;
    } cases[] = {
        {"write", [&](InsideDevice& d) { d.write->write(now, 1); }},
        {"read", [](InsideDevice& d) { timespec t{}; std::int32_t v = 0; d.read->read(&t, &v); }},
        {"input read", [](InsideDevice& d) { timespec t{}; std::int32_t v = 0; d.input->read(&t, &v); }},
        {"action", [&](InsideDevice& d) { d.action->write(now, 1); }},
        {"command", [&](InsideDevice&) { m_binding->runCommand("D", "kill"); }},
        // The hand-out of the device's own PV is still walking when its
        // receiver has destroyed the device.
        {"receiver", [&](InsideDevice& d) { d.source->push(now, 1, orv::statusOk); }},
        {"receiver", [&](InsideDevice& d) { d.source->setValue(now, 1); }},
        // Pushed by another device's PV through the device's replica.
        {"replica", [&](InsideDevice&) { m_otherY->push(now, 1, orv::statusOk); }},
        {"transition", [&](InsideDevice& d) { d.syncSetState->write(now, orv::ON); }},
        {"transition", [](InsideDevice& d) { d.syncMachine->setState(orv::ON); }},
        {"predicate", [](InsideDevice& d) { d.syncMachine->setState(orv::ON); }},
        {"transition thread", [](InsideDevice& d) { d.asyncMachine->setState(orv::ON); }},
        // The callback throws after its destroy: the failure is still
        // settled and logged before the device goes.
        {"failing transition", [](InsideDevice& d) { d.syncMachine->setState(orv::ON); }},
        {"failing transition thread", [](InsideDevice& d) { d.asyncMachine->setState(orv::ON); }},
        // Asked inside a hand-out, the asynchronous machine leaves its first
        // state to its thread, whose push reaches a receiver that destroys
        // the device before the callback has run.
        {"state receiver", [&](InsideDevice& d) { d.kick->push(now, std::int32_t(orv::ON), orv::statusOk); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.kind);
        m_events.clear();
        // A device released on its transition thread frees its name just
        // after its deallocation has returned.
        InsideDevice* device = nullptr;
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (device == nullptr) {
            try {
                device = static_cast<InsideDevice*>(m_binding->createDevice("inside", "D", {}));
            } catch (const orv::DeviceAlreadyCreated&) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        m_armed = entry.kind;
        orvtest::finishWithin(patience, [&] { entry.call(*device); });
        ASSERT_TRUE(deallocated());
        EXPECT_EQ(m_events.all(), (std::vector<std::string>{"name kept", "left", "deallocate"}));
        // The name is free again once the deallocation has returned.
        EXPECT_THROW(m_binding->destroyDevice("D"), orv::DeviceNotAllocated);
    }
}

// A device of the driver "below": a timing node, a readback that the
// driver's own thread pushes, an asynchronous machine, and the PVs "Kill"
// (int32) and "KillAt" (a time) whose writers destroy the device and then,
// when the test asks, request a state of the machine. "Hold" waits in its
// writer for the test's latch, "Set" pushes its value into the readback, as a
// setting that pushes its readback does, and "Ask" asks the asynchronous
// machine for OFF. Its destructor stops and joins its thread, as a driver's
// should.
struct BelowDevice {
    explicit BelowDevice(Events& log) : events(log) {}
    ~BelowDevice() {
        stop = true;
        try {
            if (worker.joinable()) worker.join();
        } catch (const std::system_error& error) {
            events.add(std::string("join failed: ") + error.what());
            worker.detach();
        }
        events.add("deallocate");
    }
    Events& events;
    std::shared_ptr<orv::PortImpl> root;
    std::shared_ptr<orv::TimingImpl> timing;
    std::shared_ptr<orv::PVVariableInImpl<std::int32_t>> readback;
    std::shared_ptr<orv::StateMachineImpl> machine;
    std::shared_ptr<orv::StateMachineImpl> sync;
    std::atomic<bool> stop{false};
    std::thread worker;
};

class DestroyBelowTheDriver : public ::testing::Test {
protected:
    void SetUp() override {
        orv::Factory::registerDriver(
            "below",
            [this](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>&) {
                return allocate(factory, name);
            },
            [](void* device) { delete static_cast<BelowDevice*>(device); });
    }
    void TearDown() override { m_binding->preDelete(); }

    void* allocate(orv::Factory& factory, const std::string& name) {
        auto* device = new BelowDevice(m_events);
        device->root = std::make_shared<orv::PortImpl>(name, orv::genericNode);
        auto nothing = [] {};
        device->timing = std::make_shared<orv::TimingImpl>(
            "Timing", nothing, nothing, nothing, nothing, nothing,
            [](orv::state_t, orv::state_t, orv::state_t) { return true; },
            [](timespec*, timespec* time) { *time = timespec{5, 0}; }, 0);
        device->root->addChild(device->timing);
        device->readback = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Readback", orv::genericInput);
        device->root->addChild(device->readback);
        auto machineNode = std::make_shared<orv::NodeImpl>("Async", orv::genericNode);
        device->machine = std::make_shared<orv::StateMachineImpl>(
            true,
            [this] {
                m_events.add("transition ran");
                if (m_inTransition) std::exchange(m_inTransition, nullptr)();
            },
            nothing, nothing, nothing, nothing,
            [](orv::state_t, orv::state_t, orv::state_t) { return true; }, orv::OFF);
        machineNode->addChild(device->machine);
        device->root->addChild(machineNode);
        auto syncNode = std::make_shared<orv::NodeImpl>("Sync", orv::genericNode);
        device->sync = std::make_shared<orv::StateMachineImpl>(
            false, nothing, nothing, nothing, nothing, nothing,
            [this](orv::state_t, orv::state_t, orv::state_t) {
                if (m_inPredicate) std::exchange(m_inPredicate, nullptr)();
                return true;
            },
            orv::OFF);
        syncNode->addChild(device->sync);
        device->root->addChild(syncNode);
        orv::StateMachineImpl* machine = device->machine.get();
        auto destroyer = [this, factory, name, machine] {
            if (m_beforeKill) std::exchange(m_beforeKill, nullptr)();
            orv::Factory(factory).destroyDevice(name);
            m_events.add("destroyed");
            if (!m_askAfterDestroy) return;
            try {
                machine->setState(orv::ON);
                m_events.add("state asked");
            } catch (const orv::OrvError& error) {
                m_events.add(std::string("refused: ") + error.what());
            }
        };
        device->root->addChild(std::make_shared<writerPV_t>(
            "Kill",
            [this, destroyer](const timespec&, const std::int32_t& value) {
                if (m_killOnlyAt >= 0 && value != m_killOnlyAt) return;
                destroyer();
            },
            orv::genericOutput));
        device->root->addChild(std::make_shared<orv::PVDelegateOutImpl<timespec>>(
            "KillAt", [destroyer](const timespec&, const timespec&) { destroyer(); }, orv::genericOutput));
        device->root->addChild(std::make_shared<writerPV_t>(
            "Hold",
            [this](const timespec&, const std::int32_t&) {
                m_holding.open();
                if (!m_release.wait()) m_events.add("hold was never released");
                m_events.add("hold ends");
            },
            orv::genericOutput));
        orv::PVVariableInImpl<std::int32_t>* readback = device->readback.get();
        device->root->addChild(std::make_shared<writerPV_t>(
            "Set",
            [readback](const timespec& time, const std::int32_t& value) {
                readback->push(time, value, orv::statusOk);
            },
            orv::genericOutput));
        device->root->addChild(std::make_shared<writerPV_t>(
            "Ask",
            [this, machine](const timespec&, const std::int32_t&) {
                try {
                    machine->setState(orv::OFF);
                } catch (const orv::OrvError&) {
                    // Refused once the device is gone: either way the call ends.
                }
                m_events.add("asked");
            },
            orv::genericOutput));
        device->root->initializeRootNode(device, *m_binding);
        return device;
    }

    // A device released on a thread of the library's frees its name just
    // after its deallocation has returned.
    BelowDevice& create(const std::string& name = "D") {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        for (;;) {
            try {
                return *static_cast<BelowDevice*>(m_binding->createDevice("below", name, {}));
            } catch (const orv::DeviceAlreadyCreated&) {
                if (std::chrono::steady_clock::now() > giveUp) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // Waits until the device has been deallocated; false when it never was.
    bool deallocated() { return m_events.waitFor("deallocate"); }

    // Starts the driver's own thread of the device: it runs `body`, then
    // waits until the device's destructor stops it. Started once its handle
    // is stored, which the deallocation reads.
    void startDriverThread(BelowDevice& device, std::function<void(BelowDevice&)> body) {
        BelowDevice* pointer = &device;
        auto go = std::make_shared<Latch>();
        device.worker = std::thread([pointer, go, body] {
            go->wait();
            body(*pointer);
            while (!pointer->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        go->open();
    }

    // The asynchronous machine's transition runs `destroy`, which destroys the
    // device, and stays until preDelete has been called.
    void preDeleteWhileTheTransitionRuns(BelowDevice& device, std::function<void()> destroy) {
        Latch destroyed;
        Latch letGo;
        m_inTransition = [&] {
            destroy();
            destroyed.open();
            if (!letGo.wait()) m_events.add("never let go");
        };
        device.machine->setState(orv::ON);
        ASSERT_TRUE(destroyed.wait());
        preDeleteBeforeOpening(letGo);
    }

    // The next Kill opens the latch and pauses before it destroys the device,
    // long enough for a client's call to begin waiting for the Kill's thread.
    void pauseInKill(Latch& reached) {
        m_beforeKill = [&reached] {
            reached.open();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
    }

    // The binding's preDelete, called while what the device waits for is
    // still shut; the latch is opened a little later.
    void preDeleteBeforeOpening(Latch& latch) {
        std::thread opener([&latch] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            latch.open();
        });
        orvtest::finishWithin(patience, [this] { m_binding->preDelete(); });
        m_events.add("preDelete returned");
        opener.join();
    }

    std::shared_ptr<orvtest::RecordingBinding> m_binding = std::make_shared<orvtest::RecordingBinding>("lab");
    Events m_events;
    bool m_askAfterDestroy = false;
    std::function<void()> m_inPredicate;
    std::function<void()> m_inTransition;
    // Runs once in the next Kill, before it destroys the device.
    std::function<void()> m_beforeKill;
    // When set, Kill destroys only on this value.
    std::atomic<int> m_killOnlyAt{-1};
    Latch m_holding;
    Latch m_release;
};

// The driver's own call of a node type's setter: the push inside it reaches a
// receiver that destroys the device. The setter goes on with its second step
// (the stored value's push, the human-readable time) on PVs that must still be
// there; the device is released only after the setter has returned.
TEST_F(DestroyBelowTheDriver, ANodeTypeSetterFinishesBeforeTheDeviceIsReleased) {
    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
    const struct {
        const char* name;
        const char* source;
        const char* killer;
        std::function<void(BelowDevice&)> set;
    } setters[] = {
        {"setSyncStatus", "D-Timing-SyncStatus", "D-Kill", [](BelowDevice& d) { d.timing->setSyncStatus({1, 0}, 2); }},
        {"setTime", "D-Timing-Time", "D-KillAt", [](BelowDevice& d) { d.timing->setTime({1, 0}, {7, 0}); }},
    };
    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.name);
        m_events.clear();
        BelowDevice& device = create();
        registry.subscribe(setter.source, setter.killer);
        orvtest::finishWithin(patience, [&] { setter.set(device); });
        ASSERT_TRUE(deallocated());
        EXPECT_EQ(m_events.all(), (std::vector<std::string>{"destroyed", "deallocate"}));
    }
}

// The driver's thread pushes a readback that a client subscribed to a setting
// whose writer destroys the device. deallocateDevice joins that very thread:
// it runs on a thread of the library's once the push has returned, and the
// join succeeds.
TEST_F(DestroyBelowTheDriver, TheReleaseBelowTheDriversOwnThreadRunsOnAThreadOfTheLibrary) {
    BelowDevice& device = create();
    orv::OrvFactoryImpl::getInstance().subscribe("D-Readback", "D-Kill");
    std::promise<void> pushed;
    // The destroy returns inside the push; the device stays until the
    // driver's own destructor has stopped this thread.
    startDriverThread(device, [&pushed](BelowDevice& own) {
        own.readback->push({1, 0}, 1, orv::statusOk);
        pushed.set_value();
    });
    pushed.get_future().wait();
    ASSERT_TRUE(deallocated());
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"destroyed", "deallocate"}));
}

// After its device was destroyed from inside a call, an asynchronous machine
// of it refuses a request: a transition thread started now would run on the
// deallocated device.
TEST_F(DestroyBelowTheDriver, AMachineOfADestroyedDeviceStartsNoTransition) {
    BelowDevice& device = create();
    const std::shared_ptr<writerPV_t> kill = std::static_pointer_cast<writerPV_t>(device.root->getChildren().at("Kill"));
    m_askAfterDestroy = true;
    orvtest::finishWithin(patience, [&] { kill->write({1, 0}, 1); });
    ASSERT_TRUE(deallocated());
    EXPECT_EQ(m_events.all(),
              (std::vector<std::string>{"destroyed",
                                        "refused: The object D-Async-StateMachine belongs to a device that has been "
                                        "destroyed",
                                        "deallocate"}));
}

// A destroy asked inside an allow-change predicate waits for the outermost
// call, but takes the device at once: a second destroy and a create of the
// name are refused at once, as outside a predicate, and the device destroyed
// later is the one that was asked for.
TEST_F(DestroyBelowTheDriver, ADestroyInsideAPredicateTakesTheDeviceAtOnce) {
    BelowDevice& a = create("A");
    create("B");
    std::vector<std::string> seen;
    m_inPredicate = [&] {
        m_binding->destroyDevice("B");
        try {
            m_binding->destroyDevice("B");
            seen.push_back("destroyed twice");
        } catch (const orv::DeviceNotAllocated& error) {
            seen.push_back(error.what());
        }
        try {
            m_binding->createDevice("below", "B", {});
            seen.push_back("created again");
        } catch (const orv::DeviceAlreadyCreated& error) {
            seen.push_back(error.what());
        }
    };
    orvtest::finishWithin(patience, [&] { a.sync->setState(orv::ON); });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "The device B was never allocated or has already been destroyed",
                        "A device named B for the control system lab is still being destroyed: it can be created "
                        "again once its driver has deallocated it"}));
    ASSERT_TRUE(deallocated());
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"deallocate"}));
    EXPECT_NO_THROW(create("B"));
}

// An asynchronous transition destroys its device and is still running when
// the binding releases everything at exit: the device is deallocated, once,
// before preDelete returns.
TEST_F(DestroyBelowTheDriver, ExitWaitsForTheReleaseOfADeviceDestroyedByARunningTransition) {
    BelowDevice& device = create();
    preDeleteWhileTheTransitionRuns(device, [this] { m_binding->destroyDevice("D"); });
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"transition ran", "deallocate", "preDelete returned"}));
}

// The driver's own thread asks its synchronous machine for a state, and the
// allow-change predicate destroys the device. The destroy is carried out once
// setState has returned, on a thread of the library's: deallocateDevice joins
// the driver's thread.
TEST_F(DestroyBelowTheDriver, APredicatesDestroyBelowTheDriversOwnSetStateIsReleasedOnALibraryThread) {
    BelowDevice& device = create();
    m_inPredicate = [this] { m_binding->destroyDevice("D"); };
    std::promise<void> asked;
    startDriverThread(device, [&asked](BelowDevice& own) {
        own.sync->setState(orv::ON);
        asked.set_value();
    });
    asked.get_future().wait();
    ASSERT_TRUE(deallocated());
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"deallocate"}));
}

// preDelete waits for every destroy under way: one asked in a predicate below
// a transition that is still running, and one whose device a client's call
// still holds while the driver's thread destroyed it through a push.
TEST_F(DestroyBelowTheDriver, ExitWaitsForEveryDestroyUnderWay) {
    SCOPED_TRACE("a predicate's destroy below a running transition");
    {
        BelowDevice& device = create();
        orv::StateMachineImpl* sync = device.sync.get();
        m_inPredicate = [this] { m_binding->destroyDevice("D"); };
        preDeleteWhileTheTransitionRuns(device, [sync] { sync->setState(orv::ON); });
        EXPECT_EQ(m_events.all(), (std::vector<std::string>{"transition ran", "deallocate", "preDelete returned"}));
    }
    m_events.clear();
    SCOPED_TRACE("a destroy below the driver's push, waiting for a client's call");
    {
        BelowDevice& device = create();
        orv::OrvFactoryImpl::getInstance().subscribe("D-Readback", "D-Kill");
        const std::shared_ptr<writerPV_t> hold =
            std::static_pointer_cast<writerPV_t>(device.root->getChildren().at("Hold"));
        std::thread client([hold] { hold->write({1, 0}, 1); });
        ASSERT_TRUE(m_holding.wait());
        startDriverThread(device, [](BelowDevice& own) { own.readback->push({1, 0}, 1, orv::statusOk); });
        ASSERT_TRUE(m_events.waitFor("destroyed"));
        preDeleteBeforeOpening(m_release);
        client.join();
        EXPECT_EQ(m_events.all(),
                  (std::vector<std::string>{"destroyed", "hold ends", "deallocate", "preDelete returned"}));
    }
}

// The same for a destroy from another thread, outside any call of the
// device: counted from the moment it takes the device out of the table.
TEST_F(DestroyBelowTheDriver, ExitWaitsForADestroyFromAnotherThread) {
    BelowDevice& device = create();
    const std::shared_ptr<writerPV_t> hold = std::static_pointer_cast<writerPV_t>(device.root->getChildren().at("Hold"));
    std::thread client([hold] { hold->write({1, 0}, 1); });
    ASSERT_TRUE(m_holding.wait());
    std::thread destroyer([this] { m_binding->destroyDevice("D"); });
    // Out of the table once its name is being destroyed.
    for (bool taken = false; !taken;) {
        try {
            m_binding->createDevice("below", "D", {});
        } catch (const orv::DeviceAlreadyCreated& error) {
            taken = std::string(error.what()).find("still being destroyed") != std::string::npos;
        }
    }
    preDeleteBeforeOpening(m_release);
    destroyer.join();
    client.join();
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"hold ends", "deallocate", "preDelete returned"}));
}

// A destroy from another thread keeps its binding alive while it waits for a
// client's call, though the last other owner lets the binding go meanwhile.
TEST_F(DestroyBelowTheDriver, ADestroyKeepsItsBindingAliveUntilItHasEnded) {
    BelowDevice& device = create();
    const std::shared_ptr<writerPV_t> hold = std::static_pointer_cast<writerPV_t>(device.root->getChildren().at("Hold"));
    std::thread client([hold] { hold->write({1, 0}, 1); });
    ASSERT_TRUE(m_holding.wait());
    orv::FactoryBaseImpl* binding = m_binding.get();
    std::thread destroyer([binding] { binding->destroyDevice("D"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::weak_ptr<orvtest::RecordingBinding> watched = m_binding;
    m_binding.reset();
    m_release.open();
    orvtest::finishWithin(patience, [&] {
        destroyer.join();
        client.join();
    });
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"hold ends", "deallocate"}));
    m_binding = std::make_shared<orvtest::RecordingBinding>("lab");
}

// A destroy inside a hand-out and a client's call that waits for that very
// hand-out: the destroy leaves its wait for the client's call to the time
// after the hand-out, so neither waits for the other.
TEST_F(DestroyBelowTheDriver, ADestroyInsideAHandOutDoesNotWaitForACallWaitingForIt) {
    SCOPED_TRACE("a client's state request waiting for the transition thread's push of getState");
    {
        BelowDevice& device = create();
        orv::OrvFactoryImpl::getInstance().subscribe("D-Async-StateMachine-getState", "D-Kill");
        m_killOnlyAt = orv::ON;
        Latch watching;
        pauseInKill(watching);
        const std::shared_ptr<writerPV_t> ask =
            std::static_pointer_cast<writerPV_t>(device.root->getChildren().at("Ask"));
        orvtest::finishWithin(patience, [&] {
            device.machine->setState(orv::ON);
            ASSERT_TRUE(watching.wait());
            try {
                ask->write({1, 0}, 1);
            } catch (const orv::OrvError&) {
                m_events.add("asked");  // came after the close
            }
            ASSERT_TRUE(deallocated());
        });
        EXPECT_EQ(m_events.all(), (std::vector<std::string>{"transition ran", "destroyed", "asked", "deallocate"}));
    }
    m_events.clear();
    m_killOnlyAt = -1;
    SCOPED_TRACE("a client's write pushing the readback that the driver's thread is handing out");
    {
        BelowDevice& device = create();
        orv::OrvFactoryImpl::getInstance().subscribe("D-Readback", "D-Kill");
        Latch killing;
        pauseInKill(killing);
        const std::shared_ptr<writerPV_t> set =
            std::static_pointer_cast<writerPV_t>(device.root->getChildren().at("Set"));
        orvtest::finishWithin(patience, [&] {
            startDriverThread(device, [](BelowDevice& own) { own.readback->push({1, 0}, 1, orv::statusOk); });
            ASSERT_TRUE(killing.wait());
            set->write({2, 0}, 2);
            ASSERT_TRUE(deallocated());
        });
        EXPECT_EQ(m_events.all(), (std::vector<std::string>{"destroyed", "deallocate"}));
    }
}

// A driver with two roots whose second fails to initialize, written as the
// README shows (delete the device, rethrow). A client is inside a writer of
// the first root, already published, when the second fails: the failure
// reaches the driver only once that call has returned.
TEST_F(DestroyBelowTheDriver, ACallIntoAnEarlierRootEndsBeforeAFailedRootReachesTheDriver) {
    struct TwoRoots {
        std::shared_ptr<orv::PortImpl> first;
        std::shared_ptr<orv::PortImpl> second;
        bool touched = false;
    };
    Latch inWriter;
    Latch letGo;
    std::shared_ptr<writerPV_t> picked;
    std::thread client;
    std::thread opener;
    orv::Factory::registerDriver(
        "tworoots",
        [&](orv::Factory&, const std::string&, const std::map<std::string, std::string>&) -> void* {
            auto* device = new TwoRoots;
            device->first = std::make_shared<orv::PortImpl>("R1", orv::genericNode);
            picked = std::make_shared<writerPV_t>(
                "W",
                [this, device, &inWriter, &letGo](const timespec&, const std::int32_t&) {
                    inWriter.open();
                    if (!letGo.wait()) m_events.add("never let go");
                    device->touched = true;
                    m_events.add("writer done");
                },
                orv::genericOutput);
            device->first->addChild(picked);
            device->second = std::make_shared<orv::PortImpl>("R2", orv::genericNode);
            auto node = std::make_shared<orv::NodeImpl>("N", orv::genericNode);
            auto machine = std::make_shared<orv::StateMachineImpl>(
                false, [] {}, [] {}, [] {}, [] {}, [] {},
                [](orv::state_t, orv::state_t, orv::state_t) { return true; }, orv::OFF);
            machine->setTimestampDelegate([]() -> timespec { throw std::runtime_error("no clock"); });
            node->addChild(machine);
            device->second->addChild(node);
            try {
                device->first->initializeRootNode(device, *m_binding);
                client = std::thread([&] {
                    try {
                        picked->write({1, 0}, 1);
                    } catch (const std::exception&) {
                    }
                });
                if (!inWriter.wait()) m_events.add("never in the writer");
                // The writer is let go a little later: long enough for a
                // driver that was not waited for to have deleted its device.
                opener = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    letGo.open();
                });
                device->second->initializeRootNode(device, *m_binding);
            } catch (...) {
                m_events.add("deleted");
                delete device;
                throw;
            }
            return device;
        },
        [](void* device) { delete static_cast<TwoRoots*>(device); });
    EXPECT_THROW(m_binding->createDevice("tworoots", "T", {}), std::runtime_error);
    opener.join();
    client.join();
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"writer done", "deleted"}));
    // And the published writer refuses calls from now on.
    EXPECT_THROW(picked->write({2, 0}, 2), orv::OrvError);
}

// A failed initialization closes what it had published: a client that picked
// up a PV of the published sub-port keeps it, and its call must not reach the
// driver that has meanwhile dropped its device.
TEST(FailedInitialization, CallsIntoItsPublishedPartAreRefused) {
    auto binding = std::make_shared<orvtest::RecordingBinding>("lab");
    int writes = 0;
    std::shared_ptr<writerPV_t> picked;
    {
        auto root = std::make_shared<orv::PortImpl>("F", orv::genericNode);
        auto a = std::make_shared<orv::PortImpl>("A", orv::genericNode);
        picked = std::make_shared<writerPV_t>(
            "W", [&writes](const timespec&, const std::int32_t&) { ++writes; }, orv::genericOutput);
        a->addChild(picked);
        root->addChild(a);
        // "B" comes after "A": its machine fails when it enters OFF.
        auto b = std::make_shared<orv::NodeImpl>("B", orv::genericNode);
        auto machine = std::make_shared<orv::StateMachineImpl>(
            false, [] {}, [] {}, [] {}, [] {}, [] {}, [](orv::state_t, orv::state_t, orv::state_t) { return true; },
            orv::OFF);
        machine->setTimestampDelegate([]() -> timespec { throw std::runtime_error("no clock"); });
        b->addChild(machine);
        root->addChild(b);
        EXPECT_THROW(root->initializeRootNode(nullptr, *binding), std::runtime_error);
    }
    try {
        picked->write(timespec{1, 0}, 1);
        ADD_FAILURE() << "a write reached a tree whose initialization failed";
    } catch (const orv::OrvError& error) {
        EXPECT_STREQ(error.what(), "The object F-A-W belongs to a device that has been destroyed");
    }
    EXPECT_EQ(writes, 0);
}

}  // namespace

namespace {

// Keeps a copy of every command handler it is given, as a binding may still
// hold one when a client runs it late.
class KeepingBinding : public orvtest::RecordingBinding {
public:
    using RecordingBinding::RecordingBinding;
    void publishCommand(orv::BaseImpl& object, const std::string& command, const std::string& usage,
                        std::uint64_t numParameters, commandHandler_t handler) override {
        kept[object.getFullName() + " " + command] = handler;
        RecordingBinding::publishCommand(object, command, usage, numParameters, std::move(handler));
    }
    std::map<std::string, commandHandler_t> kept;
};

// The driver's handler may capture what went with the object: it is not run.
// Nor are the built-in commands, which would reach the freed object itself.
TEST(CommandOfAGoneObject, IsRefusedAsACallIntoADestroyedDevice) {
    auto binding = std::make_shared<KeepingBinding>("lab");
    bool ran = false;
    {
        auto root = std::make_shared<orv::PortImpl>("G", orv::genericNode);
        root->defineCommand("poke", "", 0, [&ran](const std::vector<std::string>&) {
            ran = true;
            return std::vector<std::string>();
        });
        auto node = std::make_shared<orv::NodeImpl>("N", orv::genericNode);
        node->addChild(std::make_shared<orv::StateMachineImpl>(
            false, [] {}, [] {}, [] {}, [] {}, [] {},
            [](orv::state_t, orv::state_t, orv::state_t) { return true; }, orv::OFF));
        root->addChild(node);
        root->initializeRootNode(nullptr, *binding);
    }
    // Lets the tree go: the binding held it for the null device pointer.
    binding->destroyDevice("");
    const struct {
        const char* command;
        const char* object;
    } kept[] = {{"G poke", "G"},
                {"G setLogLevelDebug", "G"},
                {"G-N switchOn", "G-N"},
                {"G-N-StateMachine stop", "G-N-StateMachine"}};
    for (const auto& entry : kept) {
        SCOPED_TRACE(entry.command);
        try {
            binding->kept.at(entry.command)({});
            ADD_FAILURE() << "the handler of a gone object was called";
        } catch (const orv::OrvError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("The object ") + entry.object + " belongs to a device that has been destroyed");
            EXPECT_EQ(error.status, orv::statusError);
        }
    }
    EXPECT_FALSE(ran);
}

}  // namespace
