/*
 * A packaged task carries the body's outcome from the runner thread to the waiting caller through
 * a future.
 */
#include "support/boundedWait.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace orvtest {

void finishWithin(std::chrono::seconds limit, const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "did not finish within %lld s: deadlock\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    // Join first: unwinding past a joinable std::thread would terminate the process.
    runner.join();
    done.get();
}

}  // namespace orvtest
