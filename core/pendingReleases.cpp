#include "core/pendingReleases.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace orv {

namespace {

// Never destroyed: a release thread may still be leaving while the process
// exits.
struct Pending {
    std::mutex mutex;
    std::condition_variable none;
    std::size_t count = 0;  // guarded by mutex
};

Pending& pending() {
    static Pending* const state = new Pending;
    return *state;
}

}  // namespace

PendingReleases::Counted::Counted() {
    std::lock_guard<std::mutex> lock(pending().mutex);
    ++pending().count;
}

PendingReleases::Counted::~Counted() {
    std::lock_guard<std::mutex> lock(pending().mutex);
    if (--pending().count == 0) pending().none.notify_all();
}

void PendingReleases::runOnLibraryThread(std::function<void()> work) {
    const std::shared_ptr<std::function<void()>> shared = std::make_shared<std::function<void()>>(std::move(work));
    try {
        // Detached: the driver's threads are what deallocateDevice joins, and
        // this one is nobody's to join; waitUntilNone tells when its destroy
        // is done.
        std::thread([shared] { (*shared)(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: run here, the way it was before.
        (*shared)();
    }
}

void PendingReleases::waitUntilNone() {
    std::unique_lock<std::mutex> lock(pending().mutex);
    pending().none.wait(lock, [] { return pending().count == 0; });
}

}  // namespace orv
