// orvsimulator::TriggerClock: the simulated trigger, clock and PLL unit of a
// device, an orv::TriggerAndClk node with its routing child.
//
// Its node "Trigger" stores the settings clients write; the commands apply
// them to the simulated hardware:
//   LoadTrigConf      loads the trigger settings: refused while ClkDivider is
//                     below 1 or DAQStartTimeDelay, TrigPeriod or a sample
//                     count is negative; else each readback reports the
//                     loaded setting. Answered in
//                     TrigLoadStatus (text) and TrigLoadCode (0 loaded,
//                     1 refused)
//   ResetTrigConf     clears the trigger hardware: every trigger readback 0
//   PLLSyncSET        writes the PLL settings: refused while PLLRefDiv or
//                     PLLRefDivALL is below 1 or PLLRefFreq or PLLRefMult is
//                     negative; answered in PLLLoadStatus and
//                     PLLLoadCode (0 written, 2 refused)
//   EnableDisablePLL  1 enables the PLL, 0 disables it (EnableDisablePLL_RBV)
//   SetSW             a software trigger; the simulated unit ignores it
// Its child "Routing" connects the 8 clock and the 8 terminal lines:
//   ClkSet            routes ClkSrc to ClkDst; answered in ClkSetStatus and
//                     ClkSetCode (0 routed, 1 refused: a line outside 0 to 7)
//   ClkDstRead        the written destination's source in ClkSrcRead (-1 for
//                     none, or a line outside 0 to 7)
//   TermSet           routes TermSrc to TermDst with TermSyncSet and
//                     TermInvertSet; answered in TermSetStatus and TermSetCode
//   TermDstRead       the written destination's source, sync and invert modes
//                     in TermSrcRead, TermSyncRead and TermInvertRead
//
// Thread safety: the delegates may run on any thread; the simulated hardware
// is guarded by its own mutex.
#ifndef ORV_PLUGINS_SIMULATOR_TRIGGERCLOCK_H
#define ORV_PLUGINS_SIMULATOR_TRIGGERCLOCK_H

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "orv/routing.h"
#include "orv/triggerAndClk.h"

namespace orvsimulator {

class TriggerClock {
public:
    TriggerClock();

    TriggerClock(const TriggerClock&) = delete;
    TriggerClock& operator=(const TriggerClock&) = delete;

    orv::Node& node() { return m_trigger; }

private:
    struct Route {
        std::int32_t source = -1;
        std::int32_t sync = 0;
        std::int32_t invert = 0;
    };
    static const std::int32_t lines = 8;

    void loadTriggerConfiguration(const timespec& timestamp);
    void resetTriggerConfiguration(const timespec& timestamp);
    void writePLLConfiguration(const timespec& timestamp);
    void setClockRoute(const timespec& timestamp);
    void readClockRoute(const timespec& timestamp, std::int32_t destination);
    void setTerminalRoute(const timespec& timestamp);
    void readTerminalRoute(const timespec& timestamp, std::int32_t destination);
    // Reports each trigger setting in its readback, or 0 once cleared.
    void reportTriggerSettings(const timespec& timestamp, bool cleared);

    std::mutex m_hardwareMutex;
    std::vector<Route> m_clockRoutes;     // guarded by m_hardwareMutex
    std::vector<Route> m_terminalRoutes;  // guarded by m_hardwareMutex

    orv::Routing<std::string> m_routing;
    orv::TriggerAndClk<std::vector<timespec>> m_trigger;
};

}  // namespace orvsimulator

#endif
