// A multiplexer driven from several threads at once: a start racing a new
// setting never leaves the node RUNNING with fewer than one sample per
// channel, triggers racing state changes, settings and channel writes only
// ever build whole blocks of whole channel values, settings racing pushes
// that reach the trigger through the readback never deadlock, and racing
// settings leave the readback showing the value in force.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "definitions/dataMultiplexingImpl.h"
#include "orv/exceptions.h"
#include "orv/pvVariableInImpl.h"
#include "schedulingTree.h"
#include "support/boundedWait.h"

namespace schedtest {
namespace {

typedef std::vector<std::int32_t> samples_t;

class MultiplexerRaceTest : public SchedulingTree<orv::DataMultiplexingImpl<samples_t>> {
protected:
    static constexpr std::size_t channels = 3;

    void SetUp() override {
        add(std::make_shared<orv::DataMultiplexingImpl<samples_t>>("N", channels));
        initialize();
        for (std::size_t k = 0; k < channels; ++k) clientWrite("DataIn_" + std::to_string(k), samples_t(3, 1));
    }
    // The refusals of the start print a line each: kept off the test's output
    // while the threads race, released before anything is checked.
    void quiet() { ::testing::internal::CaptureStdout(); }
    void loud() { ::testing::internal::GetCapturedStdout(); }
    void tryStart() {
        try {
            node->setState(orv::RUNNING);
        } catch (const orv::StateMachineTransitionDenied&) {
        }
    }
    void backToOn() {
        if (node->getState() == orv::RUNNING) node->setState(orv::ON);
        if (node->getState() == orv::OFF) node->setState(orv::ON);
    }
};

TEST_F(MultiplexerRaceTest, StartRacingAZeroSettingNeverRunsBelowOne) {
    std::vector<std::string> faults;
    quiet();
    for (int round = 0; round < 400 && faults.empty(); ++round) {
        backToOn();
        node->setSamplesPerChannel({1, 0}, 1);
        std::atomic<int> ready{0};
        std::thread starter([&] {
            ready++;
            while (ready < 2) {
            }
            tryStart();
        });
        std::thread setter([&] {
            ready++;
            while (ready < 2) {
            }
            node->setSamplesPerChannel({2, 0}, 0);
        });
        starter.join();
        setter.join();
        const orv::state_t state = node->getState();
        if (state == orv::RUNNING && node->getSamplesPerChannel() < 1)
            faults.push_back("RUNNING with " + std::to_string(node->getSamplesPerChannel()) + " in round " +
                             std::to_string(round));
        if (state != orv::RUNNING && state != orv::ON) faults.push_back("state " + std::to_string(state));
    }
    loud();
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(MultiplexerRaceTest, TriggersOnlyBuildWholeBlocksOfWholeChannels) {
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::vector<std::string> faults;

    std::thread trigger([&] {
        while (!done) {
            try {
                clientWrite<std::int32_t>("Trigger", 1);
            } catch (const std::exception& error) {
                faults.push_back(std::string("trigger failed: ") + error.what());
                return;
            }
            const samples_t block = clientRead<samples_t>("DataOut_0");
            if (block.empty()) continue;  // nothing accepted yet
            blocks++;
            const std::size_t perChannel = block.size() / channels;
            if (perChannel < 1 || perChannel > 3 || block.size() % channels != 0) {
                faults.push_back("block of " + std::to_string(block.size()) + " samples");
                return;
            }
            for (std::size_t k = 0; k < channels; ++k)
                for (std::size_t j = 1; j < perChannel; ++j)
                    if (block[k * perChannel + j] != block[k * perChannel]) {
                        faults.push_back("channel " + std::to_string(k) + " mixes two values");
                        return;
                    }
        }
    });
    std::thread writer([&] {
        for (std::int32_t value = 0; !done; value = (value + 1) % 100)
            clientWrite("DataIn_" + std::to_string(value % channels), samples_t(3, value));
    });

    // At least 300 rounds, and on until the trigger thread has seen blocks
    // (it may be scheduled late on a busy machine), for ten seconds at most.
    quiet();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 0; (round < 300 || blocks < 20) && std::chrono::steady_clock::now() < deadline; ++round) {
        backToOn();
        node->setSamplesPerChannel({1, 0}, round % 4);  // 0 refuses the start
        tryStart();
        std::this_thread::yield();
    }
    done = true;
    trigger.join();
    writer.join();
    loud();
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_GT(blocks.load(), 0);
}

// "SamplesPerChannel_RBV" replicates a driver PV and "Trigger" is subscribed
// to the readback: every push of the driver PV hands out through the
// readback into the trigger, which asks for the state. One thread pushes the
// driver PV while another writes the setting in ON.
class MultiplexerReadbackLinkTest : public SchedulingTree<orv::DataMultiplexingImpl<samples_t>> {
protected:
    void SetUp() override {
        add(std::make_shared<orv::DataMultiplexingImpl<samples_t>>("N", 2));
        source = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Source", orv::genericInput);
        root->addChild(source);
        initialize();
        factory.replicate("Dev-Source", fullName("SamplesPerChannel_RBV"));
        factory.subscribe(fullName("SamplesPerChannel_RBV"), fullName("Trigger"));
        node->setState(orv::ON);
    }

    std::shared_ptr<orv::PVVariableInImpl<std::int32_t>> source;
};

TEST_F(MultiplexerReadbackLinkTest, SettingsRacingPushesThroughTheReadbackNeverDeadlock) {
    constexpr int rounds = 20000;
    orvtest::finishWithin(std::chrono::seconds(60), [&] {
        std::thread pusher([&] {
            for (int i = 0; i < rounds; ++i) source->push({i, 0}, i % 7 + 1, orv::statusOk);
        });
        std::thread writer([&] {
            for (int i = 0; i < rounds; ++i) clientWrite<std::int32_t>("SamplesPerChannel", i % 4 + 1, {i, 0});
        });
        pusher.join();
        writer.join();
    });
    const std::int32_t last = (rounds - 1) % 4 + 1;
    EXPECT_EQ(node->getSamplesPerChannel(), last);
    EXPECT_EQ(clientRead<std::int32_t>("SamplesPerChannel_RBV"), last);
}

TEST_F(MultiplexerRaceTest, RacingSettingsLeaveTheReadbackShowingTheValueInForce) {
    backToOn();
    std::vector<std::string> faults;
    for (int round = 0; round < 300 && faults.empty(); ++round) {
        std::atomic<int> ready{0};
        auto setter = [&](std::int32_t value) {
            return std::thread([&, value] {
                ready++;
                while (ready < 2) {
                }
                node->setSamplesPerChannel({round, value}, value);
            });
        };
        std::thread first = setter(2 * round + 1);
        std::thread second = setter(2 * round + 2);
        first.join();
        second.join();
        timespec stored{};
        const std::int32_t inForce = node->getSamplesPerChannel();
        const std::int32_t shown = clientRead<std::int32_t>("SamplesPerChannel_RBV", &stored);
        const std::int32_t published = lastPublished<std::int32_t>("SamplesPerChannel_RBV");
        if (shown != inForce || published != inForce || stored.tv_nsec != inForce)
            faults.push_back("round " + std::to_string(round) + ": " + std::to_string(inForce) + " in force, " +
                             std::to_string(shown) + " stored, " + std::to_string(published) + " published");
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// Four threads trigger while a fifth writes a channel: once they have
// returned, "DataOut_0" stores the block it published last.
TEST_F(MultiplexerRaceTest, RacingTriggersStoreTheBlockPublishedLast) {
    backToOn();
    node->setSamplesPerChannel({1, 0}, 1);
    tryStart();
    ASSERT_EQ(node->getState(), orv::RUNNING);
    std::vector<std::string> faults;
    orvtest::finishWithin(std::chrono::seconds(60), [&] {
        for (int round = 0; round < 300 && faults.empty(); ++round) {
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int trigger = 0; trigger < 4; ++trigger) {
                threads.emplace_back([&] {
                    ready++;
                    while (ready < 5) {
                    }
                    clientWrite<std::int32_t>("Trigger", 1);
                });
            }
            threads.emplace_back([&, round] {
                ready++;
                while (ready < 5) {
                }
                clientWrite("DataIn_0", samples_t(3, round));
            });
            for (std::thread& thread : threads) thread.join();
            const samples_t stored = clientRead<samples_t>("DataOut_0");
            const samples_t published = lastPublished<samples_t>("DataOut_0");
            if (stored != published) faults.push_back("round " + std::to_string(round) + ": stored and published differ");
        }
    });
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// A setting far beyond what the channels hold is refused before the block is
// reserved: no trigger asks for memory of the setting's size.
TEST_F(MultiplexerRaceTest, ASettingLargerThanTheChannelsIsRefusedBeforeAnyAllocation) {
    backToOn();
    node->setSamplesPerChannel({1, 0}, 2147483647);
    tryStart();
    ASSERT_EQ(node->getState(), orv::RUNNING);
    try {
        clientWrite<std::int32_t>("Trigger", 1);
        ADD_FAILURE() << "a trigger took a setting larger than its channels";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  fullName("SamplesPerChannel_RBV") + " greater than " + fullName("DataIn_0") + " (2147483647 > 3)");
    }
}

}  // namespace
}  // namespace schedtest
