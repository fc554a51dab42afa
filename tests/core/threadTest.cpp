// Threads: names, joining, shared handles and the ends that must not take the
// process down.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "core/threadStd.h"
#include "orv/thread.h"

namespace {

// Wraps the implementation in the public handle, so the tests that use it see copying, joining and
// release as a caller does.
orv::Thread startThread(const std::string& name, std::function<void()> function) {
    return orv::Thread(std::make_shared<orv::ThreadStd>(nullptr, name, std::move(function)));
}

std::string currentThreadName() {
    // Zero filled, so the result is an empty string if the call fails. Linux thread names take at
    // most 16 bytes with the terminator, so 64 is ample.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Gives the calling thread a name for the scope and restores the previous one.
class ScopedThreadName {
public:
    explicit ScopedThreadName(const char* name) : m_previous(currentThreadName()) {
        pthread_setname_np(pthread_self(), name);
    }
    ~ScopedThreadName() { pthread_setname_np(pthread_self(), m_previous.c_str()); }

private:
    std::string m_previous;
};

// Waits up to ten seconds for a flag (sanitizer builds on a loaded machine are slow).
bool eventually(const std::atomic<bool>& flag) {
    for (int attempt = 0; attempt < 10000 && !flag.load(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reads the flag once more, so a change during the last sleep still counts.
    return flag.load();
}

TEST(ThreadTest, NamesOfUpToFifteenBytesAreApplied) {
    ScopedThreadName creator("creator");
    struct Case {
        std::string name;
        std::string seen;
    };
    // Linux holds 15 bytes and a terminator. The 16-byte name is refused, so that thread keeps the
    // name inherited from the thread that started it, here "creator". getName still returns the
    // full requested name in both cases.
    const Case cases[] = {
        {"fifteen-bytes-x", "fifteen-bytes-x"},
        {"sixteen-bytes-xy", "creator"},
    };
    for (const Case& test : cases) {
        // The name is set after the thread started: wait until construction returned.
        std::promise<void> named;
        // The closure is stored in a std::function, which must be copyable. A std::future can only
        // be moved, a shared one can be copied into the lambda.
        std::shared_future<void> namedFuture = named.get_future().share();
        std::string seen;
        auto thread = std::make_shared<orv::ThreadStd>(nullptr, test.name, [&, namedFuture] {
            namedFuture.wait();
            seen = currentThreadName();
        });
        named.set_value();
        thread->join();
        // `seen` is written on the other thread without a lock; the join before this read makes it
        // visible here.
        EXPECT_EQ(seen, test.seen) << test.name;
        EXPECT_EQ(thread->getName(), test.name);
    }
}

TEST(ThreadTest, JoinWaitsAndASecondJoinThroughAnyCopyFails) {
    std::atomic<bool> finished{false};
    orv::Thread thread = startThread("worker", [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    // Copied and assigned handles stand for the same thread, so one join uses it up for all three.
    orv::Thread copy(thread);
    orv::Thread assigned;
    assigned = copy;

    thread.join();
    EXPECT_TRUE(finished.load());
    EXPECT_THROW(thread.join(), std::system_error);
    EXPECT_THROW(copy.join(), std::system_error);
    EXPECT_THROW(assigned.join(), std::system_error);
}

TEST(ThreadTest, JoiningFromTheThreadItselfFails) {
    // The function needs its own handle, which exists only once startThread has returned. The
    // promise passes it in, and get() blocks until it is there.
    std::promise<orv::Thread> handOver;
    std::future<orv::Thread> own = handOver.get_future();
    std::atomic<bool> refused{false};
    orv::Thread thread = startThread("self", [&] {
        orv::Thread self = own.get();
        // The error is caught inside the function, so the test sees the refusal itself and not the
        // report for an escaped exception.
        try {
            self.join();
        } catch (const std::system_error&) {
            refused = true;
        }
    });
    handOver.set_value(thread);
    thread.join();
    EXPECT_TRUE(refused.load());
}

TEST(ThreadTest, ExceptionLeavingTheFunctionIsReportedNotFatal) {
    testing::internal::CaptureStderr();
    orv::Thread failing = startThread("failing", [] { throw std::runtime_error("sensor lost"); });
    failing.join();
    // An int carries no message, so for this thread only the name is looked for in the report.
    orv::Thread odd = startThread("odd", [] { throw 42; });
    odd.join();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("failing"), std::string::npos) << output;
    EXPECT_NE(output.find("sensor lost"), std::string::npos) << output;
    EXPECT_NE(output.find("odd"), std::string::npos) << output;
}

TEST(ThreadTest, LastHandleOfARunningThreadWaitsForIt) {
    std::atomic<bool> finished{false};
    {
        // Nobody joins. Leaving the scope drops the last handle, which has to block until the
        // function ends; otherwise the flag would still be false at the check below.
        orv::Thread thread = startThread("unjoined", [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
    }
    EXPECT_TRUE(finished.load());
}

TEST(ThreadTest, LastHandleReleasedOnTheThreadItselfLetsItEnd) {
    std::promise<orv::Thread> handOver;
    std::future<orv::Thread> own = handOver.get_future();
    std::promise<void> mainReleased;
    std::future<void> mainReleasedFuture = mainReleased.get_future();
    std::atomic<bool> released{false};
    // Locals are destroyed in reverse order, so `done`, declared first, sets the flag only after
    // `self` has gone. The flag therefore means that releasing the handle on its own thread came
    // to an end.
    struct SetOnExit {
        std::atomic<bool>& flag;
        ~SetOnExit() { flag = true; }
    };
    orv::Thread thread = startThread("owner", [&] {
        SetOnExit done{released};
        orv::Thread self = own.get();
        // Holds the thread until the main one has dropped its handle; without this wait `self`
        // might not be the last.
        mainReleasedFuture.wait();
        // `self` is now the last handle and goes before `done`.
    });
    handOver.set_value(thread);
    thread = orv::Thread();
    mainReleased.set_value();
    // No handle is left to join, so the end of the thread can only be polled for.
    EXPECT_TRUE(eventually(released));
}

}  // namespace
