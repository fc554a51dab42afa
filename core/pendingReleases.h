// orv::PendingReleases: the device releases that a destroy started inside a
// call left for later, and the library's own threads that run some of them.
//
// A destroy from inside a call leaves the driver's deallocateDevice (and the
// release of the roots) to the outermost call on that thread. When that
// outermost call is the driver's own (a push, setValue or setState on a
// thread of the driver's, or a machine's transition thread), the release
// must not run there: deallocateDevice would join the very thread it runs
// on. It runs on a thread of the library's instead, once that call has
// returned. A binding's preDelete waits for every release still pending, so
// that each device is deallocated before the process ends.
//
//   PendingReleases::add();                      // when a release is deferred
//   ...                                          // later, the outermost call:
//   PendingReleases::runOnLibraryThread(release); // or release(); done();
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_CORE_PENDINGRELEASES_H
#define ORV_CORE_PENDINGRELEASES_H

#include <functional>

namespace orv {

class PendingReleases {
public:
    // Counts a release that has been deferred and has not run yet.
    static void add();
    // The counted release has run.
    static void done();
    // Runs `release` on a new thread of the library's and counts it done
    // afterwards; `release` must not throw. When no thread can be started it
    // runs here, as before.
    static void runOnLibraryThread(std::function<void()> release);
    // Waits until no counted release is pending.
    static void waitUntilNone();
};

}  // namespace orv

#endif
