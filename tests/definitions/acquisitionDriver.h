// Test stand-ins for a driver of acquisition channels.
//
// RecordingDriver hands out an orv::DataAcquisitionArgs_t whose every callback
// writes one line into its log ("switchOn", "writeGain 2.5 @3.4", ...), so a
// test can see which driver code the node ran and with what. The start
// callback can be given a hook (to look at the node from inside the start, or
// to make it fail) and the allow-change predicate can be made to refuse.
//
// The driver must outlive every node built from its record. Only the exported
// interface is used, so the helpers serve static and shared test builds alike.
#ifndef ORV_TESTS_DEFINITIONS_ACQUISITIONDRIVER_H
#define ORV_TESTS_DEFINITIONS_ACQUISITIONDRIVER_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orv/dataAcquisition.h"
#include "orv/types.h"

namespace daqtest {

inline std::string stamped(const std::string& what, double value, const timespec& timestamp) {
    std::ostringstream line;
    line << what << ' ' << value << " @" << timestamp.tv_sec << '.' << timestamp.tv_nsec;
    return line.str();
}

class RecordingDriver {
public:
    orv::DataAcquisitionArgs_t args(orv::autoEnable_t autoEnable = 0) {
        return orv::DataAcquisitionArgs_t(
            transition("switchOn"), transition("switchOff"), [this] { start(); }, transition("stop"),
            transition("recover"), [this](orv::state_t, orv::state_t, orv::state_t) { return allowed(); },
            writer<double>("writeGain"), writer<double>("writeOffset"), writer<double>("writeBandWidth"),
            writer<double>("writeResolution"), writer<double>("writeImpedance"),
            writer<std::int32_t>("writeCoupling"), writer<std::int32_t>("writeSignalRefType"),
            writer<std::int32_t>("writeGround"), writer<std::int32_t>("writeDMAEnable"),
            writer<double>("writeSamplingRate"), autoEnable);
    }

    // The same callbacks as a list, in the order of the list constructors.
    template <typename Node, typename... Leading>
    Node buildFromList(Leading... leading) {
        orv::DataAcquisitionArgs_t a = args();
        return Node(leading..., a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange,
                    a.writeGain, a.writeOffset, a.writeBandWidth, a.writeResolution, a.writeImpedance,
                    a.writeCoupling, a.writeSignalRefType, a.writeGround, a.writeDMAEnable, a.writeSamplingRate,
                    a.autoEnable);
    }

    // Runs inside the start callback, after its log line; may throw.
    void setStartHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_startHook = std::move(hook);
    }
    void setAllow(bool allow) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_allow = allow;
    }

    std::vector<std::string> log() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    // Lines of the log that begin with the text.
    std::size_t count(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t found = 0;
        for (const std::string& line : m_log) found += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return found;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.clear();
    }

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(line);
    }
    std::function<void()> transition(const std::string& name) {
        return [this, name] { add(name); };
    }
    template <typename V>
    std::function<void(const timespec&, const V&)> writer(const std::string& name) {
        return [this, name](const timespec& timestamp, const V& value) { add(stamped(name, value, timestamp)); };
    }
    void start() {
        add("start");
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_startHook;
        }
        if (hook) hook();
    }
    bool allowed() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_allow;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::function<void()> m_startHook;
    bool m_allow = true;
};

// A sample of type T that carries the number n: the number itself, or a
// block of two elements for the vector types.
template <typename T>
struct Sample {
    static T make(int n) { return static_cast<T>(n); }
};
template <typename E>
struct Sample<std::vector<E>> {
    static std::vector<E> make(int n) { return {static_cast<E>(n), static_cast<E>(n + 1)}; }
};

// A timestamp as a comparable, printable pair of seconds and nanoseconds.
inline std::pair<long, long> seconds(const timespec& timestamp) {
    return {static_cast<long>(timestamp.tv_sec), static_cast<long>(timestamp.tv_nsec)};
}

}  // namespace daqtest

#endif
