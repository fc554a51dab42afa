// orv::HandOutScope: marks the calling thread as inside a hand-out of an input
// PV (its lock held while its receivers are written and its replicas pushed)
// for the scope's lifetime.
//
//   {
//       HandOutScope scope;
//       ... write the receivers, push the replicas ...
//   }
//   if (HandOutScope::isActive()) ...  // a lock of a hand-out may be held
//
// Code that would wait for another thread asks first: a thread inside a
// hand-out holds a PV's lock that the other thread's push may need, so it
// must not wait for that thread (core/orderedPublisher.h).
//
// Thread safety: the mark is per thread; one counter in thread-local storage.
#ifndef ORV_CORE_HANDOUTSCOPE_H
#define ORV_CORE_HANDOUTSCOPE_H

#include <cstdint>

namespace orv {

class HandOutScope {
public:
    HandOutScope() noexcept;
    ~HandOutScope();

    HandOutScope(const HandOutScope&) = delete;
    HandOutScope& operator=(const HandOutScope&) = delete;

    // Whether the calling thread is inside at least one hand-out.
    static bool isActive() noexcept;
};

}  // namespace orv

#endif
