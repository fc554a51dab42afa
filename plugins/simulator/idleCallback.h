// orvsimulator::IdleCallback: a state callback that does nothing and an
// allow-change predicate that allows every change, for simulated nodes whose
// hardware has nothing to do on a transition.
//
//   orv::FirmwareArgs_t args(IdleCallback{this}, IdleCallback{this}, ..., IdleCallback{this}, write, orv::OFF);
//
// It holds its owner's address only so that every byte of it is set: GCC 12
// takes copies of std::function objects around empty lambdas for reads of
// uninitialized memory (-Wmaybe-uninitialized) once they are inlined.
#ifndef ORV_PLUGINS_SIMULATOR_IDLECALLBACK_H
#define ORV_PLUGINS_SIMULATOR_IDLECALLBACK_H

#include "orv/types.h"

namespace orvsimulator {

struct IdleCallback {
    const void* owner;
    void operator()() const {}
    bool operator()(orv::state_t, orv::state_t, orv::state_t) const { return true; }
};

}  // namespace orvsimulator

#endif
