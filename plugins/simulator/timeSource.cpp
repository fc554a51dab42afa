/*
 * Serves the host's real-time clock through a timing node, whose start callback launches a
 * periodic task that pushes the time through tick until a stop callback or the destructor ends it.
 */
#include "timeSource.h"

#include <chrono>
#include <ctime>

namespace orvsimulator {

namespace {

const std::chrono::milliseconds tickPeriod(100);
const double hostClockFrequency = 1e9;
const std::int32_t synced = 2;

timespec hostTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

// A read takes the clock once, so the time and its timestamp are equal.
TimeSource::TimeSource()
    : m_node(
          "Timing", [] {}, [] {}, [this] { m_ticks.start(m_node, tickPeriod, [this] { tick(); }); },
          [this] { m_ticks.stop(); }, [this] { m_ticks.stop(); },
          [](orv::state_t, orv::state_t, orv::state_t) { return true; },
          [](timespec* timestamp, timespec* time) { *timestamp = *time = hostTime(); }, orv::OFF) {}

TimeSource::~TimeSource() {
    // The thread pushes through the node: it ends before the node goes.
    m_ticks.stop();
}

// One clock reading stamps all five readbacks, so they carry the same timestamp.
void TimeSource::publishReadbacks() {
    const timespec now = hostTime();
    m_node.setTime(now, now);
    m_node.setClkFrequency(now, hostClockFrequency);
    m_node.setClkMultiplier(now, 1);
    m_node.setSyncStatus(now, synced);
    m_node.setSecsLastSync(now, 0);
}

void TimeSource::tick() {
    const timespec now = hostTime();
    m_node.setTime(now, now);
}

}  // namespace orvsimulator
