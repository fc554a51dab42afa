// orv::StateMachineImpl: the state machine a node owns as its child.
//
// The machine holds a local state, runs the driver's callback of each
// permitted transition while it shows the transition's intermediate state,
// hands every transition to its parent node so that the sibling nodes follow
// it by their auto-enable level, and settles in the requested state, rolls
// back to the previous one (the callback threw StateMachineRollBack) or goes
// to FAULT (the callback threw anything else). Refusals are thrown to the
// caller; failures of the callback are only logged.
//
// It publishes "setState", "getState" and "getGlobalState" and the commands
// "switchOn", "switchOff", "start" and "stop".
//
// Thread safety: all operations may run on any thread once the tree is
// initialized. The local state and its timestamp of every machine are guarded
// by the process-wide recursive m_stateMutex. A PV's lock may be held when it
// is taken (a "setState" receiver runs inside a hand-out), so nothing that
// holds it takes a PV's lock or waits for a thread that may: no callback runs,
// no child is moved, no transition thread is joined and no state is pushed
// under it. Each change is queued under m_stateMutex and pushed after it is
// released, by one thread at a time per machine, in the order the changes
// were made; each call gets the errors of its own pushes (OrderedPublisher).
// The allow-change predicate is asked under m_stateMutex, so a setState that
// a predicate calls is only queued on its thread and carried out once the
// setState that asked the predicate has released the mutex and made its own
// change. An asynchronous machine runs its callbacks on one thread of its
// own at a time: each new thread joins its predecessor before its callback,
// so a setState never waits for a transition thread (it may run inside a
// hand-out whose lock that thread's push needs); asked inside a hand-out, it
// leaves its intermediate state to the new thread to push. The destructor
// waits for the last one, and so does the deinitialization of its root, once
// the initialization mutex is free.
// Where these locks stand among the others: the lock table in
// docs/architecture.md.
#ifndef ORV_STATEMACHINE_STATEMACHINEIMPL_H
#define ORV_STATEMACHINE_STATEMACHINEIMPL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/nodeImpl.h"
#include "core/orderedPublisher.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVDelegateInImpl;

// Guards the local state and state timestamp of every state machine.
extern std::recursive_mutex m_stateMutex;

class StateMachineImpl : public NodeImpl {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;

    StateMachineImpl(bool asynchronous, transition_t switchOn, transition_t switchOff, transition_t start,
                     transition_t stop, transition_t recover, allowChange_t allowStateChange,
                     autoEnable_t autoEnable);
    explicit StateMachineImpl(const StateMachineArgs_t& args);
    ~StateMachineImpl() override;

    // Initializes the machine's node part and PVs, then enters OFF.
    void initialize(FactoryBaseImpl& factory) override;
    // Waits for the transition threads that run on other threads; true when
    // there was one. Not called during deinitialization, which holds the
    // initialization mutex that a callback may need (one that creates a
    // device): the root waits through this after releasing it.
    bool waitForTransitionThreads();

    state_t getLocalState() const override;
    void getGlobalState(timespec* timestamp, state_t* state) const override;
    void getLowestGlobalState(timespec* timestamp, state_t* state) const override;
    void getHighestGlobalState(timespec* timestamp, state_t* state) const override;
    void getLowestChildState(timespec* timestamp, state_t* state) const override;
    void getHighestChildState(timespec* timestamp, state_t* state) const override;

    // Requests a transition. A refusal is thrown (StateMachineError, or a
    // logic error for a value that is no state); a failing callback is logged.
    // Called from inside an allow-change predicate, the request is queued (see
    // above): only a value that is no state and a machine outside an
    // initialized tree are refused at once; what the queued change throws is
    // logged by this machine.
    void setState(state_t requested);
    // Answers by the table of isAllowedTransition and the predicate.
    bool canChange(state_t requested) const;

    // The state's name; a logic error for a value outside UNKNOWN..FAULT.
    static std::string getStateName(state_t state);
    bool isIntermediateState(state_t state) const;
    bool isAllowedTransition(state_t local, state_t requested) const;

    autoEnable_t getAutoEnable() const;
    void setAutoEnable(autoEnable_t autoEnable);

    // Whether a timestamp is later than another (more seconds, or as many
    // seconds and more nanoseconds).
    static bool isLaterTimestamp(const timespec& timestamp, const timespec& than);

    // Reader of "setState" and "getState".
    void readLocalState(timespec* timestamp, std::int32_t* value) const;
    // Writer of "setState".
    void writeLocalState(const timespec& timestamp, const std::int32_t& value);
    // Reader of "getGlobalState".
    void readGlobalState(timespec* timestamp, std::int32_t* value) const;
    // Handler of the four state commands; the parameters are ignored.
    std::vector<std::string> commandSetState(state_t state, const std::vector<std::string>& parameters);

    // The four state commands of a machine, and those of the node that owns
    // one, which its machine runs.
    static const commandTable_t& machineCommands();
    static const commandTable_t& ownerCommands();

protected:
    // Creates the three PVs and the four commands.
    void constructorBody();
    // Runs the callback of one transition and settles the outcome.
    void executeTransition(state_t previous, state_t requested, transition_t callback);
    // executeTransition with its failures logged, for both kinds of machine;
    // the caller has put the machine on the thread's call chain.
    void executeTransitionThread(state_t previous, state_t requested, transition_t callback);
    // Hands the request to the parent node; true when a sibling refused.
    bool setChildrenStates(state_t requested);
    // setState's transition itself, with the predicate's requests queued.
    void changeStateNow(state_t requested);
    // Carries out the requests that predicates queued on this thread from the
    // index `first` on, oldest first, and logs what each throws.
    static void runQueuedRequests(std::size_t first);

private:
    // The parent node; a logic error while the tree is not initialized or
    // when the machine belongs to no node.
    std::shared_ptr<NodeImpl> owner() const;
    // The lowest or the highest state of this machine and the machines below
    // its node.
    void getExtremeGlobalState(timespec* timestamp, state_t* state, bool lowest) const;
    // The intermediate state and the callback of a transition of setState's
    // table; false when the table has no such transition.
    bool findTransition(state_t from, state_t to, state_t* intermediate, transition_t* callback) const;
    typedef std::pair<timespec, state_t> StateEntry;
    typedef OrderedPublisher<StateEntry> StatePublisher;

    // Sets the local state, stamps it and queues it for publication, under
    // m_stateMutex, then publishes it. The state is taken even when stamping
    // or pushing throws; what the push throws is thrown.
    void enterState(state_t state);
    // enterState for the state a transition ends in. When the push fails
    // but another request has moved the machine on meanwhile, the error is
    // logged, not thrown, so that the transition does not fail over it.
    void enterFinalState(state_t state);
    // Logs, at error level, that a push of the state failed.
    void logPushFailure(state_t state, const std::exception_ptr& error) noexcept;
    // enterState for recovery paths: errors of the stamp or the push are
    // dropped so that the error that caused the recovery is the one reported.
    void returnToState(state_t state) noexcept;
    // Sets, stamps and queues the state on the ticket; the caller holds
    // m_stateMutex.
    void changeState(state_t state, StatePublisher::Ticket& ticket);
    // Sees the ticket's states pushed in order through "getState" and throws
    // the first error of their pushes (see OrderedPublisher); the errors of
    // states whose setState returned without waiting (inside a hand-out) are
    // logged. Must be called without m_stateMutex held.
    void publishQueuedStates(StatePublisher::Ticket& ticket);
    // Pushes the states left by a setState inside a hand-out, unless another
    // thread is pushing (it takes them); what they throw is logged.
    void flushQueuedStates() noexcept;
    // Pushes one state through "getState".
    void pushState(const StateEntry& entry);
    // publishQueuedStates for recovery paths, errors dropped.
    void publishQuietly(StatePublisher::Ticket& ticket) noexcept;
    // Starts the transition's thread, which first joins the threads of the
    // transitions before it; takes m_transitionMutex, joins nothing.
    void startTransitionThread(state_t previous, state_t requested, const transition_t& callback);
    // Writes the text that `message()` builds, which is built only when the
    // severity is enabled.
    template <typename Message>
    void log(logLevel_t severity, const Message& message);
    // log for failure paths: a failing stream must not change their outcome.
    template <typename Message>
    void logQuietly(logLevel_t severity, const Message& message) noexcept;

    bool m_asynchronous;
    std::thread m_transitionThread;  // guarded by m_transitionMutex
    // A transition thread that requested the next transition from its own
    // push, so that the next thread could not wait for it: joined at
    // deinitialization or by a later transition's thread.
    std::thread m_retiredThread;  // guarded by m_transitionMutex
    std::mutex m_transitionMutex;
    state_t m_localState;       // guarded by m_stateMutex
    timespec m_stateTimestamp;  // guarded by m_stateMutex
    // States set but not yet pushed; queued under m_stateMutex.
    StatePublisher m_statePublisher;
    transition_t m_switchOn;
    transition_t m_switchOff;
    transition_t m_start;
    transition_t m_stop;
    transition_t m_recover;
    allowChange_t m_allowStateChange;
    std::atomic<autoEnable_t> m_autoEnable;
    std::shared_ptr<PVDelegateInImpl<std::int32_t>> m_getStatePV;
};

}  // namespace orv

#endif
