/*
 * Builds the PVs and the state machine of an FTE node from one argument record. The PVs come in
 * groups for setting, suppressing, changing a period and asking for pending events: stored outputs
 * hold the parameters, a delegate output runs the driver's callback, and stored inputs carry the
 * status and code back. Both constructors end in constructorBody, which runs once per object after
 * the base class is ready.
 */
#include "definitions/FTEImpl.h"

#include <utility>

namespace orv {

namespace {

// The parameters' initial values carry no time of their own.
const timespec zeroTimestamp{0, 0};

}  // namespace

// A temporary record, with no read delegates and the default initial values,
// carries the callbacks to the record constructor.
template <typename T>
FTEImpl<T>::FTEImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                    transition_t stop, transition_t recover, allowChange_t allowStateChange, writeInt32_t writeSet,
                    writeInt32_t writeSuppress, writeInt32_t writeChgPeriod, writeInt32_t writeTerminalPending,
                    autoEnable_t autoEnable)
    : FTEImpl(name, FTEArgs_t(std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
                              std::move(recover), std::move(allowStateChange), std::move(writeSet),
                              std::move(writeSuppress), std::move(writeChgPeriod), std::move(writeTerminalPending),
                              autoEnable)) {}

// The base class is constructed first because constructorBody adds PVs to it. The start callback
// is handed to the base as well as being part of the record that addStateMachine receives.
template <typename T>
FTEImpl<T>::FTEImpl(const std::string& name, const FTEArgs_t& args) : NodeTypeImpl(name, sourceNode, args.start) {
    constructorBody(args);
}

template <typename T>
FTEImpl<T>::~FTEImpl() = default;

template <typename T>
void FTEImpl<T>::constructorBody(const FTEArgs_t& a) {
    // Shared by all the stored outputs below, so an initial value cannot be mistaken for one
    // written at a real time.
    const timespec& zero = zeroTimestamp;
    // clang-format off
    m_terminalSet = addStoredOutput<std::int32_t>({"TerminalSet", "Terminal to set FTE", passive}, zero, a.initialTerminalSet);
    m_modeSet = addStoredOutput<std::int32_t>({"ModeSet", "Mode (Single, Pulse, Clk, InmLVL)", passive}, zero, a.initialModeSet);
    m_startTimeSet = addStoredOutput<timespec>({"StartTimeSet", "Start Time of FTE", passive}, zero, a.initialStartTimeSet);
    m_stopTimeSet = addStoredOutput<timespec>({"StopTimeSet", "Stop Time of FTE", interrupt}, zero, a.initialStopTimeSet);
    m_levelSet = addStoredOutput<std::int32_t>({"LevelSet", "Signal level of FTE", interrupt}, zero, a.initialLevelSet);
    m_periodNsecSet = addStoredOutput<std::int32_t>({"PeriodNsecSet", "Period in Nanoseconds", interrupt}, zero, a.initialPeriodNsecSet);
    m_dutyCycleSet = addStoredOutput<std::int32_t>({"DutyCycleSet", "Duty Cycle percentage", interrupt}, zero, a.initialDutyCycleSet);
    // The seven parameters above take no callback, so writing one of them does not call the
    // driver. Writing Set runs writeSet, which can fetch those parameters through the getters of
    // FTE; a client therefore writes the parameters first and Set last.
    m_set = addDelegateOutput<std::int32_t>({"Set", "Set FTE", passive}, a.writeSet, a.readSet);
    // Stored inputs get no initial value here; they are filled when the driver calls the matching
    // setter, here setSetStatus.
    m_setStatus = addStoredInput<T>({"SetStatus", "Report on FTE configuration", interrupt});
    m_setCode = addStoredInput<std::int32_t>({"SetCode", "Code of success/error setting FTE configuration", interrupt});

    m_terminalSuppress = addStoredOutput<std::int32_t>({"TerminalSuppress", "Terminal to suppress FTE", interrupt}, zero, a.initialTerminalSuppress);
    m_modeSuppress = addStoredOutput<std::int32_t>({"ModeSuppress", "Mode of suppress FTE/clock", interrupt}, zero, a.initialModeSuppress);
    m_allSuppress = addStoredOutput<std::int32_t>({"AllSuppress", "Suppress one or Suppress all FTEs", interrupt}, zero, a.initialAllSuppress);
    m_startTimeSuppress = addStoredOutput<timespec>({"StartTimeSuppress", "Start Time on FTE suppression", interrupt}, zero, a.initialStartTimeSuppress);
    // Works as Set does, for the four suppress parameters above: they must be in place before this
    // write runs writeSuppress.
    m_suppress = addDelegateOutput<std::int32_t>({"Suppress", "Suppress", passive}, a.writeSuppress, a.readSuppress);
    m_suppressStatus = addStoredInput<T>({"SuppressStatus", "Report on FTE suppression", interrupt});
    m_suppressCode = addStoredInput<std::int32_t>({"SuppressCode", "Code of success/error on FTE suppression", interrupt});

    m_terminalChgPeriod = addStoredOutput<std::int32_t>({"TerminalChgPeriod", "Terminal to change the period of FTE", interrupt}, zero, a.initialTerminalChgPeriod);
    m_periodChgPeriod = addStoredOutput<std::int32_t>({"PeriodChgPeriod", "Period in nanoseconds to change on FTE", interrupt}, zero, a.initialPeriodChgPeriod);
    // Triggers writeChgPeriod, with the terminal and the new period taken from the two stored
    // outputs above.
    m_chgPeriod = addDelegateOutput<std::int32_t>({"ChgPeriod", "ChgPeriod", passive}, a.writeChgPeriod, a.readChgPeriod);
    m_chgPeriodStatus = addStoredInput<T>({"ChgPeriodStatus", "Report on FTE clock period change", interrupt});
    m_chgPeriodCode = addStoredInput<std::int32_t>({"ChgPeriodCode", "Code of success/error on FTE changing clock period", interrupt});

    // Needs no separate parameter: the terminal is itself the value written, so a single write
    // both selects it and runs writeTerminalPending. The answer comes back through the three
    // inputs below.
    m_terminalPending = addDelegateOutput<std::int32_t>({"TerminalPending", "Terminal Pending", passive}, a.writeTerminalPending, a.readTerminalPending);
    m_pendingValue = addStoredInput<std::int32_t>({"PendingValue", "Pending FTEs in the terminal", interrupt});
    m_pendingStatus = addStoredInput<T>({"PendingStatus", "Report on getting pending FTEs", interrupt});
    m_pendingCode = addStoredInput<std::int32_t>({"PendingCode", "Code of success/error on getting pending FTEs", interrupt});

    // The only input the binding does not process on interrupt.
    m_maximum = addStoredInput<std::int32_t>({"Maximum", "Maximum FTEs", passive});
    // clang-format on
    addStateMachine(a);
}

// T is the type of the four status inputs only; codes and values stay 32-bit integers. Another T
// has to be instantiated both here and for FTE, since the bodies of both templates are in source
// files.
template class FTEImpl<std::string>;

}  // namespace orv
