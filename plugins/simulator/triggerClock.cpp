/*
 * Simulates a trigger, clock and PLL unit behind two nodes, the routing node being handed to the
 * trigger node as its child. A client first writes settings, which the nodes store, and then a
 * command, whose callback reads them back through the getters, checks them and answers with a
 * status text and a code. Trigger and PLL settings live only in the nodes and their readbacks.
 * Routes are kept in two tables, one entry per destination line, which the set and read commands
 * share under one mutex.
 */
#include "triggerClock.h"

#include <utility>

namespace orvsimulator {

namespace {

// The upper bound is exclusive: with 8 lines, 0 and 7 pass while -1 and 8 do not.
bool isLine(std::int32_t line, std::int32_t lines) { return line >= 0 && line < lines; }

// Builds the text of a successful answer, such as "Clock source 3 routed to destination 5".
std::string routed(const char* what, std::int32_t source, std::int32_t destination) {
    return std::string(what) + " source " + std::to_string(source) + " routed to destination " +
           std::to_string(destination);
}

}  // namespace

// Members are initialized in the order of their declaration, so the route tables exist before the
// callbacks that use them, and m_routing before m_trigger, which takes it as an argument. The set,
// load, reset and PLL write callbacks drop the number written to the command; the two route reads
// use it as the destination. The PLL switch reports any nonzero number as 1, so writing 5 reads
// back as 1.
TriggerClock::TriggerClock()
    : m_clockRoutes(lines),
      m_terminalRoutes(lines),
      m_routing(
          "Routing", [] {}, [] {}, [] {}, [] {}, [] {}, [](orv::state_t, orv::state_t, orv::state_t) { return true; },
          [this](const timespec& t, const int&) { setClockRoute(t); },
          [this](const timespec& t, const int& destination) { readClockRoute(t, destination); },
          [this](const timespec& t, const int&) { setTerminalRoute(t); },
          [this](const timespec& t, const int& destination) { readTerminalRoute(t, destination); }, orv::OFF),
      m_trigger(
          "Trigger", [] {}, [] {}, [] {}, [] {}, [] {}, [](orv::state_t, orv::state_t, orv::state_t) { return true; },
          // A software trigger has nothing to act on in the simulated unit.
          [](const timespec&, const int&) {}, [this](const timespec& t, const int&) { loadTriggerConfiguration(t); },
          [this](const timespec& t, const int&) { resetTriggerConfiguration(t); },
          [this](const timespec& t, const int&) { writePLLConfiguration(t); },
          [this](const timespec& t, const int& enable) { m_trigger.setEnableDisablePLLRBV(t, enable != 0 ? 1 : 0); },
          m_routing, orv::OFF) {}

// Walks a table that pairs each setting's getter with the setter of its readback; a new trigger
// setting needs one more row here. When cleared is true the getters are not called and each
// readback becomes 0.
void TriggerClock::reportTriggerSettings(const timespec& t, bool cleared) {
    typedef std::int32_t (orv::TriggerAndClk<std::vector<timespec>>::*getter_t)();
    typedef void (orv::TriggerAndClk<std::vector<timespec>>::*setter_t)(const timespec&, const int&);
    typedef orv::TriggerAndClk<std::vector<timespec>> trigger_t;
    const std::pair<getter_t, setter_t> readbacks[] = {
        {&trigger_t::getHWBlock, &trigger_t::setHWBlockRBV},
        {&trigger_t::getDAQStartTimeDelay, &trigger_t::setDAQStartTimeDelayRBV},
        {&trigger_t::getTriggPeriod, &trigger_t::setTriggPeriodRBV},
        {&trigger_t::getLevel, &trigger_t::setLevelRBV},
        {&trigger_t::getEdge, &trigger_t::setEdgeRBV},
        {&trigger_t::getChange, &trigger_t::setChangeRBV},
        {&trigger_t::getMode, &trigger_t::setModeRBV},
        {&trigger_t::getClkDivider, &trigger_t::setClkDividerRBV},
        {&trigger_t::getPreTrigSamples, &trigger_t::setPreTrigSamplesRBV},
        {&trigger_t::getPostTrigSamples, &trigger_t::setPostTrigSamplesRBV},
    };
    for (const auto& readback : readbacks) (m_trigger.*readback.second)(t, cleared ? 0 : (m_trigger.*readback.first)());
}

void TriggerClock::loadTriggerConfiguration(const timespec& t) {
    // A refusal returns before any readback is touched, so they go on showing the last loaded
    // configuration: a ClkDivider of 0 changes only the status and the code. The remaining
    // settings are reported as they stand.
    if (m_trigger.getClkDivider() < 1 || m_trigger.getDAQStartTimeDelay() < 0 || m_trigger.getTriggPeriod() < 0 ||
        m_trigger.getPreTrigSamples() < 0 || m_trigger.getPostTrigSamples() < 0) {
        m_trigger.setTrigLoadStatus(t, "Trigger configuration refused: ClkDivider must be at least 1 and the delay, "
                                       "the period and the sample counts must not be negative");
        m_trigger.setTrigLoadCode(t, 1);
        return;
    }
    reportTriggerSettings(t, false);
    m_trigger.setTrigLoadStatus(t, "Trigger configuration loaded");
    m_trigger.setTrigLoadCode(t, 0);
}

// Only the readbacks go to 0. The settings stay stored in the node, so a later load reports them
// again, and the load status and code keep their last answer.
void TriggerClock::resetTriggerConfiguration(const timespec& t) { reportTriggerSettings(t, true); }

void TriggerClock::writePLLConfiguration(const timespec& t) {
    // The two divisors must be at least 1, while a frequency or multiplier of 0 is accepted. A
    // refusal leaves all five PLL readbacks as they were and answers with code 2, not the 1 of a
    // refused trigger load.
    if (m_trigger.getPLLRefDiv() < 1 || m_trigger.getPLLRefDivALL() < 1 || m_trigger.getPLLRefFreq() < 0 ||
        m_trigger.getPLLRefMult() < 0) {
        m_trigger.setPLLLoadStatus(t, "PLL configuration refused: the divisors must be at least 1 and the reference "
                                      "frequency and the multiplier must not be negative");
        m_trigger.setPLLLoadCode(t, 2);
        return;
    }
    m_trigger.setSyncModeRBV(t, m_trigger.getSyncMode());
    m_trigger.setPLLRefFreqRBV(t, m_trigger.getPLLRefFreq());
    m_trigger.setPLLRefDivRBV(t, m_trigger.getPLLRefDiv());
    m_trigger.setPLLRefMultRBV(t, m_trigger.getPLLRefMult());
    m_trigger.setPLLRefDivALLRBV(t, m_trigger.getPLLRefDivALL());
    m_trigger.setPLLLoadStatus(t, "PLL configuration written");
    m_trigger.setPLLLoadCode(t, 0);
}

void TriggerClock::setClockRoute(const timespec& t) {
    const std::int64_t source = m_routing.getClkSrc();
    const std::int64_t destination = m_routing.getClkDst();
    if (!isLine(static_cast<std::int32_t>(source), lines) || !isLine(static_cast<std::int32_t>(destination), lines)) {
        m_routing.setClkSetStatus(t, "Clock routing refused: the lines are 0 to 7");
        m_routing.setClkSetCode(t, 1);
        return;
    }
    {
        // The lock covers just the table entry; the answer goes out through the node after it is
        // released, so no node call is made with the mutex held.
        std::lock_guard<std::mutex> lock(m_hardwareMutex);
        m_clockRoutes[destination].source = static_cast<std::int32_t>(source);
    }
    m_routing.setClkSetStatus(t, routed("Clock", static_cast<std::int32_t>(source), static_cast<std::int32_t>(destination)));
    m_routing.setClkSetCode(t, 0);
}

void TriggerClock::readClockRoute(const timespec& t, std::int32_t destination) {
    // Stays -1 for a destination outside the lines, which is then never used as an index, and
    // matches what an unrouted entry holds. After source 3 was routed to 5, reading 5 gives 3.
    std::int32_t source = -1;
    if (isLine(destination, lines)) {
        std::lock_guard<std::mutex> lock(m_hardwareMutex);
        source = m_clockRoutes[destination].source;
    }
    m_routing.setClkSrcRead(t, source);
}

void TriggerClock::setTerminalRoute(const timespec& t) {
    const std::int64_t source = m_routing.getTermSrc();
    const std::int64_t destination = m_routing.getTermDst();
    if (!isLine(static_cast<std::int32_t>(source), lines) || !isLine(static_cast<std::int32_t>(destination), lines)) {
        m_routing.setTermSetStatus(t, "Terminal routing refused: the lines are 0 to 7");
        m_routing.setTermSetCode(t, 1);
        return;
    }
    {
        // Source, sync and invert are stored in one locked step, so a concurrent read cannot
        // combine the source of one routing with the modes of another.
        std::lock_guard<std::mutex> lock(m_hardwareMutex);
        Route& route = m_terminalRoutes[destination];
        route.source = static_cast<std::int32_t>(source);
        route.sync = static_cast<std::int32_t>(m_routing.getTermSyncSet());
        route.invert = static_cast<std::int32_t>(m_routing.getTermInvertSet());
    }
    m_routing.setTermSetStatus(
        t, routed("Terminal", static_cast<std::int32_t>(source), static_cast<std::int32_t>(destination)));
    m_routing.setTermSetCode(t, 0);
}

void TriggerClock::readTerminalRoute(const timespec& t, std::int32_t destination) {
    // A default route answers for a destination outside the lines: source -1, sync 0, invert 0.
    // Otherwise the entry is copied whole under the lock and published from the copy.
    Route route;
    if (isLine(destination, lines)) {
        std::lock_guard<std::mutex> lock(m_hardwareMutex);
        route = m_terminalRoutes[destination];
    }
    m_routing.setTermSrcRead(t, route.source);
    m_routing.setTermSyncRead(t, route.sync);
    m_routing.setTermInvertRead(t, route.invert);
}

}  // namespace orvsimulator
