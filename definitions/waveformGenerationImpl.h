// orv::WaveformGenerationImpl<T>: the node behind orv::WaveformGeneration<T>.
//
// Both constructors build the same node: the 34 standard PVs of a generator
// channel, in a fixed order, and a synchronous state machine as the last
// child. The machine's start callback is the node's own onStart, which
// records the start timestamp, makes "Decimation" the decimation of "Data"
// and only then calls the driver's start callback.
//
// Thread safety: push and each setter run for one node on one driver thread at
// a time and rely on the locks of the PVs. The start timestamp and its
// delegate are guarded by the node, so getStartTimestamp and
// setStartTimestampDelegate may run while a start runs on another thread; the
// delegate itself is called outside that guard.
#ifndef ORV_DEFINITIONS_WAVEFORMGENERATIONIMPL_H
#define ORV_DEFINITIONS_WAVEFORMGENERATIONIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "definitions/nodeTypeImpl.h"
#include "orv/sampleTypes.h"
#include "orv/types.h"
#include "orv/waveformGeneration.h"

namespace orv {

template <typename T>
class WaveformGenerationImpl : public NodeTypeImpl {
public:
    typedef WaveformGenerationArgs_t<T> args_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef typename args_t::writeDouble_t writeDouble_t;
    typedef typename args_t::writeInt32_t writeInt32_t;

    WaveformGenerationImpl(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                           transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                           allowChange_t allowStateChange, writeDouble_t writeFrequency,
                           writeDouble_t writeRefFrequency, writeDouble_t writeAmplitude, writeDouble_t writePhase,
                           writeDouble_t writeUpdateRate, writeDouble_t writeDutyCycle, writeDouble_t writeGain,
                           writeDouble_t writeOffset, writeDouble_t writeBandWidth, writeDouble_t writeResolution,
                           writeInt32_t writeImpedance, writeInt32_t writeCoupling, writeInt32_t writeSignalRefType,
                           writeInt32_t writeSignalType, writeInt32_t writeGround, autoEnable_t autoEnable);
    // The record is read during the call only.
    WaveformGenerationImpl(const std::string& name, std::uint64_t maxElements, const args_t& args);
    ~WaveformGenerationImpl() override;

    // Hands the caller's value to the push of "Data": no copy, no store.
    void push(const timespec& timestamp, const T& value) { m_data->push(timestamp, value, statusOk); }
    T getDataAWG() const { return valueOf(*m_dataAWG); }
    std::uint64_t getMaxElements() const { return m_data->getMaxElements(); }

    // Readbacks, without their timestamps.
    // clang-format off
    double getAmplitude() const { return valueOf(*m_amplitudeRBV); }
    std::int32_t getSignalType() const { return valueOf(*m_signalTypeRBV); }
    double getFrequency() const { return valueOf(*m_frequencyRBV); }
    double getUpdateRate() const { return valueOf(*m_updateRateRBV); }
    double getOffset() const { return valueOf(*m_offsetRBV); }
    double getPhase() const { return valueOf(*m_phaseRBV); }
    std::int32_t getImpedance() const { return valueOf(*m_impedanceRBV); }
    double getRefFrequency() const { return valueOf(*m_refFrequencyRBV); }
    double getDutyCycle() const { return valueOf(*m_dutyCycleRBV); }
    double getGain() const { return valueOf(*m_gainRBV); }
    double getBandwidth() const { return valueOf(*m_bandWidthRBV); }
    double getResolution() const { return valueOf(*m_resolutionRBV); }
    std::int32_t getCoupling() const { return valueOf(*m_couplingRBV); }
    std::int32_t getSignalRef() const { return valueOf(*m_signalRefTypeRBV); }
    std::int32_t getGround() const { return valueOf(*m_groundRBV); }

    // Each setter stores the value in its PV, then publishes it.
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_numberOfPushedDataBlocks, timestamp, value); }
    void setAmplitude(const timespec& timestamp, const double& value) { storeAndPush(*m_amplitudeRBV, timestamp, value); }
    void setSignalType(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_signalTypeRBV, timestamp, value); }
    void setFrequency(const timespec& timestamp, const double& value) { storeAndPush(*m_frequencyRBV, timestamp, value); }
    void setUpdateRate(const timespec& timestamp, const double& value) { storeAndPush(*m_updateRateRBV, timestamp, value); }
    void setOffset(const timespec& timestamp, const double& value) { storeAndPush(*m_offsetRBV, timestamp, value); }
    void setPhase(const timespec& timestamp, const double& value) { storeAndPush(*m_phaseRBV, timestamp, value); }
    void setImpedance(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_impedanceRBV, timestamp, value); }
    void setRefFrequency(const timespec& timestamp, const double& value) { storeAndPush(*m_refFrequencyRBV, timestamp, value); }
    void setDutyCycle(const timespec& timestamp, const double& value) { storeAndPush(*m_dutyCycleRBV, timestamp, value); }
    void setGain(const timespec& timestamp, const double& value) { storeAndPush(*m_gainRBV, timestamp, value); }
    void setBandwidth(const timespec& timestamp, const double& value) { storeAndPush(*m_bandWidthRBV, timestamp, value); }
    void setResolution(const timespec& timestamp, const double& value) { storeAndPush(*m_resolutionRBV, timestamp, value); }
    void setCoupling(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_couplingRBV, timestamp, value); }
    void setSignalRef(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_signalRefTypeRBV, timestamp, value); }
    void setGround(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_groundRBV, timestamp, value); }
    // clang-format on

protected:
    // Creates the 34 PVs and the state machine and adds them as children.
    void constructorBody(std::uint64_t maxElements, const args_t& args);

private:
    typedef PVVariableInImpl<double> doubleIn_t;
    typedef PVVariableInImpl<std::int32_t> int32In_t;
    typedef PVDelegateOutImpl<double> doubleSetting_t;
    typedef PVDelegateOutImpl<std::int32_t> int32Setting_t;

    // "Decimation" becomes the factor of "Data" at every start.
    void beforeDriverStart() override;

    std::shared_ptr<PVVariableInImpl<T>> m_data;
    std::shared_ptr<PVVariableOutImpl<T>> m_dataAWG;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimation;
    std::shared_ptr<doubleSetting_t> m_frequency;
    std::shared_ptr<doubleIn_t> m_frequencyRBV;
    std::shared_ptr<doubleSetting_t> m_refFrequency;
    std::shared_ptr<doubleIn_t> m_refFrequencyRBV;
    std::shared_ptr<doubleSetting_t> m_amplitude;
    std::shared_ptr<doubleIn_t> m_amplitudeRBV;
    std::shared_ptr<doubleSetting_t> m_phase;
    std::shared_ptr<doubleIn_t> m_phaseRBV;
    std::shared_ptr<doubleSetting_t> m_updateRate;
    std::shared_ptr<doubleIn_t> m_updateRateRBV;
    std::shared_ptr<doubleSetting_t> m_dutyCycle;
    std::shared_ptr<doubleIn_t> m_dutyCycleRBV;
    std::shared_ptr<doubleSetting_t> m_gain;
    std::shared_ptr<doubleIn_t> m_gainRBV;
    std::shared_ptr<doubleSetting_t> m_offset;
    std::shared_ptr<doubleIn_t> m_offsetRBV;
    std::shared_ptr<doubleSetting_t> m_bandWidth;
    std::shared_ptr<doubleIn_t> m_bandWidthRBV;
    std::shared_ptr<doubleSetting_t> m_resolution;
    std::shared_ptr<doubleIn_t> m_resolutionRBV;
    std::shared_ptr<int32Setting_t> m_impedance;
    std::shared_ptr<int32In_t> m_impedanceRBV;
    std::shared_ptr<int32Setting_t> m_coupling;
    std::shared_ptr<int32In_t> m_couplingRBV;
    std::shared_ptr<int32Setting_t> m_signalRefType;
    std::shared_ptr<int32In_t> m_signalRefTypeRBV;
    std::shared_ptr<int32Setting_t> m_signalType;
    std::shared_ptr<int32In_t> m_signalTypeRBV;
    std::shared_ptr<int32Setting_t> m_ground;
    std::shared_ptr<int32In_t> m_groundRBV;
    std::shared_ptr<int32In_t> m_numberOfPushedDataBlocks;
};

#define ORV_DECLARE_WAVEFORM_GENERATION(T) extern template class WaveformGenerationImpl<T>;
ORV_SAMPLE_TYPES(ORV_DECLARE_WAVEFORM_GENERATION)
#undef ORV_DECLARE_WAVEFORM_GENERATION

}  // namespace orv

#endif
