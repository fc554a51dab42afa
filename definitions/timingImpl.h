// orv::TimingImpl: the node behind orv::Timing.
//
// Both constructors build the same node: the eight PVs of a time source in a
// fixed order ("Time", "HTime", "ClkFrequency", "ClkMultiplier",
// "SyncStatus", "SecsLastSync", "RefTimeBase", "Decimation") and a
// synchronous state machine as the last child. The start step applies
// "Decimation" to "Time" before the driver's start callback runs.
//
// The node stores one time of its own: what setTime was given or getTime
// read. "HTime" formats it on every read.
//
// Thread safety: the stored time is guarded by m_storedTimeMutex, so the
// setters, getTime and reads of "HTime" may run on any threads at once; the
// driver's reader and the PVs are called outside that guard. Pushes through
// one PV come from one thread at a time (the input PV's countdown).
#ifndef ORV_DEFINITIONS_TIMINGIMPL_H
#define ORV_DEFINITIONS_TIMINGIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "definitions/nodeTypeImpl.h"
#include "orv/timing.h"
#include "orv/types.h"

namespace orv {

// The text "HTime" shows for a time that has no UTC calendar date with a
// four-digit year: as long as the classic form, and plainly not a time.
extern const char* const unconvertibleTimeText;

// The seconds since the epoch as UTC text in the classic 25-character form,
// "Thu Jan  1 00:00:00 1970\n": weekday and month abbreviated, the day of the
// month right-aligned in two characters, the year in four digits, a newline
// last. Any other outcome gives unconvertibleTimeText. Re-entrant.
std::string utcText(std::time_t seconds);

class TimingImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef TimingArgs_t::readTime_t readTime_t;

    TimingImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
               transition_t stop, transition_t recover, allowChange_t allowStateChange, readTime_t readTime,
               autoEnable_t autoEnable);
    // The record is read during the call only.
    TimingImpl(const std::string& name, const TimingArgs_t& args);
    ~TimingImpl() override;

    // Publishes through "Time" only; the stored time stays.
    void push(const timespec& timestamp, const timespec& time) { m_time->push(timestamp, time, statusOk); }
    void setTime(const timespec& timestamp, const timespec& time);
    timespec getTime();
    std::string getHumanTime() const { return valueOf(*m_humanTime); }
    // The reader of "HTime": the text of the stored time; the timestamp is
    // left as the caller gave it.
    void PV_HTime_Reader(timespec* timestamp, std::string* value) const;

    // clang-format off
    double getClkFrequency() const { return valueOf(*m_clkFrequency); }
    std::int32_t getClkMultiplier() const { return valueOf(*m_clkMultiplier); }
    std::int32_t getSyncStatus() const { return valueOf(*m_syncStatus); }
    std::int32_t getSecsLastSync() const { return valueOf(*m_secsLastSync); }
    timespec getRefTimeBase() const { return valueOf(*m_refTimeBase); }

    void setClkFrequency(const timespec& timestamp, const double& value) { storeAndPush(*m_clkFrequency, timestamp, value); }
    void setClkMultiplier(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_clkMultiplier, timestamp, value); }
    void setSyncStatus(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_syncStatus, timestamp, value); }
    void setSecsLastSync(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_secsLastSync, timestamp, value); }
    void setRefTimeBase(const timespec& timestamp, const timespec& value) { storeAndPush(*m_refTimeBase, timestamp, value); }
    // clang-format on

protected:
    // Creates the eight PVs and the state machine and adds them as children.
    void constructorBody(const TimingArgs_t& args);

private:
    // "Decimation" becomes the factor of "Time"; the other PVs keep theirs.
    void beforeDriverStart() override;

    timespec storedTime() const;
    void storeTime(const timespec& time);

    mutable std::mutex m_storedTimeMutex;
    timespec m_storedTime;  // guarded by m_storedTimeMutex

    std::shared_ptr<PVDelegateInImpl<timespec>> m_time;
    std::shared_ptr<PVDelegateInImpl<std::string>> m_humanTime;
    std::shared_ptr<PVVariableInImpl<double>> m_clkFrequency;
    std::shared_ptr<PVVariableInImpl<std::int32_t>> m_clkMultiplier;
    std::shared_ptr<PVVariableInImpl<std::int32_t>> m_syncStatus;
    std::shared_ptr<PVVariableInImpl<std::int32_t>> m_secsLastSync;
    std::shared_ptr<PVVariableInImpl<timespec>> m_refTimeBase;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimation;
};

}  // namespace orv

#endif
