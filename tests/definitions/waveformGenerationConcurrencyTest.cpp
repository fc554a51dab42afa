// Starts on one thread against a driver's generation thread and against
// readers of the start timestamp on others.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include "generatorTree.h"

namespace wgtest {
namespace {

class GeneratorConcurrencyTest : public GeneratorTree<std::vector<double>> {
protected:
    void restartTimes(int times) {
        for (int n = 0; n < times; ++n) start();
    }
};

TEST_F(GeneratorConcurrencyTest, StartTimestampAndItsDelegateAreSafeDuringStarts) {
    buildAndInitialize(driver.args<std::vector<double>>());
    generator->setStartTimestampDelegate([] { return timespec{1, 1}; });

    std::atomic<bool> done{false};
    std::thread starter([&] {
        restartTimes(300);
        done = true;
    });
    // Every delegate yields seconds equal to nanoseconds, so a torn read shows.
    long replaced = 0;
    while (!done) {
        const long n = ++replaced % 1000 + 1;
        generator->setStartTimestampDelegate([n] { return timespec{n, n}; });
        const timespec seen = generator->getStartTimestamp();
        ASSERT_EQ(seen.tv_sec, seen.tv_nsec);
    }
    starter.join();
    EXPECT_EQ(generator->getState(), orv::RUNNING);
}

TEST_F(GeneratorConcurrencyTest, ClientLoadsDataAWGWhileTheDriverGeneratesFromIt) {
    auto sink = addSink<std::vector<double>>("Sink");
    buildAndInitialize(driver.args<std::vector<double>>());
    subscribe("Data", "Sink");
    start();

    const int pushes = 5000;
    std::thread generation([&] {
        for (int n = 1; n <= pushes; ++n) {
            const std::vector<double> block = generator->getDataAWG();
            // A block is always one the client loaded whole.
            ASSERT_TRUE(block.empty() || block == std::vector<double>(block.size(), block.front()));
            generator->push({n, 0}, block);
        }
    });
    for (int n = 1; n <= 2000; ++n) {
        clientWrite<std::vector<double>>("DataAWG", std::vector<double>(static_cast<std::size_t>(n % 7 + 1), n));
    }
    generation.join();
    EXPECT_EQ(sink->writes, pushes);
}

}  // namespace
}  // namespace wgtest
