// No two live objects share a full name: a device whose tree would publish an
// object under the full name of a live object is refused before anything of
// it is published, the live device keeps everything, and the refused name can
// be created once the clash is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/internalExceptions.h"
#include "core/nodeImpl.h"
#include "core/orvFactoryImpl.h"
#include "core/portImpl.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "support/recordingBinding.h"

namespace {

using orvtest::RecordingBinding;

typedef orv::PVVariableInImpl<std::int32_t> Input;
typedef orv::PVVariableOutImpl<std::int32_t> Output;

// root (a port) - Ch - Value (input) and Set (output)
struct Device {
    std::shared_ptr<orv::PortImpl> root;
    std::shared_ptr<Input> value;
};

std::shared_ptr<orv::PortImpl> makeTree(const std::string& rootName, std::shared_ptr<Input>* value) {
    auto root = std::make_shared<orv::PortImpl>(rootName, orv::genericNode);
    auto channel = std::make_shared<orv::NodeImpl>("Ch", orv::genericNode);
    *value = std::make_shared<Input>("Value", orv::genericInput);
    channel->addChild(*value);
    channel->addChild(std::make_shared<Output>("Set", orv::genericOutput));
    root->addChild(channel);
    return root;
}

// The driver "clash" builds that tree under the root name given by the
// parameter "root", the device name by default.
class NameClashTest : public ::testing::Test {
protected:
    void SetUp() override {
        orv::Factory::registerDriver(
            "clash",
            [](orv::Factory& factory, const std::string& name, const std::map<std::string, std::string>& p) {
                auto root = p.find("root");
                std::unique_ptr<Device> device(new Device);
                device->root = makeTree(root == p.end() ? name : root->second, &device->value);
                orv::Port(device->root).initialize(device.get(), factory);
                return static_cast<void*>(device.release());
            },
            [](void* device) { delete static_cast<Device*>(device); });
    }

    void TearDown() override {
        m_first->preDelete();
        m_second->preDelete();
    }

    std::shared_ptr<RecordingBinding> m_first = std::make_shared<RecordingBinding>("first");
    std::shared_ptr<RecordingBinding> m_second = std::make_shared<RecordingBinding>("second");
};

// What one binding has been asked to publish so far.
std::vector<std::size_t> publications(const RecordingBinding& binding) {
    return {binding.count("createPortInterface"), binding.count("publishCommand"), binding.count("publishPV"),
            binding.count("withdrawCommands"), binding.count("withdrawPV")};
}

// The error of an operation: its class and its message.
std::string errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const orv::PVAlreadyDeclared& error) {
        return std::string("PVAlreadyDeclared: ") + error.what();
    } catch (const std::logic_error& error) {
        return std::string("logic_error: ") + error.what();
    }
    return "no error";
}

TEST_F(NameClashTest, ADeviceThatWouldTakeALiveNameIsRefusedAndTouchesNothingOfTheLiveDevice) {
    const struct {
        const char* name;
        bool onSecondBinding;
        const char* device;
        const char* root;
        const char* error;
    } cases[] = {
        {"same root on another binding", true, "x", "x",
         "PVAlreadyDeclared: The output PV with name x-Ch-Set has already been registered"},
        {"same root on the same binding", false, "y", "x",
         "PVAlreadyDeclared: The output PV with name x-Ch-Set has already been registered"},
        {"named like an object of the live device", false, "x-Ch", "x-Ch",
         "logic_error: An object with the full name x-Ch has already been initialized"},
    };
    const std::vector<std::string> liveObjects{"x", "x-Ch", "x-Ch-Set", "x-Ch-Value"};

    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Device* live = static_cast<Device*>(m_first->createDevice("clash", "x", {}));
        std::map<std::string, std::vector<std::string>> liveCommands;
        for (const std::string& object : liveObjects) liveCommands[object] = m_first->commandsOf(object);

        RecordingBinding& clashing = entry.onSecondBinding ? *m_second : *m_first;
        const std::vector<std::size_t> before = publications(clashing);
        EXPECT_EQ(errorOf([&] { clashing.createDevice("clash", entry.device, {{"root", entry.root}}); }), entry.error);

        // Nothing of the refused device reached its binding, and its name is free.
        EXPECT_EQ(publications(clashing), before);
        EXPECT_THROW(clashing.destroyDevice(entry.device), orv::DeviceNotAllocated);

        // The live device keeps its commands and PVs, and they still work.
        for (const std::string& object : liveObjects) EXPECT_EQ(m_first->commandsOf(object), liveCommands[object]);
        ASSERT_NE(m_first->interfaceFor("x"), nullptr);
        EXPECT_EQ(m_first->interfaceFor("x")->publishedPVs().size(), 2u);
        m_first->runCommand("x-Ch-Value", "setLogLevelError");
        orv::OrvFactoryImpl::getInstance().subscribe("x-Ch-Value", "x-Ch-Set");
        live->value->push(timespec{1, 0}, 7, orv::statusOk);
        EXPECT_EQ(m_first->lastValue<std::int32_t>("x-Ch-Value"), 7);

        // Once the clash is gone the name can be created.
        m_first->destroyDevice("x");
        clashing.createDevice("clash", entry.device, {{"root", entry.root}});
        EXPECT_FALSE(clashing.commandsOf(std::string(entry.root) + "-Ch-Value").empty());
        clashing.destroyDevice(entry.device);
    }
}

// A root initialized again while its tree is live fails at its first child;
// what the first initialization published stays.
TEST_F(NameClashTest, AFailedSecondInitializationOfALiveTreeLeavesItsPublications) {
    std::shared_ptr<Input> value;
    auto root = makeTree("Dev", &value);
    root->initializeRootNode(nullptr, *m_first);
    EXPECT_EQ(errorOf([&] { root->initializeRootNode(nullptr, *m_first); }),
              "logic_error: The object already has a parent");

    EXPECT_TRUE(m_first->hasCommand("Dev", "setLogLevelDebug"));
    EXPECT_TRUE(m_first->hasCommand("Dev-Ch-Value", "replicate"));
    orv::OrvFactoryImpl::getInstance().subscribe("Dev-Ch-Value", "Dev-Ch-Set");

    // Deinitialization gives the names back.
    root->deinitializeRootNode();
    std::shared_ptr<Input> successorValue;
    auto successor = makeTree("Dev", &successorValue);
    successor->initializeRootNode(nullptr, *m_first);
    successor->deinitializeRootNode();
}

}  // namespace
