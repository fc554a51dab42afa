// Starts on one thread against a driver's acquisition thread and against
// readers of the start timestamp on others.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include "acquisitionDriver.h"
#include "acquisitionTree.h"

namespace daqtest {
namespace {

class AcquisitionConcurrencyTest : public AcquisitionTree<std::vector<double>> {
protected:
    // Stops and starts the channel `times` times, in block mode.
    void restart(int times) {
        for (int n = 0; n < times; ++n) {
            channel->setState(orv::ON);
            channel->setState(orv::RUNNING);
        }
    }
};

TEST_F(AcquisitionConcurrencyTest, StartTimestampAndItsDelegateAreSafeDuringStarts) {
    buildAndInitialize(driver.args());
    channel->setState(orv::ON);
    channel->setStartTimestampDelegate([] { return timespec{1, 1}; });

    std::atomic<bool> done{false};
    std::thread starter([&] {
        restart(300);
        done = true;
    });
    // Every delegate yields seconds equal to nanoseconds, so a torn read shows.
    long replaced = 0;
    while (!done) {
        const long n = ++replaced % 1000 + 1;
        channel->setStartTimestampDelegate([n] { return timespec{n, n}; });
        const timespec seen = channel->getStartTimestamp();
        ASSERT_EQ(seen.tv_sec, seen.tv_nsec);
    }
    starter.join();
    EXPECT_EQ(channel->getState(), orv::RUNNING);
}

TEST_F(AcquisitionConcurrencyTest, PushesCountExactlyWhileStartsChangeTheFactor) {
    auto sink = addSink<std::vector<double>>("Sink");
    buildAndInitialize(driver.args());
    subscribe("Data", "Sink");
    clientWrite<std::int32_t>("Decimation", 1);
    channel->setState(orv::ON);
    channel->setState(orv::RUNNING);

    const int pushes = 20000;
    std::atomic<bool> pushing{true};
    std::thread acquisition([&] {
        const std::vector<double> block{1.0, 2.0};
        for (int n = 1; n <= pushes; ++n) channel->push({n, 0}, block);
        pushing = false;
    });
    // Alternate the factor between starts while the driver pushes.
    for (int round = 0; pushing; ++round) {
        clientWrite<std::int32_t>("Decimation", round % 2 == 0 ? 1 : 3);
        restart(1);
    }
    acquisition.join();

    EXPECT_EQ(sink->writes, pushes) << "receivers get every push";
    EXPECT_LE(published("Data"), static_cast<std::size_t>(pushes));

    // Once the starts are over, the countdown runs exactly from the last one.
    clientWrite<std::int32_t>("Decimation", 4);
    restart(1);
    const std::size_t before = published("Data");
    for (int n = 1; n <= 12; ++n) channel->push({n, 0}, {0.0});
    EXPECT_EQ(published("Data") - before, 3u);
}

}  // namespace
}  // namespace daqtest
