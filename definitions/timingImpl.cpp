#include "definitions/timingImpl.h"

#include <cstdio>
#include <list>
#include <utility>

#include "core/runningCall.h"

namespace orv {

namespace {

const std::list<std::string> syncStatusLabels{"NOT_SYNCED", "SYNCING", "SYNCED", "LOST_SYNC"};

const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int classicTextLength = 25;

}  // namespace

const char* const unconvertibleTimeText = "??? ??? ?? ??:??:?? ????\n";

std::string utcText(std::time_t seconds) {
    // gmtime_r instead of gmtime and asctime: their result lives in storage
    // the C library shares between all callers.
    std::tm calendar{};
    if (gmtime_r(&seconds, &calendar) == nullptr) return unconvertibleTimeText;
    const long long year = static_cast<long long>(calendar.tm_year) + 1900;
    if (year < 1000 || year > 9999 || calendar.tm_wday < 0 || calendar.tm_wday > 6 || calendar.tm_mon < 0 ||
        calendar.tm_mon > 11) {
        return unconvertibleTimeText;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s %s%3d %.2d:%.2d:%.2d %lld\n", weekdays[calendar.tm_wday],
                                     months[calendar.tm_mon], calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                                     calendar.tm_sec, year);
    if (length != classicTextLength) return unconvertibleTimeText;
    return std::string(text, static_cast<std::size_t>(length));
}

// A temporary record carries the callbacks to the record constructor.
TimingImpl::TimingImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                       transition_t stop, transition_t recover, allowChange_t allowStateChange, readTime_t readTime,
                       autoEnable_t autoEnable)
    : TimingImpl(name, TimingArgs_t(std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
                                    std::move(recover), std::move(allowStateChange), std::move(readTime),
                                    autoEnable)) {}

TimingImpl::TimingImpl(const std::string& name, const TimingArgs_t& args)
    : NodeTypeImpl(name, sourceNode, args.start), m_storedTime{0, 0} {
    constructorBody(args);
}

TimingImpl::~TimingImpl() = default;

void TimingImpl::constructorBody(const TimingArgs_t& args) {
    // clang-format off
    m_time = addDelegateInput<timespec>({"Time", "Get Time", interrupt, nullptr, 2}, args.readTime);
    m_humanTime = addDelegateInput<std::string>({"HTime", "Get Time in UTC format", interrupt},
                                                [this](timespec* timestamp, std::string* value) { PV_HTime_Reader(timestamp, value); });
    m_clkFrequency = addStoredInput<double>({"ClkFrequency", "Clock frequency", interrupt});
    m_clkMultiplier = addStoredInput<std::int32_t>({"ClkMultiplier", "Clock multiplier", interrupt});
    m_syncStatus = addStoredInput<std::int32_t>({"SyncStatus", "Synchronization status", interrupt, &syncStatusLabels});
    m_secsLastSync = addStoredInput<std::int32_t>({"SecsLastSync", "Seconds since last synchronisation", interrupt});
    m_refTimeBase = addStoredInput<timespec>({"RefTimeBase", "Reference time Base", interrupt, nullptr, 2});
    m_decimation = addStoredOutput<std::int32_t>({"Decimation", "Decimation", passive}, getTimestamp(), 1);
    // clang-format on
    addStateMachine(args);
}

void TimingImpl::setTime(const timespec& timestamp, const timespec& time) {
    // On the chain for the whole setter: a device destroyed from inside the
    // first push is released only after the second.
    RunningCall setter(*this, RunningCall::onChainOnly);
    storeTime(time);
    m_time->push(timestamp, time, statusOk);
    // The text of this very time, even if another thread stores a newer one
    // meanwhile: both pushes describe one time.
    m_humanTime->push(timestamp, utcText(time.tv_sec), statusOk);
}

timespec TimingImpl::getTime() {
    // The reader writes into a copy, outside the guard: it is the driver's
    // code. A reader that writes nothing keeps the stored time, one that
    // throws leaves it unchanged.
    timespec reading = storedTime();
    timespec ignored{0, 0};
    m_time->read(&ignored, &reading);
    storeTime(reading);
    return reading;
}

void TimingImpl::PV_HTime_Reader(timespec*, std::string* value) const {
    *value = utcText(storedTime().tv_sec);
}

void TimingImpl::beforeDriverStart() {
    applyDecimation(*m_decimation, *m_time);
}

timespec TimingImpl::storedTime() const {
    std::lock_guard<std::mutex> lock(m_storedTimeMutex);
    return m_storedTime;
}

void TimingImpl::storeTime(const timespec& time) {
    std::lock_guard<std::mutex> lock(m_storedTimeMutex);
    m_storedTime = time;
}

}  // namespace orv
