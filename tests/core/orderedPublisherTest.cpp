// The ordered publisher with more than one caller at a time: each call gets
// the errors of its own entries, whichever thread pushed them; a call re-entered
// from inside a push pushes its entries at once, nested in that push; a call
// inside a hand-out never waits for the pushing thread and leaves its errors
// to the report. Threaded cases run under a bounded wait.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/handOutScope.h"
#include "core/orderedPublisher.h"
#include "support/boundedWait.h"

namespace {

typedef orv::OrderedPublisher<int> publisher_t;

// Pushes into a log; entry 1 waits, once it has been logged, until the test
// lets it go; a negative entry throws "refused <entry>".
class Fixture {
public:
    // Queues the value and publishes it; what publish() throws, as text.
    std::string publish(int value) {
        publisher_t::Ticket ticket(m_publisher);
        m_publisher.enqueue(value, ticket);
        try {
            m_publisher.publish(
                ticket, [this](int entry) { push(entry); },
                [this](int entry, const std::exception_ptr& error) { report(entry, error); });
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    void push(int entry) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pushed.push_back(entry);
            m_changed.notify_all();
        }
        if (entry == 1) m_letGo.wait();
        if (m_onPush) m_onPush(entry);
        if (entry < 0) throw std::runtime_error("refused " + std::to_string(entry));
    }
    void report(int entry, const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reported.push_back(std::to_string(entry) + ": " + failure.what());
        }
    }
    void waitUntilPushed(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_pushed.size() >= count; });
    }
    std::vector<int> pushed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pushed;
    }
    std::vector<std::string> reported() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reported;
    }

    void letGo() { m_release.set_value(); }
    // Publishes entry 1 on a thread of its own, which is held in its push
    // until letGo(); returns once it is held there.
    std::thread holdPushing(std::string* result) {
        std::thread pushing([this, result] { *result = publish(1); });
        waitUntilPushed(1);
        return pushing;
    }

    std::function<void(int)> m_onPush;

private:
    std::promise<void> m_release;
    std::shared_future<void> m_letGo = m_release.get_future().share();
    publisher_t m_publisher{[] { return std::string("Test-Value"); }};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_pushed;
    std::vector<std::string> m_reported;
};

// Thread A pushes entry 1 and is held there; thread B queues a refused entry
// meanwhile. A pushes it, but the refusal is B's.
TEST(OrderedPublisher, AnErrorReachesTheCallThatQueuedTheEntry) {
    Fixture fixture;
    std::string first = "not returned";
    std::string second = "not returned";
    orvtest::finishWithin(std::chrono::seconds(60), [&] {
        std::thread a = fixture.holdPushing(&first);
        std::thread b([&] { second = fixture.publish(-2); });
        // B waits for its entry, which A pushes once it is let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fixture.letGo();
        a.join();
        b.join();
    });
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "refused -2");
    EXPECT_EQ(fixture.pushed(), (std::vector<int>{1, -2}));
    EXPECT_EQ(fixture.reported(), std::vector<std::string>{});
}

// A push of entry 3 publishes entry -4 from inside: -4 waits behind what is
// queued (every receiver sees 3 before it), the inner call returns at once,
// and the outer call, whose chain it is, gets its refusal once it is pushed.
TEST(OrderedPublisher, ACallFromInsideAPushQueuesItsEntryInTheOuterChain) {
    Fixture fixture;
    std::string inner = "not called";
    std::vector<int> pushedWhenInnerReturned;
    fixture.m_onPush = [&](int entry) {
        if (entry != 3) return;
        inner = fixture.publish(-4);
        pushedWhenInnerReturned = fixture.pushed();
    };
    EXPECT_EQ(fixture.publish(3), "refused -4");
    EXPECT_EQ(inner, "");
    EXPECT_EQ(pushedWhenInnerReturned, (std::vector<int>{3}));
    EXPECT_EQ(fixture.pushed(), (std::vector<int>{3, -4}));
    EXPECT_EQ(fixture.reported(), std::vector<std::string>{});
}

// Every push publishes the next value from inside: a feedback loop. The ninth
// generation is not pushed, and the call that started it gets the error.
TEST(OrderedPublisher, EntriesThatKeepComingBackAreStoppedAfterEightGenerations) {
    Fixture fixture;
    fixture.m_onPush = [&](int entry) { fixture.publish(entry + 1); };
    orvtest::finishWithin(std::chrono::seconds(60), [&] {
        EXPECT_EQ(fixture.publish(10), "A value handed out by Test-Value came back to it 8 times on one thread: the "
                                       "feedback loop through its receivers or replicas is stopped");
    });
    EXPECT_EQ(fixture.pushed(), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // Nothing is left: the next call is pushed alone.
    fixture.m_onPush = nullptr;
    EXPECT_EQ(fixture.publish(30), "");
    EXPECT_EQ(fixture.pushed().back(), 30);
}

// B publishes from inside a hand-out while A is held pushing: B returns at
// once without its entry's error, which goes to the report once A pushes it.
TEST(OrderedPublisher, ACallInsideAHandOutDoesNotWaitForTheThreadPushing) {
    Fixture fixture;
    std::string first = "not returned";
    std::string second = "not returned";
    orvtest::finishWithin(std::chrono::seconds(60), [&] {
        std::thread a = fixture.holdPushing(&first);
        std::thread b([&] {
            orv::HandOutScope handOut;
            second = fixture.publish(-5);
        });
        b.join();  // returns while A is still held
        EXPECT_EQ(second, "");
        fixture.letGo();
        a.join();
    });
    EXPECT_EQ(first, "");
    EXPECT_EQ(fixture.pushed(), (std::vector<int>{1, -5}));
    EXPECT_EQ(fixture.reported(), (std::vector<std::string>{"-5: refused -5"}));
}

}  // namespace
