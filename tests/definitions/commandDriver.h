// Test stand-ins for a driver of the routing and trigger-and-clock nodes, and
// a checker of PV table rows.
//
// CommandDriver hands out callbacks that each write one line into its log
// ("switchOn", "writeClkSet 3 @5.6", ...), so a test sees which driver code a
// node ran and with what. The driver must outlive every node built from its
// callbacks.
#ifndef ORV_TESTS_DEFINITIONS_COMMANDDRIVER_H
#define ORV_TESTS_DEFINITIONS_COMMANDDRIVER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orv/types.h"

namespace commandtest {

typedef std::function<void()> transition_t;
typedef std::function<void(const timespec&, const int&)> write_t;
typedef std::function<void(timespec*, int*)> read_t;

inline std::pair<long, long> seconds(const timespec& timestamp) {
    return {static_cast<long>(timestamp.tv_sec), static_cast<long>(timestamp.tv_nsec)};
}

class CommandDriver {
public:
    transition_t transition(const std::string& name) {
        return [this, name] { add(name); };
    }
    write_t writer(const std::string& name) {
        return [this, name](const timespec& timestamp, const int& value) {
            std::ostringstream line;
            line << name << ' ' << value << " @" << timestamp.tv_sec << '.' << timestamp.tv_nsec;
            add(line.str());
        };
    }
    std::function<bool(orv::state_t, orv::state_t, orv::state_t)> allow() {
        return [](orv::state_t, orv::state_t, orv::state_t) { return true; };
    }

    std::vector<std::string> log() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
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

    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

// A reader that answers {7, 8} and 42.
inline read_t answering42() {
    return [](timespec* timestamp, int* value) {
        *timestamp = {7, 8};
        *value = 42;
    };
}

// What a PV of these node types is: a stored int32 setting, an int32 command
// that calls the driver, or a stored int32 or text outcome the driver fills.
enum class pv_t { setting, command, code, text };

struct PVRowExpected {
    const char* name;
    pv_t kind;
    const char* description;
    orv::scanType_t scanType;
    double scanPeriod;
};

}  // namespace commandtest

#endif
