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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/nodeImpl.h"
#include "orv/dataAcquisition.h"
#include "orv/pvVariableInImpl.h"
#include "orv/types.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace orv {

template <typename T>
class DataAcquisitionImpl : public NodeImpl {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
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

    // Takes effect at the next start.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // Zero seconds and nanoseconds before the first start.
    timespec getStartTimestamp() const;

    // The start step; the state machine's start callback.
    void onStart();

    state_t getState() const;
    void setState(const state_t& state);

    double getGain() const;
    double getOffset() const;
    double getBandwidth() const;
    double getResolution() const;
    double getImpedance() const;
    double getSamplingRate() const;
    std::int32_t getCoupling() const;
    std::int32_t getSignalRefType() const;
    std::int32_t getGround() const;
    std::int32_t getNumberOfPushedDataBlocks() const;
    std::int32_t getDMABufferSize() const;
    std::int32_t getDMAEnable() const;
    std::int32_t getDMANumChannels() const;
    std::int32_t getDMAFrameType() const;
    std::int32_t getDMASampleSize() const;

    void setGain(const timespec& timestamp, const double& value);
    void setOffset(const timespec& timestamp, const double& value);
    void setBandwidth(const timespec& timestamp, const double& value);
    void setResolution(const timespec& timestamp, const double& value);
    void setImpedance(const timespec& timestamp, const double& value);
    void setSamplingRate(const timespec& timestamp, const double& value);
    void setCoupling(const timespec& timestamp, const std::int32_t& value);
    void setSignalRefType(const timespec& timestamp, const std::int32_t& value);
    void setGround(const timespec& timestamp, const std::int32_t& value);
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value);
    void setDMABufferSize(const timespec& timestamp, const std::int32_t& value);
    void setDMAEnable(const timespec& timestamp, const std::int32_t& value);
    void setDMANumChannels(const timespec& timestamp, const std::int32_t& value);
    void setDMAFrameType(const timespec& timestamp, const std::int32_t& value);
    void setDMASampleSize(const timespec& timestamp, const std::int32_t& value);

protected:
    // Creates the 28 PVs and the state machine and adds them as children.
    void constructorBody(std::uint64_t maxElements, const DataAcquisitionArgs_t& args);

private:
    typedef PVVariableInImpl<double> doubleIn_t;
    typedef PVVariableInImpl<std::int32_t> int32In_t;
    typedef PVDelegateOutImpl<double> doubleSetting_t;
    typedef PVDelegateOutImpl<std::int32_t> int32Setting_t;

    template <typename PV>
    std::shared_ptr<PV> adopt(std::shared_ptr<PV> pv);

    transition_t m_start;
    std::function<timespec()> m_startTimestampDelegate;
    timespec m_startTimestamp;
    // Guards the start timestamp and its delegate.
    mutable std::mutex m_startMutex;

    std::shared_ptr<PVVariableInImpl<T>> m_data;
    // The node's state machine, by its own type.
    std::shared_ptr<StateMachineImpl> m_machine;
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

extern template class DataAcquisitionImpl<std::int32_t>;
extern template class DataAcquisitionImpl<std::int64_t>;
extern template class DataAcquisitionImpl<float>;
extern template class DataAcquisitionImpl<double>;
extern template class DataAcquisitionImpl<std::vector<std::int8_t>>;
extern template class DataAcquisitionImpl<std::vector<std::uint8_t>>;
extern template class DataAcquisitionImpl<std::vector<std::int16_t>>;
extern template class DataAcquisitionImpl<std::vector<std::int32_t>>;
extern template class DataAcquisitionImpl<std::vector<std::int64_t>>;
extern template class DataAcquisitionImpl<std::vector<float>>;
extern template class DataAcquisitionImpl<std::vector<double>>;

}  // namespace orv

#endif
