// The timing node's stored time under concurrent use: one driver thread sets
// times, another reads the driver's time into it, and client threads read
// "HTime" meanwhile. Every text read is the text of one whole stored time.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/portImpl.h"
#include "definitions/timingImpl.h"
#include "orv/factory.h"
#include "pvTable.h"
#include "support/recordingBinding.h"

namespace timingtest {
namespace {

// The valid texts are worked out before any thread starts, from three times that differ in seconds
// and in nanoseconds. A text outside this set means a reader saw a time that was partly one value
// and partly another.
TEST(TimingConcurrency, StoredTimeIsReadAndWrittenWhole) {
    const std::vector<timespec> times = {{0, 0}, {86400, 1}, {1700000000, 2}};
    std::set<std::string> texts;
    for (const timespec& t : times) texts.insert(orv::utcText(t.tv_sec));

    auto none = [] {};
    std::atomic<unsigned> readings{0};
    // The reader hands out the three times in turn: call 0 gives index 0, call 3 gives index 0
    // again, call 4 gives index 1.
    orv::TimingArgs_t args(
        none, none, none, none, none, [](orv::state_t, orv::state_t, orv::state_t) { return true; },
        [&](timespec* stamp, timespec* time) {
            *stamp = {1, 0};
            *time = times[readings++ % times.size()];
        },
        0);
    auto binding = std::make_shared<orvtest::RecordingBinding>();
    binding->setLogValues(false);
    orv::Factory factory(binding);
    auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    auto node = std::make_shared<orv::TimingImpl>("Tim", args);
    root->addChild(node);
    root->initializeRootNode(nullptr, *binding);
    auto humanTime = pvtable::pvOf(*node, "HTime");

    const int rounds = 5000;
    std::atomic<bool> done{false};
    std::atomic<int> wrongTexts{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // The value changes from round to round, so a read that overlaps a write would meet two
        // different times.
        for (int n = 0; n < rounds; ++n) node->setTime({n, 0}, times[n % times.size()]);
    });
    threads.emplace_back([&] {
        // getTime also writes: it stores the driver's reading, so it competes with setTime for the
        // same stored time.
        for (int n = 0; n < rounds; ++n) node->getTime();
    });
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            while (!done) {
                // Both ways to the text are checked, the node's getter and a client's read of the
                // PV. The set no longer changes here, so the readers share it without a lock.
                if (texts.count(node->getHumanTime()) == 0) ++wrongTexts;
                if (texts.count(pvtable::readOf<std::string>(*humanTime).first) == 0) ++wrongTexts;
            }
        });
    }
    // The writers are joined first so that reading goes on until their last round. Setting done
    // must come before the other two joins, which would otherwise wait forever.
    threads[0].join();
    threads[1].join();
    done = true;
    threads[2].join();
    threads[3].join();

    EXPECT_EQ(wrongTexts, 0);
    // Each setTime publishes the text once and getTime publishes nothing, so 5000 rounds must give
    // exactly 5000 publications.
    EXPECT_EQ(binding->publishCount("Dev-Tim-HTime"), static_cast<std::size_t>(rounds));
    binding->destroyDevice("");
}

}  // namespace
}  // namespace timingtest
