// Transitions of one state machine: the table of setState, refusals, the
// outcomes of a callback, canChange, misuse, recovery from unexpected
// failures and the state changes an allow-change predicate requests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machineTree.h"
#include "orv/exceptions.h"

using namespace orv;
using smtest::ending_t;
using smtest::MachineTree;
using smtest::ScriptedDriver;

namespace {

typedef std::vector<std::int32_t> states_t;

// A device with one node "A" that owns a machine.
struct OneMachine {
    // The tree is initialized in the constructor body, when all members exist. Tests that need
    // further nodes build a MachineTree themselves, so that they can add them before
    // initialization.
    OneMachine() : node(tree.addNode(tree.root(), "A")), driver(tree.addMachine(node)), machine(tree.machine(node)) {
        tree.initialize();
    }
    // The tree must stay the first member, because node, driver and machine are taken from it when
    // the object is built.
    MachineTree tree;
    std::shared_ptr<NodeImpl> node;
    ScriptedDriver& driver;
    std::shared_ptr<StateMachineImpl> machine;

    // The history starts with the OFF pushed by initialization, so it is not empty even before the
    // first transition.
    states_t pushed() const { return tree.pushedStates(node); }
};

// Brings a machine from OFF to a stable state along the table.
void reach(OneMachine& one, state_t state) {
    // Each step must be one that the table allows, hence the detour over ON to RUNNING. OFF needs
    // no step, as a new machine stands there. The steps leave pushes, callbacks and predicate
    // calls behind, which callers have to discount.
    switch (state) {
        case RUNNING:
            one.machine->setState(ON);
            one.machine->setState(RUNNING);
            break;
        case ON: one.machine->setState(ON); break;
        case FAULT:
            // FAULT cannot be requested, so a failing switchOn leads there. The ending is set back
            // afterwards, or the next switch-on in a test would fault as well.
            one.driver.setEnding("switchOn", ending_t::standardError);
            one.machine->setState(ON);
            one.driver.setEnding("switchOn", ending_t::normally);
            break;
        default: break;
    }
    // A failure ends this helper only, and the calling test goes on with a machine in the wrong
    // state.
    ASSERT_EQ(one.machine->getLocalState(), state);
}

// Returns what was added to a log after its size was taken. The index must not exceed the present
// size, which holds for logs that only grow.
template <typename T>
std::vector<T> tail(const std::vector<T>& all, std::size_t from) {
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

std::string name(state_t state) {
    return StateMachineImpl::getStateName(state);
}

// The states in which a machine can rest. The others are UNKNOWN and the four intermediate states,
// which last only while a callback runs.
const state_t stableStates[] = {OFF, ON, RUNNING, FAULT};

}  // namespace

TEST(StateMachineTransitions, SetStateFollowsItsTable) {
    struct Row {
        state_t from;
        state_t to;
        const char* callback;
        state_t intermediate;
    };
    // The whole table of accepted changes. Leaving FAULT runs recover instead of switchOff but
    // shows the same intermediate state, SWITCHING_OFF.
    const Row table[] = {
        {OFF, ON, "switchOn", INITIALIZING}, {ON, OFF, "switchOff", SWITCHING_OFF}, {ON, RUNNING, "start", STARTING},
        {RUNNING, ON, "stop", STOPPING},     {FAULT, OFF, "recover", SWITCHING_OFF},
    };

    // Four starting states times nine requested ones give 36 cases, each on a new machine: five
    // are in the table, four ask for the present state and the other 27 must be refused.
    for (state_t from : stableStates) {
        for (std::int32_t value = UNKNOWN; value < MAX_STATE_NUM; ++value) {
            const state_t requested = static_cast<state_t>(value);
            SCOPED_TRACE(name(from) + " -> " + name(requested));
            OneMachine one;
            reach(one, from);
            // Sizes are taken after reach(), whose own steps must not be counted. On the way to
            // RUNNING, for example, it leaves five pushes, two callbacks and two predicate calls.
            const std::size_t pushes = one.pushed().size();
            const std::size_t callbacks = one.driver.callbackLog().size();
            const std::size_t questions = one.driver.predicateCalls().size();

            const Row* row = nullptr;
            for (const Row& candidate : table)
                if (candidate.from == from && candidate.to == requested) row = &candidate;

            if (row != nullptr) {
                EXPECT_NO_THROW(one.machine->setState(requested));
                EXPECT_EQ(tail(one.driver.callbackLog(), callbacks), std::vector<std::string>{row->callback});
                EXPECT_EQ(tail(one.pushed(), pushes), (states_t{row->intermediate, requested}));
                // The predicate is asked once, with the local state, the global state and the
                // requested state. For a machine without others below it the first two are equal.
                EXPECT_EQ(tail(one.driver.predicateCalls(), questions),
                          (std::vector<ScriptedDriver::predicateCall_t>{{from, from, requested}}));
                EXPECT_EQ(one.machine->getLocalState(), requested);
                continue;
            }
            // A request for the present state succeeds without doing anything: the common checks
            // below demand no push, no callback and not even a question to the predicate.
            if (requested == from) {
                EXPECT_NO_THROW(one.machine->setState(requested));
            } else {
                try {
                    one.machine->setState(requested);
                    ADD_FAILURE() << "no refusal";
                } catch (const StateMachineNoSuchTransition& refusal) {
                    EXPECT_EQ(std::string(refusal.what()),
                              "No transition from state " + name(from) + " to state " + name(requested));
                    EXPECT_EQ(refusal.status, statusError);
                }
            }
            // Reached by both the request for the present state and the refused ones, since
            // neither may leave a trace.
            EXPECT_EQ(one.pushed().size(), pushes);
            EXPECT_EQ(one.driver.callbackLog().size(), callbacks);
            EXPECT_EQ(one.driver.predicateCalls().size(), questions);
            EXPECT_EQ(one.machine->getLocalState(), from);
        }
    }
}

TEST(StateMachineTransitions, ValuesOutsideTheStatesFailWithTheNameLookUp) {
    const std::string maxStateText = "The enumeration MAX_STATE_NUM is used only to know how many states are defined";
    // The value 9 is MAX_STATE_NUM, which has a text of its own. Values beyond it and negative
    // ones share the other text, spelled as the library spells it.
    const struct {
        std::int32_t value;
        std::string text;
    } cases[] = {{9, maxStateText}, {10, "Uknown state"}, {1000, "Uknown state"}, {-1, "Uknown state"}};

    OneMachine one;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        // The enumeration is filled from plain integers here, as happens when a client writes a
        // number to the setState PV.
        const state_t requested = static_cast<state_t>(entry.value);
        try {
            one.machine->setState(requested);
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), entry.text);
        }
        // The same text from getStateName shows that setState fails the same way as a name look-up
        // does, before the table or the predicate is consulted.
        try {
            StateMachineImpl::getStateName(requested);
            ADD_FAILURE() << "named";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), entry.text);
        }
    }
    EXPECT_EQ(one.machine->getLocalState(), OFF);
    EXPECT_EQ(one.pushed(), states_t{OFF});
    EXPECT_TRUE(one.driver.predicateCalls().empty());
}

TEST(StateMachineTransitions, DuringTheIntermediateStateOnlyItIsAccepted) {
    OneMachine one;
    std::vector<std::string> refusals;
    std::int32_t published = -1;
    // The hook runs inside the switchOn callback, so these calls enter setState again while the
    // outer call is still in progress. They must be answered at once: waiting for the transition
    // to end would block for ever.
    one.driver.setHook([&](const std::string&) {
        published = smtest::readState(one.machine, "getState");
        // INITIALIZING is the present state, so asking for it does nothing and succeeds.
        EXPECT_NO_THROW(one.machine->setState(INITIALIZING));
        // Even ON, the target of the running transition, is refused, because the machine is not
        // there yet.
        for (state_t requested : {OFF, ON, RUNNING, FAULT}) {
            try {
                one.machine->setState(requested);
            } catch (const StateMachineNoSuchTransition& refusal) {
                refusals.push_back(refusal.what());
            }
        }
    });

    one.machine->setState(ON);

    EXPECT_EQ(published, INITIALIZING);
    EXPECT_EQ(refusals, (std::vector<std::string>{"No transition from state INITIALIZING to state OFF",
                                                  "No transition from state INITIALIZING to state ON",
                                                  "No transition from state INITIALIZING to state RUNNING",
                                                  "No transition from state INITIALIZING to state FAULT"}));
    EXPECT_EQ(one.machine->getLocalState(), ON);
    // The nested requests did not start a second transition.
    EXPECT_EQ(one.driver.calls("switchOn"), 1u);
}

TEST(StateMachineTransitions, SuccessIsLoggedAtInfo) {
    OneMachine one;
    one.machine->setState(ON);
    one.machine->setState(RUNNING);
    // Two lines for each transition, one before and one after the callback. Entering OFF at
    // initialization logs none at this level.
    EXPECT_EQ(one.tree.logged(logLevel_t::info),
              "Switching state from OFF to ON\nState switching successful\n"
              "Switching state from ON to RUNNING\nState switching successful\n");
    EXPECT_EQ(one.tree.logged(logLevel_t::error), "");
}

TEST(StateMachineTransitions, AFailingCallbackRollsBackOrFaultsWithoutReachingTheCaller) {
    // A roll-back returns to the state before the request and logs a warning. A standard error and
    // a thrown object of any other type both lead to FAULT and log errors. The foreign object has
    // no message to quote, so its texts are shorter.
    const struct {
        const char* label;
        ending_t ending;
        state_t outcome;
        std::string warning;
        std::string error;
    } cases[] = {
        {"roll-back", ending_t::rollBack, OFF, "Warning: hardware failure - Rolling back to state OFF\n",
         "Error while synchronously changing the state: hardware failure\n"},
        {"standard error", ending_t::standardError, FAULT, "",
         "Error: hardware failure - Switching to state FAULT\n"
         "Error while synchronously changing the state: hardware failure\n"},
        {"foreign object", ending_t::foreignObject, FAULT, "",
         "Error unexpected exception - Switching to state FAULT\nError while synchronously changing the state\n"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        OneMachine one;
        one.driver.setEnding("switchOn", entry.ending);

        // The caller gets no exception even though this machine is synchronous. The outcome shows
        // in the state and in the log only.
        EXPECT_NO_THROW(one.machine->setState(ON));

        EXPECT_EQ(one.machine->getLocalState(), entry.outcome);
        // The intermediate state is published in all three cases, since it is pushed before the
        // callback runs. A roll-back therefore shows as OFF, INITIALIZING, OFF.
        EXPECT_EQ(one.pushed(), (states_t{OFF, INITIALIZING, entry.outcome}));
        const std::vector<timespec> stamps = one.tree.binding().history().timestamps(
            one.machine->getFullName() + "-getState");
        // An ASSERT, because the stamps are read by index below.
        ASSERT_EQ(stamps.size(), 3u);
        EXPECT_GT(stamps[2].tv_sec, stamps[1].tv_sec);  // the outcome is stamped anew
        // The line about the successful switching is absent, since the callback did not end
        // normally.
        EXPECT_EQ(one.tree.logged(logLevel_t::info), "Switching state from OFF to ON\n");
        EXPECT_EQ(one.tree.logged(logLevel_t::warning), entry.warning);
        EXPECT_EQ(one.tree.logged(logLevel_t::error), entry.error);
    }
}

TEST(StateMachineTransitions, AnEmptyCallbackFaults) {
    MachineTree tree;
    auto node = tree.addNode(tree.root(), "A");
    auto allowAll = [](state_t, state_t, state_t) { return true; };
    // All five callbacks are empty functions. Calling one throws std::bad_function_call, which
    // derives from std::exception and so is handled like any standard error of a callback.
    node->addChild(std::make_shared<StateMachineImpl>(StateMachineArgs_t(false, {}, {}, {}, {}, {}, allowAll, 0)));
    tree.initialize();

    MachineTree::machine(node)->setState(ON);

    EXPECT_EQ(MachineTree::machine(node)->getLocalState(), FAULT);
    // The wording of what() belongs to the standard library in use, so it is asked for here and
    // not written out.
    const std::string text = std::bad_function_call().what();
    EXPECT_EQ(tree.logged(logLevel_t::error), "Error: " + text + " - Switching to state FAULT\n" +
                                                  "Error while synchronously changing the state: " + text + "\n");
}

TEST(StateMachineTransitions, FaultIsLeftTowardsOffThroughRecover) {
    OneMachine one;
    reach(one, FAULT);

    // A failing recovery keeps the machine out of OFF: a roll-back returns to
    // FAULT, another error faults again.
    one.driver.setEnding("recover", ending_t::rollBack);
    // The previous state is FAULT this time, so rolling back leads there and not to OFF.
    one.machine->setState(OFF);
    EXPECT_EQ(one.machine->getLocalState(), FAULT);
    one.driver.setEnding("recover", ending_t::standardError);
    one.machine->setState(OFF);
    EXPECT_EQ(one.machine->getLocalState(), FAULT);

    one.driver.setEnding("recover", ending_t::normally);
    // The command only requests OFF. As the machine is in FAULT, that runs recover, and switchOff
    // is still uncalled at the end.
    one.tree.binding().runCommand(one.machine->getFullName(), "switchOff");
    EXPECT_EQ(one.machine->getLocalState(), OFF);
    // One call each for the roll-back, the error and the success.
    EXPECT_EQ(one.driver.calls("recover"), 3u);
    EXPECT_EQ(one.driver.calls("switchOff"), 0u);

    // After recovery the machine takes part in the normal table again.
    one.machine->setState(ON);
    EXPECT_EQ(one.machine->getLocalState(), ON);
}

TEST(StateMachineTransitions, APredicateRefusalChangesNothing) {
    OneMachine one;
    timespec before{};
    // The timestamp is kept because OFF alone would not show whether OFF had been published again.
    smtest::readState(one.machine, "getState", &before);
    one.driver.setAllow(false);

    try {
        one.machine->setState(ON);
        ADD_FAILURE() << "accepted";
    } catch (const StateMachineTransitionDenied& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "The transition from state OFF to state ON has been denied");
        EXPECT_EQ(refusal.status, statusError);
    }

    timespec after{};
    EXPECT_EQ(smtest::readState(one.machine, "getState", &after), OFF);
    // The same timestamp means that the refused request published nothing. The predicate is asked
    // before the intermediate state is entered.
    EXPECT_EQ(after.tv_sec, before.tv_sec);
    EXPECT_EQ(one.pushed(), states_t{OFF});
    EXPECT_TRUE(one.driver.callbackLog().empty());
}

TEST(StateMachineTransitions, WhatThePredicateThrowsReachesTheCaller) {
    OneMachine one;
    // Exceptions of the predicate are treated unlike those of callbacks: nothing has changed yet
    // when it runs, so they pass to the caller and lead neither to a roll-back nor to FAULT.
    one.driver.setPredicate([](state_t, state_t, state_t) -> bool { throw std::runtime_error("predicate broke"); });
    try {
        one.machine->setState(ON);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "predicate broke");
    }
    EXPECT_EQ(one.machine->getLocalState(), OFF);
    EXPECT_EQ(one.pushed(), states_t{OFF});

    MachineTree tree("Dev2");
    auto node = tree.addNode(tree.root(), "A");
    node->addChild(std::make_shared<StateMachineImpl>(false, [] {}, [] {}, [] {}, [] {}, [] {},
                                                      StateMachineImpl::allowChange_t(), 0));
    tree.initialize();
    // An empty predicate does not count as permission. Calling it throws std::bad_function_call,
    // which reaches the caller like any other exception of a predicate.
    EXPECT_THROW(MachineTree::machine(node)->setState(ON), std::bad_function_call);
    EXPECT_EQ(MachineTree::machine(node)->getLocalState(), OFF);
}

TEST(StateMachineTransitions, ThePredicateSeesTheGlobalStateAtTheRequest) {
    MachineTree tree;
    auto parent = tree.addNode(tree.root(), "P");
    ScriptedDriver& parentDriver = tree.addMachine(parent);
    auto child = tree.addNode(parent, "C");
    tree.addMachine(child);
    tree.initialize();

    // The child goes to RUNNING while the parent is OFF, so the parent's first request is judged
    // with global state RUNNING, giving {OFF, RUNNING, ON}. Then the child returns to ON, and with
    // both machines in ON the second request gives {ON, ON, RUNNING}.
    MachineTree::machine(child)->setState(ON);
    MachineTree::machine(child)->setState(RUNNING);
    MachineTree::machine(parent)->setState(ON);
    MachineTree::machine(child)->setState(ON);
    MachineTree::machine(parent)->setState(RUNNING);

    EXPECT_EQ(parentDriver.predicateCalls(),
              (std::vector<ScriptedDriver::predicateCall_t>{{OFF, RUNNING, ON}, {ON, ON, RUNNING}}));
}

TEST(StateMachineCanChange, AnswersByItsOwnTable) {
    // This table differs from that of setState. OFF to FAULT and FAULT to ON pass here although
    // setState refuses both, and FAULT to OFF fails here although setState carries it out through
    // recover. Don't derive one table from the other.
    const struct {
        state_t from;
        state_t requested;
        bool table;
    } cases[] = {
        {OFF, ON, true},       {OFF, OFF, false},     {OFF, RUNNING, false}, {OFF, FAULT, true},
        {ON, OFF, true},       {ON, RUNNING, true},   {ON, ON, false},       {RUNNING, ON, true},
        {RUNNING, OFF, false}, {RUNNING, RUNNING, false}, {FAULT, ON, true}, {FAULT, OFF, false},
        {FAULT, FAULT, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(name(entry.from) + " -> " + name(entry.requested));
        OneMachine one;
        reach(one, entry.from);
        const std::size_t pushes = one.pushed().size();
        const std::size_t questions = one.driver.predicateCalls().size();

        EXPECT_EQ(one.machine->canChange(entry.requested), entry.table);
        const auto asked = tail(one.driver.predicateCalls(), questions);
        // The predicate is asked only if the table lets the request pass. Otherwise the answer is
        // false without a question.
        if (entry.table) {
            EXPECT_EQ(asked,
                      (std::vector<ScriptedDriver::predicateCall_t>{{entry.from, entry.from, entry.requested}}));
        } else {
            EXPECT_TRUE(asked.empty());
        }

        // With a denying predicate the answer is false in every case, whatever the table says.
        one.driver.setAllow(false);
        EXPECT_FALSE(one.machine->canChange(entry.requested));
        // canChange only asks: neither the state nor the history changes.
        EXPECT_EQ(one.machine->getLocalState(), entry.from);
        EXPECT_EQ(one.pushed().size(), pushes);
    }
}

TEST(StateMachineCanChange, AnyRequestFromAnIntermediateStatePassesItsTable) {
    OneMachine one;
    std::vector<bool> answers;
    one.driver.setHook([&](const std::string&) {
        // All four requests pass, while setState would refuse OFF, ON and RUNNING at this moment.
        // A true answer given during a transition is thus no promise that the request will be
        // accepted.
        for (state_t requested : {OFF, ON, RUNNING, INITIALIZING}) answers.push_back(one.machine->canChange(requested));
    });
    one.machine->setState(ON);
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true}));
}

TEST(StateMachineMisuse, StateOperationsNeedAnInitializedTreeAndANode) {
    // The operations are wrapped as functions so that all of them run in each of the situations
    // below: seven operations times three situations.
    typedef std::function<void(StateMachineImpl&)> operation_t;
    const struct {
        const char* label;
        operation_t run;
    } operations[] = {
        {"setState", [](StateMachineImpl& m) { m.setState(ON); }},
        {"canChange", [](StateMachineImpl& m) { m.canChange(ON); }},
        {"getGlobalState", [](StateMachineImpl& m) { timespec t; state_t s; m.getGlobalState(&t, &s); }},
        {"getLowestGlobalState", [](StateMachineImpl& m) { timespec t; state_t s; m.getLowestGlobalState(&t, &s); }},
        {"getHighestGlobalState", [](StateMachineImpl& m) { timespec t; state_t s; m.getHighestGlobalState(&t, &s); }},
        {"getLowestChildState", [](StateMachineImpl& m) { timespec t; state_t s; m.getLowestChildState(&t, &s); }},
        {"getHighestChildState", [](StateMachineImpl& m) { timespec t; state_t s; m.getHighestChildState(&t, &s); }},
    };

    ScriptedDriver driver;
    // This machine has no node and no tree at all, but it reports the missing initialization
    // first, just like the next one.
    auto alone = std::make_shared<StateMachineImpl>(driver.args());

    MachineTree built;
    auto builtNode = built.addNode(built.root(), "A");
    built.addMachine(builtNode);
    auto notInitialized = MachineTree::machine(builtNode);

    // The machine outlives its tree through this pointer. When the block ends, the tree and the
    // node are destroyed and the machine is left initialized but without a node, which gives the
    // other error.
    std::shared_ptr<StateMachineImpl> orphan;
    {
        OneMachine one;
        orphan = one.machine;
    }

    // A machine that was not initialized goes by its short name. The orphan below still reports
    // the full name it had in its tree.
    const std::string notInitializedText = "The state machine StateMachine is used before its tree has been initialized";
    const struct {
        const char* label;
        std::shared_ptr<StateMachineImpl> machine;
        std::string text;
    } situations[] = {
        {"never added, never initialized", alone, notInitializedText},
        {"added, tree not initialized", notInitialized, notInitializedText},
        {"its node is gone", orphan, "The state machine Dev-A-StateMachine does not belong to a node"},
    };

    for (const auto& situation : situations) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(situation.label) + ": " + operation.label);
            try {
                operation.run(*situation.machine);
                ADD_FAILURE() << "no error";
            } catch (const std::logic_error& error) {
                EXPECT_EQ(std::string(error.what()), situation.text);
            }
        }
        // Reading the local state works in all three situations, and the failed operations have
        // not changed it.
        EXPECT_EQ(situation.machine->getLocalState(), OFF);
    }
}

TEST(StateMachineRecovery, UnexpectedFailuresReturnTheMachineToItsPreviousState) {
    struct Case {
        const char* label;
        // Builds the children of P and scripts the failure, before and after
        // the tree's initialization.
        std::function<void(MachineTree&, const std::shared_ptr<NodeImpl>& parent)> arrange;
        std::function<void(MachineTree&)> arm;
        std::string text;
        // Checks the children afterwards.
        std::function<void(MachineTree&)> check;
    };
    // In the first case one push is refused, so the machine fails on entering INITIALIZING and can
    // still publish OFF again. In the second the child's predicate throws an error that is no
    // refusal. In the third A is switched on, B refuses, and taking A back to OFF throws. The
    // caller gets that last error and not B's refusal.
    const Case cases[] = {
        {"the push of the intermediate state fails",
         [](MachineTree&, const std::shared_ptr<NodeImpl>&) {},
         [](MachineTree& tree) { tree.binding().history().failPushes("Dev-P-StateMachine-getState", 1); },
         "push refused", [](MachineTree&) {}},
        {"a child fails with an error that is no refusal",
         [](MachineTree& tree, const std::shared_ptr<NodeImpl>& parent) {
             tree.addMachineNode(parent, "C", ON).setPredicate([](state_t, state_t, state_t) -> bool {
                 throw std::runtime_error("child broken");
             });
         },
         [](MachineTree&) {}, "child broken",
         [](MachineTree& tree) { EXPECT_EQ(MachineTree::machine(tree.node("C"))->getLocalState(), OFF); }},
        {"moving a child back fails",
         [](MachineTree& tree, const std::shared_ptr<NodeImpl>& parent) {
             // This predicate lets A switch on and throws only when the parent tries to undo that.
             tree.addMachineNode(parent, "A", ON).setPredicate([](state_t, state_t, state_t requested) {
                 if (requested == OFF) throw std::runtime_error("cannot go back");
                 return true;
             });
             tree.addMachineNode(parent, "B", ON).setAllow(false);
         },
         [](MachineTree&) {}, "cannot go back",
         [](MachineTree& tree) {
             // A stays ON because its way back failed, while the parent still returns to OFF.
             // After such an error a child can be left in a state that differs from its parent's.
             EXPECT_EQ(MachineTree::machine(tree.node("A"))->getLocalState(), ON);
             EXPECT_EQ(MachineTree::machine(tree.node("B"))->getLocalState(), OFF);
         }},
    };

    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        MachineTree tree;
        auto parent = tree.addNode(tree.root(), "P");
        ScriptedDriver& driver = tree.addMachine(parent);
        entry.arrange(tree, parent);
        tree.initialize();
        entry.arm(tree);
        auto machine = MachineTree::machine(parent);

        try {
            // The three failures arise at different points of this one call, all before the
            // parent's own callback.
            machine->setState(ON);
            ADD_FAILURE() << "no error";
        } catch (const StateMachineError&) {
            // Refusals are caught ahead of std::runtime_error, so that one can't be taken for the
            // expected error.
            ADD_FAILURE() << "reported as a refusal";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), entry.text);
        }

        EXPECT_EQ(machine->getLocalState(), OFF);
        // The last published state has to be OFF too, or clients would go on seeing the
        // intermediate state.
        EXPECT_EQ(tree.pushedStates(parent).back(), OFF);
        // The children are moved before the parent's switchOn runs, so a failure there means that
        // the driver was not touched.
        EXPECT_EQ(driver.calls("switchOn"), 0u);
        entry.check(tree);
    }
}

// A's predicate, asked for OFF -> ON, requests a change of a machine; the
// request is carried out on the same thread once A's own change is done,
// whatever the predicate answered. Its refusal is logged by the machine asked,
// not thrown into the predicate.
namespace {
// One row of the parameterized test. The expected states are those after machineA->setState has
// returned, when the deferred request has been carried out as well.
struct PredicateRequestCase {
    const char* name;
    bool answer;              // the predicate's answer
    bool ofItself;            // A requests a change of its own, else B's
    state_t requested;
    state_t expectedA;
    state_t expectedB;
    const char* loggedError;  // on the requesting thread, empty for none
};

// GoogleTest finds this function through the namespace of its argument and prints the name of the
// case instead of the bytes of the struct. It has to stay in the same namespace as the struct.
void PrintTo(const PredicateRequestCase& c, std::ostream* os) { *os << c.name; }

class PredicateRequests : public ::testing::TestWithParam<PredicateRequestCase> {};
}  // namespace

TEST_P(PredicateRequests, AreCarriedOutAfterTheChangeTheyWereAskedAbout) {
    const PredicateRequestCase& c = GetParam();
    MachineTree tree;
    auto a = tree.addNode(tree.root(), "A");
    auto b = tree.addNode(tree.root(), "B");
    ScriptedDriver& driverA = tree.addMachine(a);
    ScriptedDriver& driverB = tree.addMachine(b);
    tree.initialize();
    std::shared_ptr<StateMachineImpl> machineA = MachineTree::machine(a);
    std::shared_ptr<StateMachineImpl> target = MachineTree::machine(c.ofItself ? a : b);

    // Both drivers write to one list, which gives the order of callbacks across the two machines.
    // No lock is needed, since everything runs on this thread.
    std::vector<std::string> order;
    driverA.setHook([&](const std::string& callback) { order.push_back("A " + callback); });
    driverB.setHook([&](const std::string& callback) { order.push_back("B " + callback); });
    // When A requests a change of its own, carrying it out asks this predicate again. Without the
    // flag that second question would make a new request.
    bool asked = false;
    // UNKNOWN is a state the target cannot be in here, so the check for OFF below also fails if
    // the predicate did not run.
    state_t targetDuringPredicate = UNKNOWN;
    driverA.setPredicate([&](state_t, state_t, state_t) {
        if (!asked) {
            asked = true;
            // The call returns without having changed anything. When A asks for its own RUNNING it
            // is still OFF, from where RUNNING can't be reached. The request succeeds all the
            // same, because it is judged after A has arrived in ON.
            target->setState(c.requested);
            targetDuringPredicate = target->getLocalState();
        }
        return c.answer;
    });

    if (c.answer) {
        machineA->setState(ON);
    } else {
        // The denial is thrown to the caller as usual, and the request that the predicate made for
        // B is carried out nevertheless.
        EXPECT_THROW(machineA->setState(ON), StateMachineTransitionDenied);
    }

    EXPECT_EQ(targetDuringPredicate, OFF) << "changed while the predicate ran";
    EXPECT_EQ(machineA->getLocalState(), c.expectedA);
    EXPECT_EQ(MachineTree::machine(b)->getLocalState(), c.expectedB);
    if (c.answer) {
        ASSERT_FALSE(order.empty());
        // A's own change comes first and the deferred one follows. With a denying predicate A has
        // no callback, so the order is checked only for an allowed change.
        EXPECT_EQ(order.front(), "A switchOn");
    }
    const std::string errors = tree.logged(logLevel_t::error);
    if (*c.loggedError == '\0') {
        // An empty log at this level shows that the deferred request was not refused without
        // notice.
        EXPECT_EQ(errors, "");
    } else {
        // Only part of the log is compared, so other text around the expected message does no
        // harm.
        EXPECT_NE(errors.find(c.loggedError), std::string::npos) << errors;
    }
}

// The four cases cover a deferred request that succeeds, one made by a predicate that then denies,
// one that is refused later and one for the asking machine itself. The names become part of the
// test names, so they may hold only letters and digits and must differ.
INSTANTIATE_TEST_SUITE_P(
    OfAnotherMachineOrItself, PredicateRequests,
    ::testing::Values(
        PredicateRequestCase{"AnotherSwitchedOnAfterwards", true, false, ON, ON, ON, ""},
        PredicateRequestCase{"AnotherSwitchedOnThoughTheChangeWasDenied", false, false, ON, OFF, ON, ""},
        PredicateRequestCase{"ARefusedRequestIsLogged", true, false, RUNNING, ON, OFF,
                             "Error while changing the state as an allow-change predicate requested: "
                             "No transition from state OFF to state RUNNING"},
        PredicateRequestCase{"ItsOwnMachineStartedAfterSwitchingOn", true, true, RUNNING, RUNNING, OFF, ""}),
    [](const ::testing::TestParamInfo<PredicateRequestCase>& info) { return std::string(info.param.name); });

// What can be told at the request is refused at once, into the predicate.
TEST(PredicateRequest, AValueThatIsNoStateIsRefusedAtOnce) {
    MachineTree tree;
    auto a = tree.addNode(tree.root(), "A");
    auto b = tree.addNode(tree.root(), "B");
    ScriptedDriver& driverA = tree.addMachine(a);
    tree.addMachine(b);
    tree.initialize();
    // Whether 42 is a state doesn't depend on when the request is carried out, so setState throws
    // inside the predicate. The predicate does not catch it, and it leaves through A's setState
    // like any exception of a predicate.
    driverA.setPredicate([&](state_t, state_t, state_t) {
        MachineTree::machine(b)->setState(static_cast<state_t>(42));
        return true;
    });
    try {
        MachineTree::machine(a)->setState(ON);
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "Uknown state");
    }
    // A is still OFF because its predicate didn't get as far as an answer, and B because no
    // request was kept for later.
    EXPECT_EQ(MachineTree::machine(a)->getLocalState(), OFF);
    EXPECT_EQ(MachineTree::machine(b)->getLocalState(), OFF);
}

