// orv::PendingReleases: the destroys under way, from the moment a destroy
// takes its device out of the binding's tables until the driver's
// deallocateDevice has returned and the roots are let go, and the library's
// own threads that finish some of them.
//
// A binding's preDelete waits until none is under way, so that every device
// is deallocated once before the process ends, whichever thread destroys it
// and however long that destroy waits for the calls still running in it.
//
// A destroy started inside a call leaves its waits and the release to the
// thread's outermost call. When that call is the driver's own (a push,
// setValue or setState on a thread of the driver's, or a machine's transition
// thread), they must not run there: deallocateDevice may join the very thread
// it runs on. They run on a thread of the library's instead
// (runOnLibraryThread), once that call has returned.
//
//   PendingReleases::Counted counted;  // taken with the device, under the device lock
//   ...                                // carried along until the release is done
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_CORE_PENDINGRELEASES_H
#define ORV_CORE_PENDINGRELEASES_H

#include <functional>

namespace orv {

class PendingReleases {
public:
    // One destroy under way, counted while the object lives.
    class Counted {
    public:
        Counted();
        ~Counted();
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    };

    // Runs `work` on a new thread of the library's, detached; `work` must not
    // throw. When no thread can be started it runs here.
    static void runOnLibraryThread(std::function<void()> work);
    // Waits until no destroy is under way.
    static void waitUntilNone();
};

}  // namespace orv

#endif
