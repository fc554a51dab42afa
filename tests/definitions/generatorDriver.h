// Test stand-ins for a driver of waveform-generation channels.
//
// GeneratorDriver hands out an orv::WaveformGenerationArgs_t<T> whose every
// callback writes one line into its log ("switchOn", "writePhase 2.5 @3.4",
// ...), so a test can see which driver code the node ran and with what. The
// start callback can be given a hook (to look at the node from inside the
// start, or to make it fail) and the allow-change predicate can be made to
// refuse.
//
// The driver must outlive every node built from its records.
#ifndef ORV_TESTS_DEFINITIONS_GENERATORDRIVER_H
#define ORV_TESTS_DEFINITIONS_GENERATORDRIVER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driverLog.h"
#include "orv/types.h"
#include "orv/waveformGeneration.h"
#include "testValues.h"

namespace wgtest {

using nodetest::Sample;
using nodetest::seconds;

// The fifteen settings in the record's order, with whether their value is an
// int32 (else a double).
const std::vector<std::pair<std::string, bool>> settings = {
    {"Frequency", false},  {"RefFrequency", false}, {"Amplitude", false},     {"Phase", false},
    {"UpdateRate", false}, {"DutyCycle", false},    {"Gain", false},          {"Offset", false},
    {"BandWidth", false},  {"Resolution", false},   {"Impedance", true},      {"Coupling", true},
    {"SignalRefType", true}, {"SignalType", true},  {"Ground", true}};

class GeneratorDriver : public nodetest::DriverLog {
public:
    template <typename T>
    orv::WaveformGenerationArgs_t<T> args(orv::autoEnable_t autoEnable = 0) {
        return orv::WaveformGenerationArgs_t<T>(
            transition("switchOn"), transition("switchOff"), start(), transition("stop"), transition("recover"),
            allow(), writer<double>("writeFrequency"), writer<double>("writeRefFrequency"),
            writer<double>("writeAmplitude"), writer<double>("writePhase"), writer<double>("writeUpdateRate"),
            writer<double>("writeDutyCycle"), writer<double>("writeGain"), writer<double>("writeOffset"),
            writer<double>("writeBandWidth"), writer<double>("writeResolution"),
            writer<std::int32_t>("writeImpedance"), writer<std::int32_t>("writeCoupling"),
            writer<std::int32_t>("writeSignalRefType"), writer<std::int32_t>("writeSignalType"),
            writer<std::int32_t>("writeGround"), autoEnable);
    }

    // Calls make with the same callbacks as a list, in the order of the list
    // constructors, and returns what it built.
    template <typename T, typename Make>
    auto buildFromList(Make make) {
        orv::WaveformGenerationArgs_t<T> a = args<T>();
        return make(a.switchOn, a.switchOff, a.start, a.stop, a.recover, a.allowStateChange, a.writeFrequency,
                    a.writeRefFrequency, a.writeAmplitude, a.writePhase, a.writeUpdateRate, a.writeDutyCycle,
                    a.writeGain, a.writeOffset, a.writeBandWidth, a.writeResolution, a.writeImpedance,
                    a.writeCoupling, a.writeSignalRefType, a.writeSignalType, a.writeGround, a.autoEnable);
    }
};

}  // namespace wgtest

#endif
