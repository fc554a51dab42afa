// Test stand-ins for a driver of the routing and trigger-and-clock nodes, and
// what a row of their PV tables holds.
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

#include "driverLog.h"
#include "orv/types.h"
#include "testValues.h"

namespace commandtest {

typedef std::function<void()> transition_t;
typedef std::function<void(const timespec&, const int&)> write_t;
typedef std::function<void(timespec*, int*)> read_t;

using nodetest::seconds;

// Its writers take an int32 unless told otherwise; it allows every change.
typedef nodetest::DriverLog CommandDriver;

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
