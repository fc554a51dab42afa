// orvsimulator::TimeSource: the simulated device's time source, an
// orv::Timing node named "Timing" whose time is the host's real-time clock.
//
// Every read of "Time" reads the host clock. The node reports itself
// synchronised ("SyncStatus" SYNCED) with a 1 GHz clock (nanoseconds);
// "HTime" shows the time of the last setTime: the creation of the device, and
// while the node runs (start to stop) a new time every 100 ms, pushed on
// "Time" (decimated by "Decimation") and "HTime".
//
//   TimeSource time;
//   root.addNode(time.node());
//   ...                                    // tree initialized
//   time.publishReadbacks();
//
// Thread safety: the callbacks may run on any thread; the source is destroyed
// after its tree was deinitialized, and stops its thread first.
#ifndef ORV_PLUGINS_SIMULATOR_TIMESOURCE_H
#define ORV_PLUGINS_SIMULATOR_TIMESOURCE_H

#include "orv/timing.h"
#include "periodicTask.h"

namespace orvsimulator {

class TimeSource {
public:
    TimeSource();
    ~TimeSource();

    TimeSource(const TimeSource&) = delete;
    TimeSource& operator=(const TimeSource&) = delete;

    orv::Timing& node() { return m_node; }

    // Stores and publishes the time and the clock's readbacks; needs the
    // initialized tree.
    void publishReadbacks();

private:
    void tick();

    orv::Timing m_node;
    PeriodicTask m_ticks;
};

}  // namespace orvsimulator

#endif
