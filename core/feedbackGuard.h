// orv::feedbackLoopError: how far a value may come back to where it was handed
// out on one thread, and the error that stops it.
//
// An input PV counts how often its hand-out is re-entered on one thread; an
// OrderedPublisher counts how many generations of entries were queued from
// inside its own pushes. Past maxHandOutNesting either is a feedback loop (a
// setting subscribed to its own readback, a machine's "getState" feeding its
// own "setState"), stopped with this error.
//
// Thread safety: a pure function of its argument.
#ifndef ORV_CORE_FEEDBACKGUARD_H
#define ORV_CORE_FEEDBACKGUARD_H

#include <cstdint>
#include <string>

#include "orv/exceptions.h"

namespace orv {

constexpr std::uint32_t maxHandOutNesting = 8;

// The error for the PV with that full name.
OrvError feedbackLoopError(const std::string& pvFullName);

}  // namespace orv

#endif
