// orv::DataAcquisitionImpl<T>: the node behind orv::DataAcquisition<T>.
//
// Both constructors build the same node: the 28 standard PVs of an
// acquisition channel, in a fixed order, and a synchronous state machine as
// the last child. The machine's start callback is the node's own onStart,
// which records the start timestamp, applies block decimation to "Data" and
// only then calls the driver's start callback.
//
// Thread safety: push and each setter run for one node on one driver thread at
// a time and rely on the locks of the PVs. The start timestamp and its
// delegate are guarded by the node, so getStartTimestamp and
// setStartTimestampDelegate may run while a start runs on another thread; the
// delegate itself is called outside that guard.
#ifndef ORV_DEFINITIONS_DATAACQUISITIONIMPL_H
#define ORV_DEFINITIONS_DATAACQUISITIONIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "definitions/nodeTypeImpl.h"
#include "orv/dataAcquisition.h"
#include "orv/sampleTypes.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DataAcquisitionImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef DataAcquisitionArgs_t::writeDouble_t writeDouble_t;
    typedef DataAcquisitionArgs_t::writeInt32_t writeInt32_t;

    DataAcquisitionImpl(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                        transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                        allowChange_t allowStateChange, writeDouble_t writeGain, writeDouble_t writeOffset,
                        writeDouble_t writeBandWidth, writeDouble_t writeResolution, writeDouble_t writeImpedance,
                        writeInt32_t writeCoupling, writeInt32_t writeSignalRefType, writeInt32_t writeGround,
                        writeInt32_t writeDMAEnable, writeDouble_t writeSamplingRate, autoEnable_t autoEnable);
    // The record is read during the call only.
    DataAcquisitionImpl(const std::string& name, std::uint64_t maxElements, const DataAcquisitionArgs_t& args);
    ~DataAcquisitionImpl() override;

    // Hands the caller's value to the push of "Data": no copy, no store.
    void push(const timespec& timestamp, const T& value) { m_data->push(timestamp, value, statusOk); }
    std::uint64_t getMaxElements() const;

    // Readbacks and status values, without their timestamps.
    // clang-format off
    double getGain() const { return valueOf(*m_gainRBV); }
    double getOffset() const { return valueOf(*m_offsetRBV); }
    double getBandwidth() const { return valueOf(*m_bandWidthRBV); }
    double getResolution() const { return valueOf(*m_resolutionRBV); }
    double getImpedance() const { return valueOf(*m_impedanceRBV); }
    double getSamplingRate() const { return valueOf(*m_samplingRateRBV); }
    std::int32_t getCoupling() const { return valueOf(*m_couplingRBV); }
    std::int32_t getSignalRefType() const { return valueOf(*m_signalRefTypeRBV); }
    std::int32_t getGround() const { return valueOf(*m_groundRBV); }
    std::int32_t getNumberOfPushedDataBlocks() const { return valueOf(*m_numberOfPushedDataBlocks); }
    std::int32_t getDMABufferSize() const { return valueOf(*m_DMABufferSize); }
    std::int32_t getDMAEnable() const { return valueOf(*m_DMAEnableRBV); }
    std::int32_t getDMANumChannels() const { return valueOf(*m_DMANumChannels); }
    std::int32_t getDMAFrameType() const { return valueOf(*m_DMAFrameType); }
    std::int32_t getDMASampleSize() const { return valueOf(*m_DMASampleSize); }

    // Each setter stores the value in its readback PV, then publishes it.
    void setGain(const timespec& timestamp, const double& value) { storeAndPush(*m_gainRBV, timestamp, value); }
    void setOffset(const timespec& timestamp, const double& value) { storeAndPush(*m_offsetRBV, timestamp, value); }
    void setBandwidth(const timespec& timestamp, const double& value) { storeAndPush(*m_bandWidthRBV, timestamp, value); }
    void setResolution(const timespec& timestamp, const double& value) { storeAndPush(*m_resolutionRBV, timestamp, value); }
    void setImpedance(const timespec& timestamp, const double& value) { storeAndPush(*m_impedanceRBV, timestamp, value); }
    void setSamplingRate(const timespec& timestamp, const double& value) { storeAndPush(*m_samplingRateRBV, timestamp, value); }
    void setCoupling(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_couplingRBV, timestamp, value); }
    void setSignalRefType(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_signalRefTypeRBV, timestamp, value); }
    void setGround(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_groundRBV, timestamp, value); }
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_numberOfPushedDataBlocks, timestamp, value); }
    void setDMABufferSize(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_DMABufferSize, timestamp, value); }
    void setDMAEnable(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_DMAEnableRBV, timestamp, value); }
    void setDMANumChannels(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_DMANumChannels, timestamp, value); }
    void setDMAFrameType(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_DMAFrameType, timestamp, value); }
    void setDMASampleSize(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_DMASampleSize, timestamp, value); }
    // clang-format on

protected:
    // Creates the 28 PVs and the state machine and adds them as children.
    void constructorBody(std::uint64_t maxElements, const DataAcquisitionArgs_t& args);

private:
    typedef PVVariableInImpl<double> doubleIn_t;
    typedef PVVariableInImpl<std::int32_t> int32In_t;
    typedef PVDelegateOutImpl<double> doubleSetting_t;
    typedef PVDelegateOutImpl<std::int32_t> int32Setting_t;

    // Block decimation: "Decimation" becomes the factor of "Data" when
    // "DecimationType" holds 0 ("block").
    void beforeDriverStart() override;

    std::shared_ptr<PVVariableInImpl<T>> m_data;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimation;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimationType;
    std::shared_ptr<doubleSetting_t> m_offset;
    std::shared_ptr<doubleIn_t> m_offsetRBV;
    std::shared_ptr<doubleSetting_t> m_gain;
    std::shared_ptr<doubleIn_t> m_gainRBV;
    std::shared_ptr<doubleSetting_t> m_bandWidth;
    std::shared_ptr<doubleIn_t> m_bandWidthRBV;
    std::shared_ptr<doubleSetting_t> m_resolution;
    std::shared_ptr<doubleIn_t> m_resolutionRBV;
    std::shared_ptr<doubleSetting_t> m_impedance;
    std::shared_ptr<doubleIn_t> m_impedanceRBV;
    std::shared_ptr<int32Setting_t> m_coupling;
    std::shared_ptr<int32In_t> m_couplingRBV;
    std::shared_ptr<int32Setting_t> m_signalRefType;
    std::shared_ptr<int32In_t> m_signalRefTypeRBV;
    std::shared_ptr<int32Setting_t> m_ground;
    std::shared_ptr<int32In_t> m_groundRBV;
    std::shared_ptr<int32In_t> m_numberOfPushedDataBlocks;
    std::shared_ptr<int32In_t> m_DMABufferSize;
    std::shared_ptr<int32Setting_t> m_DMAEnable;
    std::shared_ptr<int32In_t> m_DMAEnableRBV;
    std::shared_ptr<int32In_t> m_DMANumChannels;
    std::shared_ptr<int32In_t> m_DMAFrameType;
    std::shared_ptr<int32In_t> m_DMASampleSize;
    std::shared_ptr<doubleSetting_t> m_samplingRate;
    std::shared_ptr<doubleIn_t> m_samplingRateRBV;
};

#define ORV_DECLARE_ACQUISITION(T) extern template class DataAcquisitionImpl<T>;
ORV_SAMPLE_TYPES(ORV_DECLARE_ACQUISITION)
#undef ORV_DECLARE_ACQUISITION

}  // namespace orv

#endif
