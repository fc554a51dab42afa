/*
 * Builds the PVs behind a routing handle and keeps a pointer to each for the getters and setters.
 * Work falls into two halves, clock and terminal: a client stores a source and a destination, then
 * writes a command PV whose delegate calls the driver, and the driver answers through the stored
 * inputs. Storing a setting calls no driver delegate by itself.
 */
#include "definitions/routingImpl.h"

#include <utility>

namespace orv {

// A temporary record, with no read delegates and every setting 0, carries the
// callbacks to the record constructor.
template <typename T>
RoutingImpl<T>::RoutingImpl(const std::string& name, transition_t switchOn, transition_t switchOff,
                            transition_t start, transition_t stop, transition_t recover,
                            allowChange_t allowStateChange, write_t writeClkSet, write_t writeClkDstRead,
                            write_t writeTermSet, write_t writeTermDstRead, autoEnable_t autoEnable)
    : RoutingImpl(name, RoutingArgs_t(std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
                                      std::move(recover), std::move(allowStateChange), std::move(writeClkSet),
                                      std::move(writeClkDstRead), std::move(writeTermSet),
                                      std::move(writeTermDstRead), autoEnable)) {}

// args.start is used twice: by the base here, and by addStateMachine, which receives the whole
// record. The base is complete before constructorBody runs, which the add calls need.
template <typename T>
RoutingImpl<T>::RoutingImpl(const std::string& name, const RoutingArgs_t& args)
    : NodeTypeImpl(name, sourceNode, args.start) {
    constructorBody(args);
}

template <typename T>
RoutingImpl<T>::~RoutingImpl() = default;

// Children are added in the order of these statements, so moving one changes the node's layout.
// The getters and setters dereference the members without a null test, so each has to be assigned
// here.
template <typename T>
void RoutingImpl<T>::constructorBody(const RoutingArgs_t& args) {
    // Each setting is stamped with the node's time as it is made.
    // clang-format off
    m_clkSrc = addStoredOutput<std::int32_t>({"ClkSrc", "Clock source", interrupt}, getTimestamp(), args.initialClkSrc);
    m_clkDst = addStoredOutput<std::int32_t>({"ClkDst", "Clock Destination", interrupt}, getTimestamp(), args.initialClkDst);
    // The delegate gets a single int32. A driver that takes the route from getClkSrc and getClkDst
    // therefore needs the client to write those two PVs before this one.
    m_clkSet = addDelegateOutput<std::int32_t>({"ClkSet", "Clock Routing Set", passive}, args.writeClkSet, args.readClkSet);
    m_clkSetStatus = addStoredInput<std::string>({"ClkSetStatus", "Clock routing set status message", interrupt});
    m_clkSetCode = addStoredInput<std::int32_t>({"ClkSetCode", "Clock routing set status code", interrupt});
    m_clkDstRead = addDelegateOutput<std::int32_t>({"ClkDstRead", "Clock destination connection configuration read", passive}, args.writeClkDstRead, args.readClkDstRead);
    m_clkSrcRead = addStoredInput<std::int32_t>({"ClkSrcRead", "Clock source of selected clock destination", interrupt});
    m_termSrc = addStoredOutput<std::int32_t>({"TermSrc", "Terminal source", interrupt}, getTimestamp(), args.initialTermSrc);
    m_termDst = addStoredOutput<std::int32_t>({"TermDst", "Terminal destination", interrupt}, getTimestamp(), args.initialTermDst);
    m_termSyncSet = addStoredOutput<std::int32_t>({"TermSyncSet", "Terminal sync mode set", interrupt}, getTimestamp(), args.initialTermSyncSet);
    m_termInvertSet = addStoredOutput<std::int32_t>({"TermInvertSet", "Terminal inversion mode set", interrupt}, getTimestamp(), args.initialTermInvertSet);
    m_termSet = addDelegateOutput<std::int32_t>({"TermSet", "Terminal Routing Set", passive}, args.writeTermSet, args.readTermSet);
    m_termSetStatus = addStoredInput<std::string>({"TermSetStatus", "Terminal routing set status message", interrupt});
    m_termSetCode = addStoredInput<std::int32_t>({"TermSetCode", "Terminal routing set status code", interrupt});
    // One query is answered by three separate pushes, TermSrcRead, TermSyncRead and
    // TermInvertRead, so a client can briefly see a new source beside the previous sync mode.
    m_termDstRead = addDelegateOutput<std::int32_t>({"TermDstRead", "Terminal destination connection configuration read", passive}, args.writeTermDstRead, args.readTermDstRead);
    m_termSrcRead = addStoredInput<std::int32_t>({"TermSrcRead", "Terminal source of selected Terminal destination", interrupt});
    m_termSyncRead = addStoredInput<std::int32_t>({"TermSyncRead", "Terminal sync mode of selected Terminal destination", interrupt});
    m_termInvertRead = addStoredInput<std::int32_t>({"TermInvertRead", "Terminal invert mode of selected Terminal destination", interrupt});
    // clang-format on
    addStateMachine(args);
}

// T shapes no PV here. The template bodies are visible only in this source, so another T would
// need its own instantiation line.
template class RoutingImpl<std::string>;

}  // namespace orv
