// Destroying a device while calls into it create or destroy other devices:
// two consoles on one memory binding with the real "Reentrant" test driver.
// A call or a transition that needs the process-wide initialization mutex
// must not be waited for while a destroy holds it; and no call may reach a
// device after its driver deallocated it (the driver aborts if one does).
//
// Every scenario runs under a deadline: a deadlock fails the test by ending
// the process instead of stalling the run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "memoryControlSystem.h"
#include "orv/factory.h"

namespace {

const std::chrono::seconds deadline(60);

// Runs each script on a console of its own, all at once, and returns what
// each console answered. Ends the process when they do not finish in time.
std::vector<std::string> runConsoles(orvmemory::MemoryControlSystem& binding, const std::vector<std::string>& scripts,
                                     const char* scenario) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
    };
    auto shared = std::make_shared<Shared>();
    std::vector<std::string> answers(scripts.size());
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < scripts.size(); ++index) {
        threads.emplace_back([&binding, &scripts, &answers, shared, index] {
            std::istringstream in(scripts[index]);
            std::ostringstream out;
            orvmemory::Console console(binding, binding.store(), in, out, false);
            console.run();
            answers[index] = out.str();
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->done;
            shared->finished.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (!shared->finished.wait_for(lock, deadline, [&] { return shared->done == scripts.size(); })) {
            std::fprintf(stderr, "%s: the consoles did not finish within %d seconds (deadlock)\n", scenario,
                         static_cast<int>(deadline.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }
    for (std::thread& thread : threads) thread.join();
    return answers;
}

std::string repeated(const std::string& lines, int times) {
    std::string script;
    for (int round = 0; round < times; ++round) script += lines;
    return script;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class DestroyConcurrency : public ::testing::Test {
protected:
    DestroyConcurrency() : m_binding(std::make_shared<orvmemory::MemoryControlSystem>()), m_factory(m_binding) {}

    ~DestroyConcurrency() override { m_binding->preDelete(); }

    void create(const std::string& device, const std::map<std::string, std::string>& parameters = {}) {
        m_factory.createDevice("Reentrant", device, parameters);
    }

    std::shared_ptr<orvmemory::MemoryControlSystem> m_binding;
    orv::Factory m_factory;
};

// The writer of a-Spawn creates and destroys a device while another console
// destroys and re-creates a. A write that finds a gone or being destroyed is
// answered with an error; any other answer is a fault.
TEST_F(DestroyConcurrency, ConsoleDestroysDeviceWhoseWriterCreatesADevice) {
    create("a");
    const int rounds = 200;
    std::vector<std::string> answers =
        runConsoles(*m_binding, {repeated("write a-Spawn 1\n", rounds), repeated("destroy a\ncreate Reentrant a\n", rounds)},
                    "console destroy");

    EXPECT_EQ(occurrences(answers[1], "\ndestroyed a\n"), static_cast<std::size_t>(rounds)) << answers[1];
    EXPECT_EQ(occurrences(answers[1], "\ncreated a\n"), static_cast<std::size_t>(rounds)) << answers[1];
    EXPECT_EQ(occurrences(answers[0], "error:"), occurrences(answers[0], "error: unknown PV 'a-Spawn'") +
                                                     occurrences(answers[0], "has been destroyed"))
        << answers[0];
}

// The same with the destroy started by a driver: the writer of c-Kill
// destroys and re-creates a.
TEST_F(DestroyConcurrency, DriverDestroysDeviceWhoseWriterCreatesADevice) {
    create("a");
    create("c", {{"kill", "a"}});
    const int rounds = 200;
    std::vector<std::string> answers = runConsoles(
        *m_binding, {repeated("write a-Spawn 1\n", rounds), repeated("write c-Kill 1\n", rounds)}, "driver destroy");

    EXPECT_EQ(occurrences(answers[1], "\nok\n"), static_cast<std::size_t>(rounds)) << answers[1];
    EXPECT_EQ(occurrences(answers[0], "error:"), occurrences(answers[0], "error: unknown PV 'a-Spawn'") +
                                                     occurrences(answers[0], "has been destroyed"))
        << answers[0];
}

// An asynchronous transition whose callback creates a device while its own
// device is destroyed.
TEST_F(DestroyConcurrency, DestroyWhileTransitionCreatesADevice) {
    create("a");
    const int rounds = 10;
    std::vector<std::string> answers =
        runConsoles(*m_binding, {repeated("run a-Stage switchOn\ndestroy a\ncreate Reentrant a\n", rounds)},
                    "transition");

    EXPECT_EQ(occurrences(answers[0], "\ndestroyed a\n"), static_cast<std::size_t>(rounds)) << answers[0];
    EXPECT_EQ(occurrences(answers[0], "error:"), 0u) << answers[0];
}

}  // namespace
