// Two consoles on one memory binding, as two clients of a control system: one
// creates and destroys a simulator device over and over while the other
// reads, writes and runs commands on it. Destroying the device waits for the
// calls running on it before the driver deallocates it, and no call reaches
// it afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "console.h"
#include "memoryControlSystem.h"
#include "orv/factory.h"

namespace {

std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

TEST(ConsoleConcurrency, DeviceDestroyedWhileAnotherConsoleUsesIt) {
    auto binding = std::make_shared<orvmemory::MemoryControlSystem>();
    orv::Factory factory(binding);

    const int rounds = 30;
    std::string creatorScript;
    for (int round = 0; round < rounds; ++round) creatorScript += "create Simulator sim0 channels=1\ndestroy sim0\n";
    std::string userScript;
    for (int round = 0; round < 20 * rounds; ++round) {
        userScript +=
            "write sim0-Frontend-Gain 2\n"
            "read sim0-Frontend-Gain_RBV\n"
            "run sim0-Frontend switchOn\n"
            "run sim0-Channels-CH0 switchOn\n"
            "run sim0-Channels-CH0 start\n"
            "write sim0-Channels-CH0-Gain 3\n"
            "pvs sim0-Channels-CH0-G\n"
            "run sim0-Channels-CH0 stop\n"
            "run sim0-Frontend switchOff\n";
    }
    std::istringstream creatorIn(creatorScript);
    std::istringstream userIn(userScript);
    std::ostringstream creatorOut;
    std::ostringstream userOut;
    orvmemory::Console creator(*binding, binding->store(), creatorIn, creatorOut, false);
    orvmemory::Console user(*binding, binding->store(), userIn, userOut, false);

    std::thread userThread([&user] { user.run(); });
    std::thread creatorThread([&creator] { creator.run(); });
    creatorThread.join();
    userThread.join();

    EXPECT_EQ(occurrences(creatorOut.str(), "\ncreated sim0\n"), static_cast<std::size_t>(rounds)) << creatorOut.str();
    EXPECT_EQ(occurrences(creatorOut.str(), "\ndestroyed sim0\n"), static_cast<std::size_t>(rounds));
    EXPECT_EQ(occurrences(userOut.str(), "unknown error"), 0u);
    EXPECT_TRUE(binding->store().objectNames().empty());
}

}  // namespace
