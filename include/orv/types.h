// Shared enumerations and value records of the orv framework.
//
// Every part of the library, drivers and control-system bindings name these
// types: log severities, node types, PV value-type codes, PV directions and
// kinds, scan types, push statuses, states and the auto-enable level.
//
// All types here are plain values; they are safe to copy between threads.
#ifndef ORV_TYPES_H
#define ORV_TYPES_H

#include <cstdint>
#include <ctime>

namespace orv {

// Severity of a log message and log level of a tree object. A severity is
// enabled when its value is at least the object's level.
enum class logLevel_t : std::uint8_t { debug = 0, info = 1, warning = 2, error = 3, none = 4 };

// Selects the naming rule of a node's piece of its external name.
enum nodeType_t : std::int32_t {
    genericNode = 0,
    inputNode = 1,
    outputNode = 2,
    sourceNode = 3,
    sinkNode = 4,
    stateMachineNode = 5
};

// Code of a PV's value type. The codes are fixed and do not follow the order
// in which the value types are listed elsewhere (the 64-bit types come last).
enum dataType_t : std::int32_t {
    dataTypeInt32 = 1,
    dataTypeFloat32 = 2,
    dataTypeFloat64 = 3,
    dataTypeBoolArray = 4,
    dataTypeUint8Array = 5,
    dataTypeUint16Array = 6,
    dataTypeUint32Array = 7,
    dataTypeInt8Array = 8,
    dataTypeInt16Array = 9,
    dataTypeInt32Array = 10,
    dataTypeFloat32Array = 11,
    dataTypeFloat64Array = 12,
    dataTypeString = 13,
    dataTypeTimespec = 14,
    dataTypeTimespecArray = 15,
    dataTypeTimestamp = 16,
    dataTypeInt64 = 17,
    dataTypeInt64Array = 18
};

// Direction of a PV.
enum dataDirection_t : std::int32_t { input = 0, output = 1 };

// How the binding processes a PV; the library stores it and never acts on it.
enum scanType_t : std::int32_t { periodic = 0, passive = 1, interrupt = 2 };

// Status passed with every pushed value and carried by every library error.
enum statusPV_t : std::int32_t { statusOk = 0, statusError = 5 };

// Kind of an input PV: selects the naming rule of its external name.
enum inputPvType_t : std::int32_t { genericInput = 0, getStateInput = 1, getGlobalStateInput = 2 };

// Kind of an output PV: selects the naming rule of its external name.
enum outputPvType_t : std::int32_t { genericOutput = 0, setStateOutput = 1 };

// States of a state machine; states compare numerically.
enum state_t : std::int32_t {
    UNKNOWN = 0,
    OFF = 1,
    SWITCHING_OFF = 2,
    INITIALIZING = 3,
    ON = 4,
    STOPPING = 5,
    STARTING = 6,
    RUNNING = 7,
    FAULT = 8,
    MAX_STATE_NUM = 9  // the number of states, never a state
};

// Auto-enable level of a state machine, compared numerically with state_t.
typedef std::int32_t autoEnable_t;

// Value record of a time-stamped edge.
struct timestamp_t {
    timespec timestamp;
    std::int32_t id;
    std::uint8_t edge;
};

}  // namespace orv

#endif
