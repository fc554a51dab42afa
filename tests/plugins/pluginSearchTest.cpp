// The plug-in search at registry creation: every folder of the working
// directory, "LD_LIBRARY_PATH", "ORV_CONTROL_SYSTEMS", "ORV_DEVICES" and
// "ORV_PLUGIN_PATH" holds test plug-ins (see CMakeLists.txt), some of which
// the loader must skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/factoryBaseImpl.h"
#include "runOutput.h"

namespace {

// SEARCH_DIR comes from the build. The tests append plug-in file names to it, and the expected
// messages must contain the same path text.
const std::string searchDir = SEARCH_DIR;

// What the registry wrote while it was created by the first factory handle.
struct StartUp {
    std::string out;
    std::string err;
};
// Written once, before the first test, and only read afterwards, so tests can check the messages
// in any order.
StartUp startUp;

// The messages appear only while the registry is being created, so they are captured here, ahead
// of every test; a capture started inside a test would come too late if another test had already
// made a handle.
class CaptureStartUp : public ::testing::Environment {
public:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // An exception is swallowed so that both captures are still ended and their text stored;
        // the tests then show what went wrong.
        try {
            orv::Factory first("");
        } catch (...) {
        }
        startUp.out = ::testing::internal::GetCapturedStdout();
        startUp.err = ::testing::internal::GetCapturedStderr();
    }
};
// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it, and the pointer is never read.
[[maybe_unused]] const auto* const startUpEnvironment = ::testing::AddGlobalTestEnvironment(new CaptureStartUp);

// A final newline adds no empty element: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Works only for drivers whose device is a std::string, because the void pointer is cast without a
// check. The text is copied before destroyDevice, after which the object must not be read.
// Releasing the device also frees its name, so the next call can use the same one.
std::string createAndRelease(orv::Factory& factory, const std::string& driver, const std::string& device) {
    auto* created = static_cast<std::string*>(factory.createDevice(driver, device, {}));
    std::string text = created != nullptr ? *created : std::string("(null)");
    factory.destroyDevice(device);
    return text;
}

TEST(PluginSearch, BindingsAreFiledByTheirNamesFromEveryFolder) {
    orv::Factory first("");
    // The empty name takes the first binding by name.
    EXPECT_EQ(orvtest::runOutput(first), "alpha #1 runs with 1 arguments\n");
    // The file without the extension, found after every .so file, replaces
    // cs1's binding of the same name, though its folder is searched first.
    orv::Factory beta("beta");
    EXPECT_EQ(orvtest::runOutput(beta), "plain beta #1 runs with 1 arguments\n");
    orv::Factory gamma("gamma");
    EXPECT_EQ(orvtest::runOutput(gamma), "gamma #1 runs with 1 arguments\n");

    try {
        orv::Factory missing("delta");
        FAIL() << "a binding named delta was found";
    } catch (const orv::ControlSystemNotFound& error) {
        EXPECT_STREQ(error.what(), "The control system delta cannot be located.");
        EXPECT_EQ(error.status, orv::statusError);
    }
}

TEST(PluginSearch, DriversAreRegisteredFromEveryFolder) {
    orv::Factory factory("alpha");
    EXPECT_EQ(createAndRelease(factory, "cwd", "d"), "cwd:d");
    EXPECT_EQ(createAndRelease(factory, "ldpath", "d"), "ldpath:d");
    // dev1's driver "echo" is replaced by the one of ORV_PLUGIN_PATH.
    EXPECT_EQ(createAndRelease(factory, "echo", "d"), "echo again:d");
    EXPECT_EQ(createAndRelease(factory, "bare", "d"), "bare:d") << "lib + OrvDevice.so with nothing between";
    EXPECT_EQ(createAndRelease(factory, "pluginpath", "d"), "pluginpath:d");
}

TEST(PluginSearch, DriversWithoutTheirEntriesAreReportedOnStandardOutput) {
    std::vector<std::string> reported = lines(startUp.out);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{
                            "Skipped library ./libCwdJunkOrvDevice.so because it does not export the registration "
                            "functions",
                            "Skipped library " + searchDir +
                                "/dev1/libNoDeallocOrvDevice.so because it does not export the registration functions",
                        }));
    EXPECT_TRUE(contains(startUp.err, "./libCwdJunkOrvDevice.so")) << "the loader's own reason: " << startUp.err;
    EXPECT_FALSE(contains(startUp.out + startUp.err, "Quiet")) << "a binding without its entry is skipped silently";
    EXPECT_FALSE(contains(startUp.out + startUp.err, "/no/such/folder")) << "a missing folder is skipped silently";
    EXPECT_FALSE(contains(startUp.out + startUp.err, "already served")) << "a later plug-in replaces silently";

    try {
        orv::Factory("alpha").createDevice("nodealloc", "d", {});
        FAIL() << "the driver without deallocateDevice was registered";
    } catch (const orv::DriverNotFound& error) {
        EXPECT_STREQ(error.what(), "The driver nodealloc has not been registered");
    }
}

// These two messages are expected on standard error, unlike those about missing registration
// functions. The lookups at the end confirm that neither plug-in was registered despite its
// message.
TEST(PluginSearch, EntriesThatReturnNothingAreSkippedWithAMessage) {
    EXPECT_TRUE(contains(startUp.err, "Skipped library " + searchDir +
                                          "/cs1/libNullOrvControlSystem.so because its allocateControlSystem entry "
                                          "returned no object\n"))
        << startUp.err;
    EXPECT_TRUE(contains(startUp.err, "Skipped library " + searchDir +
                                          "/dev2/libNullNameOrvDevice.so because its getDeviceName entry returned "
                                          "no name\n"))
        << startUp.err;
    EXPECT_THROW(orv::Factory("null"), orv::ControlSystemNotFound);
    EXPECT_THROW(orv::Factory("alpha").createDevice("unnamed", "d", {}), orv::DriverNotFound);
}

// The count in the message shows that the driver itself was entered both times: had the first
// failure left "d" taken, the second attempt would not be expected to reach "call 2". The final
// destroyDevice confirms that no device remained.
TEST(PluginSearch, AThrowingDriverFailsEachCreationAndLeavesTheNameFree) {
    orv::Factory factory("alpha");
    for (const char* expected : {"refused d (call 1)", "refused d (call 2)"}) {
        try {
            factory.createDevice("throwing", "d", {});
            FAIL() << "the throwing driver created a device";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), expected);
        }
    }
    EXPECT_THROW(factory.destroyDevice("d"), orv::DeviceNotAllocated);
}

TEST(PluginSearch, DriversLoadByPathLater) {
    orv::Factory factory("alpha");
    EXPECT_THROW(factory.createDevice("late", "d", {}), orv::DriverNotFound);
    orv::FactoryBaseImpl::loadDriver(searchDir + "/extra/libLateOrvDevice.so");
    EXPECT_EQ(createAndRelease(factory, "late", "d"), "late:d");
    // A driver of a registered name loaded by path replaces it.
    orv::FactoryBaseImpl::loadDriver(searchDir + "/dev1/libEchoOrvDevice.so");
    EXPECT_EQ(createAndRelease(factory, "echo", "d"), "echo:d");

    for (const std::string& path :
         {searchDir + "/extra/libNoEntriesOrvDevice.so", searchDir + "/extra/libMissing.so"}) {
        ::testing::internal::CaptureStderr();
        try {
            orv::FactoryBaseImpl::loadDriver(path);
            ADD_FAILURE() << path << " was loaded";
        } catch (const orv::DriverDoesNotExportRegistrationFunctions& error) {
            EXPECT_EQ(error.what(), "The driver " + path + " does not export the registration functions");
            EXPECT_EQ(error.status, orv::statusError);
        }
        ::testing::internal::GetCapturedStderr();
    }
}

// The replacement stays registered after this test. It hands out an int, which createAndRelease
// would misread as a string, so tests expecting the original "echo" driver have to run earlier in
// the process.
TEST(PluginSearch, RegisteringADriverNameAgainReplacesIt) {
    // Static storage lets the lambda use the variable without a capture, and its address
    // identifies the new entry. As nothing is allocated, the release function is empty.
    static int replacement = 0;
    orv::Factory::registerDriver(
        "echo",
        [](orv::Factory&, const std::string&, const std::map<std::string, std::string>&) -> void* {
            return &replacement;
        },
        [](void*) {});
    orv::Factory factory("alpha");
    EXPECT_EQ(factory.createDevice("echo", "r", {}), &replacement);
    factory.destroyDevice("r");
}

}  // namespace
