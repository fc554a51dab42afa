// orv::StateMachine: the life cycle of a device function.
//
// A driver gives each node that has a life cycle one state machine, with a
// callback per transition and a predicate that may refuse a change:
//
//   orv::StateMachine machine(false,                       // synchronous
//                             [&] { hw.powerUp(); },       // OFF -> ON
//                             [&] { hw.powerDown(); },     // ON -> OFF
//                             [&] { hw.arm(); },           // ON -> RUNNING
//                             [&] { hw.disarm(); },        // RUNNING -> ON
//                             [&] { hw.reset(); },         // FAULT -> OFF
//                             [](orv::state_t, orv::state_t, orv::state_t) { return true; },
//                             orv::ON);                    // follows its parent up to ON
//   channel.addStateMachine(machine);
//
// The machine starts in OFF when its tree is initialized and publishes the PVs
// "setState", "getState" and "getGlobalState" and the commands "switchOn",
// "switchOff", "start" and "stop" (the node that owns it offers the same four).
// A refused request throws an orv::StateMachineError; a callback that throws
// orv::StateMachineRollBack returns the machine to its previous state, any
// other exception of a callback sends it to FAULT, and neither reaches the
// caller (they are logged). When the machine changes state, the sibling nodes
// whose auto-enable level is at least the new state follow it.
//
// Thread safety: every operation may be called from any thread once the tree
// is initialized; the states of all machines share one process-wide lock.
// A callback must not deinitialize its own machine's tree; it may destroy its
// device (Factory::destroyDevice), which deallocates the device once the
// transition has settled: on the thread that ran the callback when a
// binding's call started it, otherwise (the driver's own setState, an
// asynchronous machine's transition thread) on a thread of the library's.
// Once the device is destroyed, setState throws orv::OrvError ("The object
// <machine> belongs to a device that has been destroyed") and starts
// nothing: no transition thread is started once the destroy has closed the
// machine, so the threads it joins are all there are. A client's setState
// still waiting for a push of this machine's states when a receiver of that
// push destroys the device goes on and ends before the device is released.
//
// Each state is pushed through "getState" after that lock is released, in
// the order the states were set, one thread at a time per machine. A state
// set from inside a push of "getState" (by a receiver, or a receiver's
// setState) is pushed once that push is over, after the states queued before
// it, so every receiver and replica sees every state in order and ends with
// the one in force; setState then returns before it is pushed, and the call
// whose push it came from gets what its push throws. A state that keeps
// coming back that way is stopped after 8 rounds with the feedback guard's
// orv::OrvError ("A value handed out by <getState> came back to it 8 times on
// one thread: ..."). When
// setState returns, the states it set (the intermediate one; for a
// synchronous machine the final one too) have been pushed, and what a
// receiver of "getState" threw for them had the effect it would have had if
// setState had pushed them itself (a refused intermediate state is thrown
// and the machine returns to its state; a refused final state sends it to
// FAULT), even where they were pushed by another thread that was already
// pushing the machine's states: setState waits for that thread, and the
// receivers then run on it. One exception: called inside a hand-out of a PV
// (a "setState" subscribed to a PV that is being pushed, or any code such a
// push runs), setState does not wait for another thread, whose push may need
// that PV. An asynchronous machine then leaves its intermediate state to its
// new transition thread, which pushes it before the callback runs (or
// leaves it to a thread already pushing the machine's states); a
// synchronous one pushes its states itself unless another thread is pushing
// the machine's states, which then pushes them. So setState may return
// before its states are pushed, and what a receiver throws for them is
// logged by the machine at error level ("Error while pushing the state " +
// name + ": " + text) and changes nothing. A refused final state is only
// logged, too, once another request has moved the machine on. An asynchronous machine's next
// callback waits, on its own thread, for the previous transition's thread to
// end.
//
// The allow-change predicate is asked while that lock is held, so it must be
// quick and must not wait for another thread. It may read the states of any
// machine (getLocalState, getGlobalState, canChange, ...) and its driver's own
// data. It may request a state change of any machine, its own included:
// setState then returns at once and the change is carried out on the same
// thread after the lock is released, once the change the predicate was asked
// about is done (or refused), whatever the predicate answered; what that
// change throws is logged by the machine asked, at error level, not thrown.
// A destroyDevice it calls is likewise carried out once the lock is released.
// It must not push or store a PV (nor write one whose writer does), link or
// unlink PVs, or create or initialize a device.
#ifndef ORV_STATEMACHINE_H
#define ORV_STATEMACHINE_H

#include <functional>
#include <memory>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/types.h"

namespace orv {

class StateMachineImpl;

// Everything a state machine is built from.
struct StateMachineArgs_t {
    typedef std::function<void()> transition_t;
    typedef std::function<bool(state_t local, state_t global, state_t requested)> allowChange_t;

    StateMachineArgs_t(bool asynchronous, const transition_t& switchOn, const transition_t& switchOff,
                       const transition_t& start, const transition_t& stop, const transition_t& recover,
                       const allowChange_t& allowStateChange, autoEnable_t autoEnable)
        : asynchronous(asynchronous),
          switchOn(switchOn),
          switchOff(switchOff),
          start(start),
          stop(stop),
          recover(recover),
          allowStateChange(allowStateChange),
          autoEnable(autoEnable) {}

    // true: each transition callback runs on a thread of the machine's own.
    bool asynchronous;
    transition_t switchOn;   // OFF -> ON
    transition_t switchOff;  // ON -> OFF
    transition_t start;      // ON -> RUNNING
    transition_t stop;       // RUNNING -> ON
    transition_t recover;    // FAULT -> OFF
    // Asked with the local, the global and the requested state before every
    // transition; false refuses it.
    allowChange_t allowStateChange;
    // The machine follows its parent's machine into every state up to this one.
    autoEnable_t autoEnable;
};

class ORV_API StateMachine : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;

    // A handle without a machine.
    StateMachine();
    // Keeps copies of the callbacks; nothing is checked here: an empty
    // callback sends the machine to FAULT when its transition runs, an empty
    // predicate makes setState throw std::bad_function_call.
    StateMachine(bool asynchronous, transition_t switchOn, transition_t switchOff, transition_t start,
                 transition_t stop, transition_t recover, allowChange_t allowStateChange, autoEnable_t autoEnable);
    explicit StateMachine(const StateMachineArgs_t& args);
    StateMachine(const StateMachine& other);
    StateMachine& operator=(const StateMachine& other);
    ~StateMachine() override;

    // Requests a transition; a request for the current state does nothing.
    // Throws StateMachineNoSuchTransition or StateMachineTransitionDenied (the
    // predicate or a sibling refused), what the predicate throws, and
    // std::logic_error for a value outside the states or before the tree is
    // initialized. A synchronous machine returns after the callback ran.
    // Called from inside an allow-change predicate it only queues the request
    // (see above) and throws only the std::logic_error.
    void setState(state_t state);
    state_t getLocalState();
    // The state queries below throw std::logic_error before the tree is
    // initialized. Global: the highest of this machine's state and the global
    // states of the sibling nodes that have a machine (a node without one
    // ends the walk there).
    state_t getGlobalState();
    // The lowest or highest of this machine and the machines below its node.
    state_t getLowestGlobalState();
    state_t getHighestGlobalState();
    // The lowest or highest of the machines below its node, this one apart.
    state_t getLowestChildState();
    state_t getHighestChildState();
    // Whether the machine's change table and its predicate allow the state
    // now. The table is not that of setState: it allows FAULT -> ON and any
    // request from an intermediate state, and refuses FAULT -> OFF and a
    // request for the current state.
    bool canChange(state_t state);
    // The highest state the machine follows its parent's machine into.
    autoEnable_t getAutoEnable();
    void setAutoEnable(autoEnable_t autoEnable);

protected:
    StateMachineImpl& machine() const;
};

}  // namespace orv

#endif
