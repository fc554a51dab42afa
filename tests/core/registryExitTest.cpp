// Teardown at process exit: the registry asks every registered binding, in
// name order, to release its devices; a binding that fails is reported and
// the exit goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/nodeImpl.h"
#include "orv/factory.h"
#include "orv/node.h"
#include "support/recordingBinding.h"

namespace {

// Writes its own name before it hands over to the base teardown, so the order of lines on stderr
// shows when each tree was taken down.
class LoudRoot : public orv::NodeImpl {
public:
    explicit LoudRoot(const std::string& name) : NodeImpl(name, orv::genericNode) {}
    void deinitialize() override {
        std::fprintf(stderr, "deinit %s\n", getComponentName().c_str());
        NodeImpl::deinitialize();
    }
};

class RefusingBinding : public orvtest::RecordingBinding {
public:
    using RecordingBinding::RecordingBinding;
    // Throws before any device is released; the message comes back word for word in the report the
    // second test expects.
    void preDelete() override { throw std::runtime_error("teardown refused"); }
};

std::shared_ptr<orv::FactoryBaseImpl> registerBinding(std::shared_ptr<orv::FactoryBaseImpl> binding) {
    orv::Factory handle(binding);
    orv::Factory::registerControlSystem(handle);
    return binding;
}

// Each device of the driver "loud" has one root named after the device.
void registerLoudDriver() {
    orv::Factory::registerDriver(
        "loud",
        [](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>&) -> void* {
            // The device is a heap string holding its own name. The pointer goes out as the device
            // handle, and the second lambda takes it back and deletes it.
            auto* device = new std::string(name);
            orv::Node root(std::make_shared<LoudRoot>(name + "-root"));
            root.initialize(device, factory);
            return device;
        },
        [](void* device) {
            std::string* name = static_cast<std::string*>(device);
            std::fprintf(stderr, "deallocated %s\n", name->c_str());
            delete name;
        });
}

// Runs in the child process of the death test. The bindings are registered, and their devices
// created, with "second" ahead of "first", so only sorting by name can give the expected output.
void createDevicesThenExit(bool withRefusingBinding) {
    registerLoudDriver();
    if (withRefusingBinding) registerBinding(std::make_shared<RefusingBinding>("broken"));
    registerBinding(std::make_shared<orvtest::RecordingBinding>("second"));
    registerBinding(std::make_shared<orvtest::RecordingBinding>("first"));
    orv::Factory("second").createDevice("loud", "s0", {});
    orv::Factory("first").createDevice("loud", "f0", {});
    std::fflush(stderr);
    // std::exit runs the destructors of static objects, which _exit would skip.
    std::exit(0);
}

TEST(RegistryExit, ReleasesTheDevicesOfEveryBindingInNameOrder) {
    EXPECT_EXIT(createDevicesThenExit(false), ::testing::ExitedWithCode(0),
                "deinit f0-root\ndeallocated f0\ndeinit s0-root\ndeallocated s0\n");
}

TEST(RegistryExit, ABindingThatFailsIsReportedAndTheOthersAreStillReleased) {
    // "broken" sorts before "first" and "second", so the failure comes at the start and the lines
    // after it show that the teardown went on.
    EXPECT_EXIT(createDevicesThenExit(true), ::testing::ExitedWithCode(0),
                "The control system broken failed to release its devices: teardown refused\n"
                "deinit f0-root\ndeallocated f0\ndeinit s0-root\ndeallocated s0\n");
}

}  // namespace
