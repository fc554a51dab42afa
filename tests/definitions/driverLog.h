// Driver callbacks for tests of the node types: each writes one line into a
// log shared by all of them ("switchOn", "writeGain 2.5 @3.4",
// "writeDataOutMask [1,0] @5.6"), so a test sees which driver code a node ran
// and with what. Readers answer a fixed value and log their name. The start
// callback can be given a hook (to look at the node from inside the start, or
// to make it fail) and the allow-change predicate can be made to refuse.
//
//   DriverLog driver;
//   orv::FTEArgs_t args(driver.transition("switchOn"), ..., driver.allow(), driver.writer("writeSet"), ...);
//   ...
//   EXPECT_EQ(driver.log(), (std::vector<std::string>{"switchOn", "writeSet 1 @5.6"}));
//
// The log must outlive every node built from its callbacks. Every operation
// is safe from several threads. Only the exported interface is used, so it
// serves static and shared test builds alike.
#ifndef ORV_TESTS_DEFINITIONS_DRIVERLOG_H
#define ORV_TESTS_DEFINITIONS_DRIVERLOG_H

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orv/types.h"
#include "testValues.h"

namespace nodetest {

class DriverLog {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::vector<std::string> log() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::size_t count(const std::string& line) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

    std::function<void()> transition(const std::string& name) {
        return [this, name] { add(name); };
    }
    // Logs "start", then runs the start hook.
    std::function<void()> start() {
        return [this] {
            add("start");
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                hook = m_startHook;
            }
            if (hook) hook();
        };
    }
    // Answers what setAllow last set (at first: allowed).
    std::function<bool(orv::state_t, orv::state_t, orv::state_t)> allow() {
        return [this](orv::state_t, orv::state_t, orv::state_t) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_allow;
        };
    }
    template <typename V = std::int32_t>
    std::function<void(const timespec&, const V&)> writer(const std::string& name) {
        return [this, name](const timespec& t, const V& value) {
            add(name + " " + text(value) + " @" + std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec));
        };
    }
    // Answers every read with the value and the timestamp, and logs the call.
    template <typename V>
    std::function<void(timespec*, V*)> reader(const std::string& name, V value, timespec stamp = {7, 8}) {
        return [this, name, value, stamp](timespec* t, V* out) {
            add(name);
            *t = stamp;
            *out = value;
        };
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

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;   // guarded by m_mutex
    std::function<void()> m_startHook;  // guarded by m_mutex
    bool m_allow = true;                // guarded by m_mutex
};

// For nodes built without driver callbacks.
struct NoDriver {};

}  // namespace nodetest

#endif
