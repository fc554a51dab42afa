// Test stand-ins for a driver of acquisition channels.
//
// RecordingDriver hands out an orv::DataAcquisitionArgs_t whose every callback
// writes one line into its log ("switchOn", "writeGain 2.5 @3.4", ...), so a
// test can see which driver code the node ran and with what. The start
// callback can be given a hook (to look at the node from inside the start, or
// to make it fail) and the allow-change predicate can be made to refuse.
//
// The driver must outlive every node built from its record.
#ifndef ORV_TESTS_DEFINITIONS_ACQUISITIONDRIVER_H
#define ORV_TESTS_DEFINITIONS_ACQUISITIONDRIVER_H

#include <cstdint>

#include "driverLog.h"
#include "orv/dataAcquisition.h"
#include "orv/types.h"
#include "testValues.h"

namespace daqtest {

using nodetest::Sample;
using nodetest::seconds;

class RecordingDriver : public nodetest::DriverLog {
public:
    orv::DataAcquisitionArgs_t args(orv::autoEnable_t autoEnable = 0) {
        return orv::DataAcquisitionArgs_t(
            transition("switchOn"), transition("switchOff"), start(), transition("stop"), transition("recover"),
            allow(), writer<double>("writeGain"), writer<double>("writeOffset"), writer<double>("writeBandWidth"),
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
};

}  // namespace daqtest

#endif
