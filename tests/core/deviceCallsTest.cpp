// Destroying a device against the calls running in its callbacks: the driver
// is deallocated only after calls on other threads have returned, a call that
// begins once the device is being destroyed is refused, and a call on the
// destroying thread itself is not waited for. Waits are bounded, so a hang
// fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/portImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "pv/pvDelegateOutImpl.h"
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

TEST_F(DeviceCalls, DestroyFromInsideTheDevicesOwnCallDoesNotWaitForIt) {
    CallsDevice& device = create("A");
    std::shared_ptr<writerPV_t> leave = device.leave;

    auto writing = std::async(std::launch::async, [&] { leave->write(timespec{1, 0}, 1); });
    ASSERT_EQ(writing.wait_for(patience), std::future_status::ready);
    writing.get();
    EXPECT_EQ(m_events.all(), (std::vector<std::string>{"deallocate", "left"}));
}

}  // namespace
