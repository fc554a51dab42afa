// Device lifecycle on a binding: the device table, the held roots and the
// order of deinitialization and deallocation, driven through a driver
// registered with the process-wide registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/nodeImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "support/recordingBinding.h"

namespace {

// Locked throughout, because the two-thread test logs from both threads at once. Readers get a
// copy, so they can go through it while others still add events.
class EventLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Counts whole-string matches: "deinit R1" does not count "deinit R1 failed" or "deinit R10".
    std::size_t count(const std::string& event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A root that logs its deinitialization and may fail it.
class TrackedRoot : public orv::NodeImpl {
public:
    // The log is kept by reference and has to outlive the root, also when the binding is the one
    // that still holds the root.
    TrackedRoot(const std::string& name, EventLog& log, bool failDeinitialization)
        : NodeImpl(name, orv::genericNode), m_log(log), m_failDeinitialization(failDeinitialization) {}

    // Logs first and throws last. Even a root set to fail therefore appears in the log and has
    // gone through the real deinitialization before the error leaves.
    void deinitialize() override {
        m_log.add("deinit " + getComponentName());
        NodeImpl::deinitialize();
        if (m_failDeinitialization) throw std::runtime_error("deinit " + getComponentName() + " failed");
    }

private:
    EventLog& m_log;
    bool m_failDeinitialization;
};

// The address of this object is the device pointer the binding sees, and the roots are initialized
// under it. The device shares ownership of its roots with the binding.
struct TestDevice {
    std::string name;
    std::vector<std::shared_ptr<TrackedRoot>> roots;
};

// Empty items are dropped: "R1,,R2" gives R1 and R2, and an empty text gives no items, so a device
// without the roots parameter gets no roots.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// A missing key reads as an empty string, so the callers need no separate check for absent
// parameters.
std::string parameter(const std::map<std::string, std::string>& parameters, const std::string& key) {
    auto found = parameters.find(key);
    return found == parameters.end() ? std::string() : found->second;
}

// Registers the driver "tracked", whose behaviour each creation picks by
// parameters:
//   roots=R1,R2         roots initialized in this order under the device
//   failingRoot=R1      that root's deinitialization throws
//   fail=1              allocation throws after the roots were initialized
//   null=1              the device pointer returned (and used for roots) is null
//   nested=NAME         creates device NAME from inside this allocation
//   probe=1             tries to destroy the device while it is being allocated
//   destroyOnRelease=N  destroys device N from inside this deallocation
class DeviceLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is process-wide while these callbacks capture the fixture, so each test
        // registers the driver anew for its own fixture. They must not be called once the fixture
        // is gone.
        orv::Factory::registerDriver(
            "tracked",
            [this](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>& p) {
                return allocate(factory, name, p);
            },
            [this](void* device) { deallocate(device); });
    }

    void TearDown() override {
        // Roots and devices the test left behind go the way of process exit.
        m_binding->preDelete();
    }

    void* allocate(orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>& p) {
        // Logged before anything can fail, so the count of this event tells how often the driver
        // was called, not how often it succeeded.
        m_log.add("allocate " + name);
        const bool nullDevice = parameter(p, "null") == "1";
        std::unique_ptr<TestDevice> device(new TestDevice{name, {}});
        // The roots must be initialized with the same pointer that is returned at the end, since
        // that is how the binding ties them to the device.
        void* pointer = nullDevice ? nullptr : device.get();
        for (const std::string& rootName : splitList(parameter(p, "roots"))) {
            // Without a failingRoot parameter the comparison is against an empty string, which no
            // root name from splitList equals, so no root fails.
            auto root = std::make_shared<TrackedRoot>(rootName, m_log, rootName == parameter(p, "failingRoot"));
            root->initializeRootNode(pointer, *m_binding);
            device->roots.push_back(root);
        }
        // The inner device gets no parameters, so the nesting ends after one level.
        if (!parameter(p, "nested").empty()) factory.createDevice("tracked", parameter(p, "nested"), {});
        // At this point the name is taken but the device is not finished. The outcome goes to the
        // log because an exception leaving here would turn the probe into a failed allocation.
        if (parameter(p, "probe") == "1") {
            try {
                factory.destroyDevice(name);
                m_log.add("probe destroyed");
            } catch (const orv::DeviceNotAllocated& error) {
                m_log.add(std::string("probe refused: ") + error.what());
            }
        }
        if (!parameter(p, "destroyOnRelease").empty())
            m_destroyOnRelease[device.get()] = parameter(p, "destroyOnRelease");
        // The failed device is kept until the fixture goes, so its address cannot be given to a
        // later device while the test still checks what became of its roots.
        if (parameter(p, "fail") == "1") {
            m_failed.push_back(std::move(device));
            throw std::runtime_error("allocation of " + name + " failed");
        }
        if (nullDevice) {
            // The deallocation will receive only null and cannot free this object, so the fixture
            // keeps it.
            m_nullDevices.push_back(std::move(device));
            return nullptr;
        }
        // Ownership leaves here as a raw pointer and comes back in deallocate(), or in the test
        // itself where the driver is not called.
        return device.release();
    }

    void deallocate(void* pointer) {
        if (pointer == nullptr) {
            m_log.add("deallocate null");
            return;
        }
        // Takes ownership back at once, so the device is freed even if the nested destroyDevice()
        // below throws. It stays alive until the end of the function, after that nested call.
        std::unique_ptr<TestDevice> device(static_cast<TestDevice*>(pointer));
        m_log.add("deallocate " + device->name);
        auto other = m_destroyOnRelease.find(pointer);
        if (other != m_destroyOnRelease.end()) m_binding->destroyDevice(other->second);
    }

    void* create(const std::string& name, const std::map<std::string, std::string>& p = {}) {
        return m_binding->createDevice("tracked", name, p);
    }

    // Declared first and therefore destroyed last, after the log. This is why TearDown() runs
    // preDelete(): roots still held are deinitialized while m_log exists.
    std::shared_ptr<orvtest::RecordingBinding> m_binding = std::make_shared<orvtest::RecordingBinding>("lab");
    EventLog m_log;
    std::vector<std::unique_ptr<TestDevice>> m_failed;
    std::vector<std::unique_ptr<TestDevice>> m_nullDevices;
    std::map<void*, std::string> m_destroyOnRelease;
};

std::string notAllocatedText(const std::string& name) {
    return "The device " + name + " was never allocated or has already been destroyed";
}

TEST_F(DeviceLifecycle, CreatingANameTwiceFailsAndLeavesTheFirstDevice) {
    create("A", {{"roots", "R1"}});
    try {
        create("A");
        FAIL() << "a second device A was created";
    } catch (const orv::DeviceAlreadyCreated& error) {
        EXPECT_STREQ(error.what(), "A device with named A for the control system lab has already been created");
        EXPECT_EQ(error.status, orv::statusError);
    }
    // The second request is refused before the driver is asked, so there is no second device to
    // clean up.
    EXPECT_EQ(m_log.count("allocate A"), 1u);

    m_binding->destroyDevice("A");
    EXPECT_EQ(m_log.events(), (std::vector<std::string>{"allocate A", "deinit R1", "deallocate A"}));
}

TEST_F(DeviceLifecycle, DestroyTakesRootsInOrderThenDeallocatesAndFreesTheName) {
    // R2 before R1 on purpose: the expected order is that of initialization, and names in
    // alphabetical order could not tell it from sorting.
    create("A", {{"roots", "R2,R1"}});
    m_binding->destroyDevice("A");
    EXPECT_EQ(m_log.events(), (std::vector<std::string>{"allocate A", "deinit R2", "deinit R1", "deallocate A"}));

    try {
        m_binding->destroyDevice("A");
        FAIL() << "A was destroyed twice";
    } catch (const orv::DeviceNotAllocated& error) {
        EXPECT_EQ(error.what(), notAllocatedText("A"));
        EXPECT_EQ(error.status, orv::statusError);
    }
    EXPECT_THROW(m_binding->destroyDevice("never"), orv::DeviceNotAllocated);

    // The name is free again; the failed second destruction has not left it blocked, nor has it
    // reached the driver.
    create("A");
    EXPECT_EQ(m_log.count("allocate A"), 2u);
    EXPECT_EQ(m_log.count("deallocate A"), 1u);
}

TEST_F(DeviceLifecycle, FailedCreationLetsTheErrorThroughAndFreesTheName) {
    try {
        create("A", {{"roots", "Orphan"}, {"fail", "1"}});
        FAIL() << "the failing allocation succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "allocation of A failed");
    }
    EXPECT_THROW(m_binding->destroyDevice("A"), orv::DeviceNotAllocated);
    // Nothing of the failed device stays: its root was deinitialized and its
    // commands withdrawn.
    EXPECT_EQ(m_log.count("deinit Orphan"), 1u);
    EXPECT_TRUE(m_binding->commandsOf("Orphan").empty());

    create("A", {{"roots", "R1"}});
    EXPECT_EQ(m_log.count("allocate A"), 2u);

    // The log starts afresh so that the checks below see preDelete() alone. Only the second A may
    // appear; a trace of the first would show up as another "deinit Orphan".
    m_log.clear();
    m_binding->preDelete();
    std::vector<std::string> events = m_log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "deinit Orphan"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "deinit R1"), 1);
    EXPECT_EQ(events.back(), "deallocate A");
}

TEST_F(DeviceLifecycle, UnknownDriverFailsAndFreesTheName) {
    try {
        m_binding->createDevice("missing", "A", {});
        FAIL() << "a device of an unknown driver was created";
    } catch (const orv::DriverNotFound& error) {
        EXPECT_STREQ(error.what(), "The driver missing has not been registered");
        EXPECT_EQ(error.status, orv::statusError);
    }
    // Succeeds only if the failed attempt gave its reservation of the name back.
    create("A");
    EXPECT_EQ(m_log.count("allocate A"), 1u);
}

TEST_F(DeviceLifecycle, EmptyNameReleasesTheRootsHeldWithoutDevice) {
    // Unlike an unknown name, the empty name is accepted even when no roots are held.
    EXPECT_NO_THROW(m_binding->destroyDevice(""));

    auto loose = std::make_shared<TrackedRoot>("Loose", m_log, false);
    // A null device pointer marks the root as belonging to no device. R1 below is initialized
    // under A's pointer and has to survive destroyDevice("").
    loose->initializeRootNode(nullptr, *m_binding);
    create("A", {{"roots", "R1"}});

    m_binding->destroyDevice("");
    EXPECT_EQ(m_log.events(), (std::vector<std::string>{"allocate A", "deinit Loose"}));
    m_binding->destroyDevice("A");
    EXPECT_EQ(m_log.count("deallocate A"), 1u);
}

// Two devices whose driver returned the same null pointer: destroying one by
// name takes that one's entry, never the other's.
TEST_F(DeviceLifecycle, DestroyByNameTakesTheNamedEntryWhenPointersAreShared) {
    create("A", {{"null", "1"}, {"roots", "RA"}});
    create("B", {{"null", "1"}, {"roots", "RB"}});

    // B is the later of the two entries, so a lookup by pointer that stopped at the first match
    // would take A instead.
    m_binding->destroyDevice("B");
    EXPECT_EQ(m_log.count("deallocate null"), 1u);
    EXPECT_EQ(m_log.count("deinit RA"), 0u) << "A's root went with B";
    EXPECT_THROW(m_binding->destroyDevice("B"), orv::DeviceNotAllocated);

    EXPECT_NO_THROW(m_binding->destroyDevice("A"));
    EXPECT_EQ(m_log.count("deallocate null"), 2u);
    EXPECT_EQ(m_log.count("deinit RA"), 1u);
    EXPECT_EQ(m_log.count("deinit RB"), 1u);
}

// Devices whose driver returned the same (null) pointer: each destruction
// takes exactly that device's roots, and its name can be created again at once.
TEST_F(DeviceLifecycle, DevicesSharingAPointerEachTakeTheirOwnRoots) {
    create("A", {{"null", "1"}, {"roots", "RA"}});
    create("B", {{"null", "1"}, {"roots", "RB1,RB2"}});

    m_binding->destroyDevice("B");
    EXPECT_EQ(m_log.count("deinit RB1"), 1u);
    EXPECT_EQ(m_log.count("deinit RB2"), 1u);
    EXPECT_EQ(m_log.count("deinit RA"), 0u);
    EXPECT_TRUE(m_binding->commandsOf("RB1").empty());
    EXPECT_FALSE(m_binding->commandsOf("RA").empty());

    // RB1 is made anew while A still shares its null pointer. Destroying A must leave this new
    // root alone, so the count of "deinit RB1" stays at the one from the first B.
    create("B", {{"null", "1"}, {"roots", "RB1"}});
    EXPECT_EQ(m_log.count("allocate B"), 2u);
    m_binding->destroyDevice("A");
    EXPECT_EQ(m_log.count("deinit RA"), 1u);
    EXPECT_EQ(m_log.count("deinit RB1"), 1u);
}

TEST_F(DeviceLifecycle, ANameStillBeingAllocatedIsNotDestroyed) {
    create("A", {{"probe", "1"}});
    EXPECT_EQ(m_log.count("probe refused: " + notAllocatedText("A")), 1u);
    EXPECT_EQ(m_log.count("probe destroyed"), 0u);
    // The refused probe has not disturbed the creation: once it is finished, the device can be
    // destroyed as usual.
    m_binding->destroyDevice("A");
    EXPECT_EQ(m_log.count("deallocate A"), 1u);
}

// The device lock is free while a driver allocates and while a device is
// released, so drivers may create and destroy devices from there.
TEST_F(DeviceLifecycle, DriversMayCreateAndDestroyDevicesWhileBeingCalled) {
    create("Outer", {{"nested", "Inner"}, {"destroyOnRelease", "Inner"}});
    EXPECT_EQ(m_log.count("allocate Inner"), 1u);

    // Destroying Outer runs its deallocation, which logs and then destroys Inner from inside the
    // same call. When this returns, both are gone and Inner's name is unknown.
    m_binding->destroyDevice("Outer");
    EXPECT_EQ(m_log.count("deallocate Outer"), 1u);
    EXPECT_EQ(m_log.count("deallocate Inner"), 1u);
    EXPECT_THROW(m_binding->destroyDevice("Inner"), orv::DeviceNotAllocated);
}

TEST_F(DeviceLifecycle, AFailingRootDoesNotStopTheTeardown) {
    create("A", {{"roots", "R1,R2"}, {"failingRoot", "R1"}});
    try {
        // R1 throws after it was deinitialized. The binding holds the error back, goes on with R2
        // and the deallocation, and only then lets it out.
        m_binding->destroyDevice("A");
        FAIL() << "the failure of R1 was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "deinit R1 failed");
    }
    EXPECT_EQ(m_log.events(), (std::vector<std::string>{"allocate A", "deinit R1", "deinit R2", "deallocate A"}));
    create("A");
    EXPECT_EQ(m_log.count("allocate A"), 2u);
}

TEST_F(DeviceLifecycle, PreDeleteDeinitializesAllRootsThenDeallocatesInNameOrder) {
    // B is created before A, so the expected deallocation order A, B can come only from the names
    // and not from the order of creation.
    create("B", {{"roots", "B1,B2"}});
    create("A", {{"roots", "A1"}});
    m_log.clear();

    m_binding->preDelete();
    std::vector<std::string> events = m_log.events();
    // Three roots and two devices make five events. This has to be an ASSERT, as the lines below
    // index into the list.
    ASSERT_EQ(events.size(), 5u);
    std::vector<std::string> deinitialized(events.begin(), events.begin() + 3);
    // The order between the roots of different devices is left open, hence the sorting. Within B
    // the order is fixed and is checked separately on the unsorted events.
    std::sort(deinitialized.begin(), deinitialized.end());
    EXPECT_EQ(deinitialized, (std::vector<std::string>{"deinit A1", "deinit B1", "deinit B2"}));
    EXPECT_LT(std::find(events.begin(), events.end(), "deinit B1"),
              std::find(events.begin(), events.end(), "deinit B2"));
    EXPECT_EQ(events[3], "deallocate A");
    EXPECT_EQ(events[4], "deallocate B");

    EXPECT_THROW(m_binding->destroyDevice("A"), orv::DeviceNotAllocated);
    m_log.clear();
    // A second run finds nothing left to do. The fixture depends on this, since TearDown() calls
    // preDelete() once more.
    m_binding->preDelete();
    EXPECT_TRUE(m_log.events().empty());
}

TEST_F(DeviceLifecycle, PreDeleteGoesOnAfterAFailureAndReportsIt) {
    create("A", {{"roots", "A1"}, {"failingRoot", "A1"}});
    create("B", {{"roots", "B1"}});
    // The error of A1 comes out only after the roots and devices of both A and B have been dealt
    // with, as the counts below show.
    EXPECT_THROW(m_binding->preDelete(), std::runtime_error);
    EXPECT_EQ(m_log.count("deinit B1"), 1u);
    EXPECT_EQ(m_log.count("deallocate A"), 1u);
    EXPECT_EQ(m_log.count("deallocate B"), 1u);
}

TEST_F(DeviceLifecycle, DestroyingTheBindingAloneReleasesNoDevice) {
    void* device = create("A", {{"roots", "R1"}});
    m_binding.reset();
    EXPECT_EQ(m_log.events(), (std::vector<std::string>{"allocate A"}));
    // The driver's deallocation was not called, so the test still owns the device and must free it
    // through the pointer it kept.
    delete static_cast<TestDevice*>(device);
    // TearDown() dereferences m_binding and would crash on the empty pointer left by reset().
    m_binding = std::make_shared<orvtest::RecordingBinding>("lab");
}

// One thread keeps initializing roots (initialization mutex, then the device
// lock) while another keeps destroying devices (device lock released before
// the roots are deinitialized under the initialization mutex).
TEST_F(DeviceLifecycle, RootInitializationAndDestructionOnTwoThreadsBothFinish) {
    constexpr int rounds = 200;
    std::atomic<int> failures{0};
    // Exceptions are counted here because one that escapes a thread's function ends the whole
    // process. The root names contain the device name, so the two threads share the binding but no
    // device or root.
    auto cycle = [&](const std::string& name) {
        for (int round = 0; round < rounds; ++round) {
            try {
                create(name, {{"roots", name + "-R1," + name + "-R2"}});
                m_binding->destroyDevice(name);
            } catch (...) {
                ++failures;
            }
        }
    };
    std::thread first(cycle, "X");
    std::thread second(cycle, "Y");
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // Each round creates and destroys its device once, so 200 rounds give 200 deallocations per
    // name; a lost or doubled one would change the count.
    EXPECT_EQ(m_log.count("deallocate X"), static_cast<std::size_t>(rounds));
    EXPECT_EQ(m_log.count("deallocate Y"), static_cast<std::size_t>(rounds));
}

}  // namespace
