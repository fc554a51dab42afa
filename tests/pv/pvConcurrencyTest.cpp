// Input PVs under concurrent pushes, link changes, decimation changes and
// registry calls made from inside hand-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/portImpl.h"
#include "orv/factory.h"
#include "orv/pvVariableInImpl.h"
#include "pvTestSupport.h"
#include "support/boundedWait.h"

namespace {

using orvtest::finishWithin;

using orvtest::at;
using orvtest::Receiver;

// The value type must stay int32: CountingInterface counts only that overload, and the tests push
// their loop index as the value.
typedef orv::PVVariableInImpl<std::int32_t> Input;

// Returns only when every body has ended, so the bodies may refer to the caller's local variables.
// An exception that leaves a body ends the whole process, as std::thread does not pass it on.
void runThreads(std::vector<std::function<void()>> bodies) {
    std::vector<std::thread> threads;
    for (auto& body : bodies) threads.emplace_back(std::move(body));
    for (auto& thread : threads) thread.join();
}

class ConcurrencyTest : public orvtest::PVTreeTest {
protected:
    // Turns off the logging of values for these many pushes; the tests still rely on publishCount.
    void SetUp() override { binding->setLogValues(false); }

    orv::Factory factory{binding};
};

// Each test that pushes a fixed number from all of these threads makes 4 * 3000 = 12000 pushes.
constexpr int pushers = 4;
constexpr int pushesEach = 3000;

// A binding that only counts the int32 values published, without reading the
// PV (whose names are rewritten while its tree is initialized again).
class CountingInterface : public orvtest::RecordingInterface {
public:
    // Keeps a reference to the binding's counter, so the binding has to outlive the interface.
    CountingInterface(std::shared_ptr<orvtest::Recorder> recorder, const std::string& port,
                      std::atomic<long>& published)
        : orvtest::RecordingInterface(std::move(recorder), port, false), m_published(published) {}
    using orvtest::RecordingInterface::publishValue;
    // Relaxed order is enough: only the sum matters, and it is read after the threads have been
    // joined. The using declaration above keeps the other overloads visible, which this one would
    // otherwise hide.
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::int32_t&, const orv::statusPV_t&) override {
        m_published.fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::atomic<long>& m_published;
};

class CountingBinding : public orvtest::RecordingBinding {
public:
    orv::InterfaceBaseImpl* createPortInterface(const std::string& port) override {
        return new CountingInterface(m_recorder, port, published);
    }
    // One counter serves the interfaces of all ports, so it adds up over all rounds.
    std::atomic<long> published{0};
};

// Threads push into their own PVs under one port while another thread
// deinitializes the tree: each push reaches the port, through the pointer set
// while the PV is published or through the tree once it is not, and none is
// lost or fails. Several rounds, each on a tree of its own.
TEST_F(ConcurrencyTest, PushesUnderOnePortReachItWhileTheTreeIsDeinitialized) {
    auto counting = std::make_shared<CountingBinding>();
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        auto port = std::make_shared<orv::PortImpl>("Round" + std::to_string(round), orv::genericNode);
        std::vector<std::shared_ptr<Input>> pvs;
        // Each thread gets a PV of its own, so what the pushes share is the port and the tree
        // above them.
        for (int index = 0; index < pushers; ++index) {
            pvs.push_back(std::make_shared<Input>("P" + std::to_string(index), orv::genericInput));
            port->addChild(pvs.back());
        }
        port->initializeRootNode(nullptr, *counting);

        std::atomic<int> started{0};
        std::vector<std::function<void()>> bodies;
        for (const auto& pv : pvs) {
            // The shared pointer is captured by value, because the loop variable is gone by the
            // time the thread runs. Everything else is captured by reference and lives until the
            // threads are joined.
            bodies.push_back([&, pv] {
                ++started;
                for (int i = 0; i < pushesEach; ++i) pv->push(at(i), i, orv::statusOk);
            });
        }
        // Waiting until all four pushers have started lets the teardown fall among their pushes.
        // Without the wait it could be finished before the first push.
        bodies.push_back([&] {
            while (started < pushers) std::this_thread::yield();
            port->deinitializeRootNode();
        });
        finishWithin(std::chrono::seconds(120), [&] { runThreads(std::move(bodies)); });
    }
    // The sum is exact, 20 * 4 * 3000 = 240000, so a single lost or doubled push fails the test.
    EXPECT_EQ(counting->published.load(), static_cast<long>(rounds) * pushers * pushesEach);
}

TEST_F(ConcurrencyTest, FixedDecimationCountsExactlyWhileLinksChange) {
    auto data = add<Input>("Data", orv::genericInput);
    auto replica = add<Input>("Replica", orv::genericInput);
    Receiver<std::int32_t> stable("Stable");
    Receiver<std::int32_t> replicaReceiver("ReplicaCopy");
    Receiver<std::int32_t> churnA("ChurnA");
    Receiver<std::int32_t> churnB("ChurnB");
    for (auto* receiver : {&stable, &replicaReceiver, &churnA, &churnB}) addChild(receiver->pv);
    add<Input>("Other", orv::genericInput);
    initialize();
    // Two paths lead away from Data: straight to Stable, and through the replica to ReplicaCopy.
    // The links stay in place for the whole test, while the threads below add and remove others on
    // the same PV.
    factory.subscribe("Dev-Data", "Dev-Stable");
    factory.replicate("Dev-Data", "Dev-Replica");
    factory.subscribe("Dev-Replica", "Dev-ReplicaCopy");
    data->setDecimation(3);
    replica->setDecimation(4);

    std::atomic<bool> pushing{true};
    std::vector<std::function<void()>> bodies;
    std::atomic<int> finished{0};
    for (int thread = 0; thread < pushers; ++thread) {
        bodies.push_back([&, thread] {
            for (int i = 0; i < pushesEach; ++i) data->push(at(thread, i), i, orv::statusOk);
            // The increment gives each thread a different number, so exactly one of them, the last
            // to finish, sees 4 and stops the threads that change links.
            if (++finished == pushers) pushing = false;
        });
    }
    for (const char* churn : {"Dev-ChurnA", "Dev-ChurnB"}) {
        bodies.push_back([&, churn] {
            while (pushing) {
                factory.subscribe("Dev-Data", churn);
                factory.unsubscribe(churn);
            }
        });
    }
    // Decimation changes on another PV run through the same registry and
    // command paths without touching the counts of this one.
    bodies.push_back([&] {
        // The factor runs through 1 to 5 and starts again: 5 % 5 + 1 is 1.
        for (std::uint32_t factor = 1; pushing; factor = factor % 5 + 1) {
            binding->runCommand("Dev-Other", "decimation", {std::to_string(factor)});
            factory.replicate("Dev-Data", "Dev-Other");
            factory.stopReplicationTo("Dev-Other");
        }
    });
    finishWithin(std::chrono::seconds(120), [&] { runThreads(std::move(bodies)); });

    const std::size_t total = pushers * pushesEach;
    // Decimation thins out only what is published: 12000 pushes give 12000 / 3 = 4000 for Data and
    // 12000 / 4 = 3000 for the replica, however the four threads interleave. Subscribers receive
    // every value, so both receivers must count 12000.
    EXPECT_EQ(binding->publishCount("Dev-Data"), total / 3);
    EXPECT_EQ(binding->publishCount("Dev-Replica"), total / 4);
    EXPECT_EQ(stable.count(), total);
    EXPECT_EQ(replicaReceiver.count(), total);
    // Only an upper bound can be given: this receiver is linked for part of the time, so it may
    // miss any number of pushes but must not get one twice.
    EXPECT_LE(churnA.count(), total);
}

TEST_F(ConcurrencyTest, DecimationChangesDuringPushesLoseNoHandOut) {
    auto data = add<Input>("Data", orv::genericInput);
    Receiver<std::int32_t> stable("Stable");
    addChild(stable.pv);
    initialize();
    factory.subscribe("Dev-Data", "Dev-Stable");

    std::atomic<int> finished{0};
    std::vector<std::function<void()>> bodies;
    for (int thread = 0; thread < pushers; ++thread) {
        bodies.push_back([&, thread] {
            for (int i = 0; i < pushesEach; ++i) data->push(at(thread, i), i, orv::statusOk);
            ++finished;
        });
    }
    bodies.push_back([&] {
        // The factor runs through 0 to 6 again and again until the last pusher is done.
        for (std::uint32_t factor = 0; finished < pushers; factor = (factor + 1) % 7) data->setDecimation(factor);
    });
    bodies.push_back([&] {
        const char* texts[] = {"2", "5abc", "abc", " 1"};
        for (int i = 0; finished < pushers; ++i) {
            try {
                // A refused text throws, and the exception has to be caught inside the thread,
                // where it would otherwise end the process.
                binding->runCommand("Dev-Data", "decimation", {texts[i % 4]});
            } catch (const std::logic_error&) {
                // "5abc" and "abc" are refused; the factor stays.
            }
        }
    });
    finishWithin(std::chrono::seconds(120), [&] { runThreads(std::move(bodies)); });

    // The subscriber must see all 12000 values whatever the factor is at the time. How many are
    // published depends on timing, so the next check only sets a limit.
    EXPECT_EQ(stable.count(), static_cast<std::size_t>(pushers * pushesEach));
    EXPECT_LE(binding->publishCount("Dev-Data"), static_cast<std::size_t>(pushers * pushesEach));
}

// Each subscription of a receiver that unsubscribes itself on its first value
// yields exactly one value, however many threads push meanwhile.
TEST_F(ConcurrencyTest, ReceiverUnsubscribingItselfWhileOthersPush) {
    auto data = add<Input>("Data", orv::genericInput);
    std::atomic<int> received{0};
    Receiver<std::int32_t> quitter("Quitter", [&](const std::int32_t&) {
        // The order matters: the count rises only after unsubscribe has returned, and the
        // subscribing thread waits for the count. It therefore makes the next subscription when
        // the old link is gone, and this call cannot remove the new one.
        factory.unsubscribe("Dev-Quitter");
        ++received;
    });
    Receiver<std::int32_t> stable("Stable");
    addChild(quitter.pv);
    addChild(stable.pv);
    initialize();
    factory.subscribe("Dev-Data", "Dev-Stable");

    constexpr int subscriptions = 50;
    std::atomic<bool> pushing{true};
    std::atomic<std::size_t> pushed{0};
    std::vector<std::function<void()>> bodies;
    for (int thread = 0; thread < pushers; ++thread) {
        bodies.push_back([&, thread] {
            for (int i = 0; pushing; ++i) {
                data->push(at(thread, i), i, orv::statusOk);
                // Counted after the push has returned, so the total matches the values handed to
                // the receiver that stays subscribed.
                ++pushed;
            }
        });
    }
    bodies.push_back([&] {
        for (int round = 1; round <= subscriptions; ++round) {
            factory.subscribe("Dev-Data", "Dev-Quitter");
            while (received < round) std::this_thread::yield();
        }
        pushing = false;
    });
    finishWithin(std::chrono::seconds(120), [&] { runThreads(std::move(bodies)); });

    // One more push once all threads are joined: the quitter must stay at its 50 values, while the
    // stable receiver gets this one too, hence pushed + 1.
    data->push(at(99), 99, orv::statusOk);
    EXPECT_EQ(quitter.count(), static_cast<std::size_t>(subscriptions));
    EXPECT_EQ(stable.count(), pushed + 1);
}

TEST_F(ConcurrencyTest, ReadsSeeEachStoredValueWithItsOwnTimestamp) {
    auto data = add<orv::PVVariableInImpl<std::vector<double>>>("Data", orv::genericInput);
    initialize();
    std::atomic<bool> writing{true};
    std::atomic<int> mismatches{0};
    std::vector<std::function<void()>> bodies;
    bodies.push_back([&] {
        // All 64 elements equal the seconds of the timestamp stored with them, so a reader can
        // check a value without knowing which write it came from.
        for (int i = 1; i <= 20000; ++i) data->setValue(at(i), std::vector<double>(64, i));
        writing = false;
    });
    bodies.push_back([&] {
        // The second writer uses negative numbers, so its values can never be mistaken for those
        // of the first.
        for (int i = 1; writing; ++i) data->push(at(-i), std::vector<double>(64, -i), orv::statusOk);
    });
    for (int reader = 0; reader < 3; ++reader) {
        bodies.push_back([&] {
            timespec timestamp{};
            std::vector<double> value;
            while (writing) {
                data->read(&timestamp, &value);
                // Every element is checked, which catches a vector mixed from two writes as well
                // as a whole vector paired with the timestamp of another write.
                for (double element : value)
                    if (element != static_cast<double>(timestamp.tv_sec)) ++mismatches;
            }
        });
    }
    finishWithin(std::chrono::seconds(120), [&] { runThreads(std::move(bodies)); });
    EXPECT_EQ(mismatches, 0);
}

// Driver code inside a hand-out calls the registry while another thread's
// hand-out does the same on the other PV, and a third thread changes their
// links and creates and destroys a subscribed device. Nothing may wait for
// another thread in a circle, and nothing may reach a PV that was removed.
// Inside a hand-out, another thread links a PV (its request is queued, as the
// source is busy) and then the hand-out's own thread unlinks it: the request
// made last holds, for receivers and replicas, and the registry agrees.
TEST_F(ConcurrencyTest, TheLinkRequestMadeLastHoldsAcrossThreads) {
    auto source = add<Input>("Src", orv::genericInput);
    add<Input>("Rep", orv::genericInput);
    bool once = true;
    Receiver<std::int32_t> control("Ctl", [&](const std::int32_t&) {
        if (!std::exchange(once, false)) return;
        std::thread other([&] {
            factory.subscribe("Dev-Src", "Dev-Out");
            factory.replicate("Dev-Src", "Dev-Rep");
        });
        other.join();
        factory.unsubscribe("Dev-Out");
        factory.stopReplicationTo("Dev-Rep");
    });
    Receiver<std::int32_t> out("Out");
    addChild(control.pv);
    addChild(out.pv);
    initialize();
    factory.subscribe("Dev-Src", "Dev-Ctl");

    // The hand-out that asked may still reach them; later pushes may not.
    finishWithin(std::chrono::seconds(60), [&] { source->push(at(1), 1, orv::statusOk); });
    const std::size_t outAfterHandOut = out.count();
    const std::size_t repAfterHandOut = binding->publishCount("Dev-Rep");
    source->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(out.count(), outAfterHandOut);
    EXPECT_EQ(binding->publishCount("Dev-Rep"), repAfterHandOut);
    // The registry agrees: a replication back is no cycle, and a link made
    // and undone outside any hand-out leaves nothing.
    EXPECT_EQ(orvtest::logicError([&] { factory.replicate("Dev-Rep", "Dev-Src"); }), "no error");
    factory.stopReplicationTo("Dev-Src");
    factory.subscribe("Dev-Src", "Dev-Out");
    factory.unsubscribe("Dev-Out");
    source->push(at(3), 3, orv::statusOk);
    EXPECT_EQ(out.count(), outAfterHandOut);
}

// Driver code inside a hand-out calls the registry while another thread's
// hand-out does the same on the other PV, and a third thread changes their
// links and creates and destroys a subscribed device. Nothing may wait for
// another thread in a circle, and nothing may reach a PV that was removed.
TEST_F(ConcurrencyTest, RegistryCallsInsideHandOutsDoNotDeadlock) {
    auto first = add<Input>("A", orv::genericInput);
    auto second = add<Input>("B", orv::genericInput);
    for (const char* name : {"RepA", "RepB"}) add<Input>(name, orv::genericInput);
    // Runs inside a hand-out of A and changes links of B, while OnB does the reverse inside a
    // hand-out of B. If a push held a lock that the registry calls need, the two threads could
    // each wait for the other.
    Receiver<std::int32_t> onA("OnA", [&](const std::int32_t&) {
        factory.subscribe("Dev-B", "Dev-ExtraA");
        factory.replicate("Dev-B", "Dev-RepA");
        factory.unsubscribe("Dev-ExtraA");
        factory.stopReplicationTo("Dev-RepA");
    });
    Receiver<std::int32_t> onB("OnB", [&](const std::int32_t&) {
        factory.subscribe("Dev-A", "Dev-ExtraB");
        factory.replicate("Dev-A", "Dev-RepB");
        factory.unsubscribe("Dev-ExtraB");
        factory.stopReplicationTo("Dev-RepB");
    });
    Receiver<std::int32_t> extraA("ExtraA");
    Receiver<std::int32_t> extraB("ExtraB");
    for (auto* receiver : {&onA, &onB, &extraA, &extraB}) addChild(receiver->pv);
    initialize();
    factory.subscribe("Dev-A", "Dev-OnA");
    factory.subscribe("Dev-B", "Dev-OnB");

    constexpr int pushes = 2000;
    std::atomic<int> finished{0};
    std::vector<std::function<void()>> bodies;
    for (const auto& pv : {first, second}) {
        bodies.push_back([&, pv] {
            for (int i = 0; i < pushes; ++i) pv->push(at(i), i, orv::statusOk);
            ++finished;
        });
    }
    // Works on ExtraB and RepA, which the receivers above link and unlink too. A link may thus
    // already exist or already be gone when a call is made, and no call may throw on that, as it
    // would end the process.
    bodies.push_back([&] {
        while (finished < 2) {
            factory.subscribe("Dev-A", "Dev-ExtraB");
            factory.replicate("Dev-A", "Dev-RepA");
            factory.unsubscribe("Dev-ExtraB");
            factory.stopReplicationTo("Dev-RepA");
        }
    });
    bodies.push_back([&] {
        for (int round = 0; finished < 2; ++round) {
            // The round number gives each device a name of its own, Dev0, Dev1 and so on, apart
            // from the fixture's "Dev".
            auto device = std::make_shared<orv::PortImpl>("Dev" + std::to_string(round), orv::genericNode);
            Receiver<std::int32_t> sink("Sink");
            device->addChild(sink.pv);
            device->initializeRootNode(nullptr, *binding);
            factory.subscribe("Dev-A", device->getFullName() + "-Sink");
            factory.subscribe("Dev-B", device->getFullName() + "-Sink");
            // The device is taken down without unsubscribing its sink first, and the sink is
            // destroyed right after at the end of the round. Deinitializing must therefore end the
            // links, or a later push on A or B would reach a PV that no longer exists.
            device->deinitializeRootNode();
        }
    });
    finishWithin(std::chrono::seconds(120), [&] { runThreads(std::move(bodies)); });

    // The links to OnA and OnB are never touched by the other threads, so each must receive all
    // 2000 pushes of its PV despite the changes around it.
    EXPECT_EQ(onA.count(), static_cast<std::size_t>(pushes));
    EXPECT_EQ(onB.count(), static_cast<std::size_t>(pushes));
}

}  // namespace
