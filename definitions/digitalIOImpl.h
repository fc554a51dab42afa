// orv::DigitalIOImpl<T>: the node behind orv::DigitalIO<T>.
//
// Both constructors build the same node: the twelve PVs of a digital I/O
// group, in a fixed order, and a synchronous state machine as the last child.
// Mask and direction PVs are vectors of bool sized by the bit width of one
// element of T; the data PVs take the constructor's maximum element count.
// The machine's start step makes "Decimation" the decimation factor of
// "DataIn" before the driver's start callback runs.
//
// Thread safety: push and each setter run for one node on one driver thread at
// a time and rely on the locks of the PVs; push does not run while the node
// starts (the decimation countdown of "DataIn" has no lock). The start
// timestamp and its delegate are guarded by the node.
#ifndef ORV_DEFINITIONS_DIGITALIOIMPL_H
#define ORV_DEFINITIONS_DIGITALIOIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "definitions/nodeTypeImpl.h"
#include "orv/digitalIO.h"
#include "orv/sampleTypes.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class DigitalIOImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef typename DigitalIOArgs_t<T>::writeBits_t writeBits_t;
    typedef typename DigitalIOArgs_t<T>::writeDouble_t writeDouble_t;

    DigitalIOImpl(const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
                  transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
                  writeBits_t writeDataOutMask, writeDouble_t writeVoltLevelHigh, writeDouble_t writeVoltLevelLow,
                  writeBits_t writeChannelDir, autoEnable_t autoEnable);
    // The record is read during the call only.
    DigitalIOImpl(const std::string& name, std::uint64_t maxElements, const DigitalIOArgs_t<T>& args);
    ~DigitalIOImpl() override;

    // The element count of the mask and direction PVs: one per bit of an
    // element of T.
    static const std::uint64_t bitsPerElement;

    // Hands the caller's value to the push of "DataIn": no copy, no store.
    void push(const timespec& timestamp, const T& value) { m_dataIn->push(timestamp, value, statusOk); }
    std::uint64_t getMaxElements() const { return m_dataIn->getMaxElements(); }

    // Readbacks, without their timestamps.
    // clang-format off
    std::vector<bool> getDataOutMask() const { return valueOf(*m_dataOutMaskRBV); }
    double getVoltLevelHigh() const { return valueOf(*m_voltLevelHighRBV); }
    double getVoltLevelLow() const { return valueOf(*m_voltLevelLowRBV); }
    std::vector<bool> getChannelDir() const { return valueOf(*m_channelDirRBV); }

    // Each setter stores the value in its readback PV, then publishes it.
    void setDataOutMask(const timespec& timestamp, const std::vector<bool>& value) { storeAndPush(*m_dataOutMaskRBV, timestamp, value); }
    void setVoltLevelHigh(const timespec& timestamp, const double& value) { storeAndPush(*m_voltLevelHighRBV, timestamp, value); }
    void setVoltLevelLow(const timespec& timestamp, const double& value) { storeAndPush(*m_voltLevelLowRBV, timestamp, value); }
    void setChannelDir(const timespec& timestamp, const std::vector<bool>& value) { storeAndPush(*m_channelDirRBV, timestamp, value); }
    void setNumberOfPushedDataBlocks(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_numberOfPushedDataBlocks, timestamp, value); }
    // clang-format on

protected:
    // Creates the twelve PVs and the state machine and adds them as children.
    void constructorBody(std::uint64_t maxElements, const DigitalIOArgs_t<T>& args);

private:
    typedef PVDelegateOutImpl<std::vector<bool>> bitsSetting_t;
    typedef PVVariableInImpl<std::vector<bool>> bitsIn_t;
    typedef PVDelegateOutImpl<double> doubleSetting_t;
    typedef PVVariableInImpl<double> doubleIn_t;

    // "Decimation" becomes the factor of "DataIn".
    void beforeDriverStart() override;

    std::shared_ptr<PVVariableInImpl<T>> m_dataIn;
    std::shared_ptr<PVVariableOutImpl<T>> m_dataOut;
    std::shared_ptr<bitsSetting_t> m_dataOutMask;
    std::shared_ptr<bitsIn_t> m_dataOutMaskRBV;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimation;
    std::shared_ptr<doubleSetting_t> m_voltLevelHigh;
    std::shared_ptr<doubleIn_t> m_voltLevelHighRBV;
    std::shared_ptr<doubleSetting_t> m_voltLevelLow;
    std::shared_ptr<doubleIn_t> m_voltLevelLowRBV;
    std::shared_ptr<bitsSetting_t> m_channelDir;
    std::shared_ptr<bitsIn_t> m_channelDirRBV;
    std::shared_ptr<PVVariableInImpl<std::int32_t>> m_numberOfPushedDataBlocks;
};

#define ORV_DECLARE_DIGITAL_IO(T) extern template class DigitalIOImpl<T>;
ORV_DIGITAL_IO_TYPES(ORV_DECLARE_DIGITAL_IO)
#undef ORV_DECLARE_DIGITAL_IO

}  // namespace orv

#endif
