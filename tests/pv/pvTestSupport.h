// Shared pieces of the PV tests: a device tree on a recording binding that is
// deinitialized after each test (the PV registry is process-wide), receivers
// that record what they are written, sample values of the eighteen value
// types and comparisons for the time records.
#ifndef ORV_TESTS_PV_PVTESTSUPPORT_H
#define ORV_TESTS_PV_PVTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/portImpl.h"
#include "orv/pvBaseInImpl.h"
#include "orv/pvBaseOutImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "support/recordingBinding.h"

inline bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
inline bool operator!=(const timespec& a, const timespec& b) { return !(a == b); }

namespace orv {
inline bool operator==(const timestamp_t& a, const timestamp_t& b) {
    return a.timestamp == b.timestamp && a.id == b.id && a.edge == b.edge;
}
}  // namespace orv

namespace orvtest {

inline timespec at(long seconds, long nanoseconds = 0) { return timespec{seconds, nanoseconds}; }

// The message of the std::logic_error the operation throws, or "no error".
inline std::string logicError(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no error";
}

// A non-default value of each value type.
template <typename T>
T sampleValue();
template <> inline std::int32_t sampleValue() { return -7; }
template <> inline std::int64_t sampleValue() { return 1LL << 40; }
template <> inline float sampleValue() { return 1.5f; }
template <> inline double sampleValue() { return -2.25; }
template <> inline std::vector<bool> sampleValue() { return {true, false, true}; }
template <> inline std::vector<std::uint8_t> sampleValue() { return {0, 255, 7}; }
template <> inline std::vector<std::uint16_t> sampleValue() { return {65535, 1}; }
template <> inline std::vector<std::uint32_t> sampleValue() { return {4000000000u, 2}; }
template <> inline std::vector<std::int8_t> sampleValue() { return {-128, 127}; }
template <> inline std::vector<std::int16_t> sampleValue() { return {-32768, 5}; }
template <> inline std::vector<std::int32_t> sampleValue() { return {-1, 2, -3}; }
template <> inline std::vector<std::int64_t> sampleValue() { return {-(1LL << 50), 9}; }
template <> inline std::vector<float> sampleValue() { return {0.5f, -0.25f}; }
template <> inline std::vector<double> sampleValue() { return {1e300, -1e-300}; }
template <> inline std::string sampleValue() { return std::string("a\0b", 3); }
template <> inline timespec sampleValue() { return timespec{12, 345}; }
template <> inline std::vector<timespec> sampleValue() { return {timespec{1, 2}, timespec{3, 4}}; }
template <> inline orv::timestamp_t sampleValue() { return orv::timestamp_t{timespec{5, 6}, -9, 200}; }

// An output PV of type T that records every value written to it.
template <typename T>
class Receiver {
public:
    explicit Receiver(const std::string& name, std::function<void(const T&)> onWrite = nullptr)
        : m_onWrite(std::move(onWrite)),
          pv(std::make_shared<orv::PVDelegateOutImpl<T>>(
              name, [this](const timespec& timestamp, const T& value) { record(timestamp, value); },
              orv::genericOutput)) {}

    std::vector<std::pair<timespec, T>> values() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.size();
    }

private:
    void record(const timespec& timestamp, const T& value) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.emplace_back(timestamp, value);
        }
        if (m_onWrite) m_onWrite(value);
    }

    mutable std::mutex m_mutex;
    std::vector<std::pair<timespec, T>> m_values;
    std::function<void(const T&)> m_onWrite;

public:
    std::shared_ptr<orv::PVDelegateOutImpl<T>> pv;
};

// A root port "Dev" on a recording binding; PVs added with add() become its
// children. The tree is deinitialized after the test if it was initialized,
// so the process-wide registry is empty again.
class PVTreeTest : public ::testing::Test {
protected:
    template <typename PV, typename... Args>
    std::shared_ptr<PV> add(Args&&... args) {
        auto pv = std::make_shared<PV>(std::forward<Args>(args)...);
        root->addChild(pv);
        return pv;
    }

    void addChild(const std::shared_ptr<orv::BaseImpl>& child) { root->addChild(child); }

    void initialize() {
        root->initializeRootNode(nullptr, *binding);
        m_initialized = true;
    }

    void deinitialize() {
        m_initialized = false;
        root->deinitializeRootNode();
    }

    void TearDown() override {
        if (m_initialized) root->deinitializeRootNode();
    }

    std::shared_ptr<RecordingBinding> binding = std::make_shared<RecordingBinding>();
    std::shared_ptr<orv::PortImpl> root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);

private:
    bool m_initialized = false;
};

}  // namespace orvtest

#endif
