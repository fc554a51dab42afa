#include "definitions/dataAcquisitionImpl.h"

#include <list>
#include <utility>

namespace orv {

namespace {

const std::list<std::string> decimationTypeLabels{"block", "sample"};
const std::list<std::string> couplingLabels{"AC", "DC"};
const std::list<std::string> signalRefTypeLabels{"SingleEnded", "Differential"};
const std::list<std::string> groundLabels{"On", "Off"};

// Every PV of the node is described the same way: a text, a scan type with
// period 0 and, for the enumerated ones, their labels.
template <typename PV>
std::shared_ptr<PV> describe(std::shared_ptr<PV> pv, const char* description, scanType_t scanType,
                             const std::list<std::string>* labels = nullptr) {
    pv->setDescription(description);
    pv->setScanType(scanType, 0.0);
    if (labels != nullptr) {
        pv->setEnumeration(*labels);
    }
    return pv;
}

template <typename V>
std::shared_ptr<PVVariableInImpl<V>> makeInput(const char* name, const char* description,
                                               const std::list<std::string>* labels = nullptr) {
    return describe(std::make_shared<PVVariableInImpl<V>>(name, genericInput), description, interrupt, labels);
}

// A setting reads its initial value through the driver's read delegate only
// when the driver gave one; otherwise reads leave the caller's value alone.
template <typename V>
std::shared_ptr<PVDelegateOutImpl<V>> makeSetting(const char* name, const char* description, scanType_t scanType,
                                                  const std::function<void(const timespec&, const V&)>& write,
                                                  const std::function<void(timespec*, V*)>& read,
                                                  const std::list<std::string>* labels = nullptr) {
    std::shared_ptr<PVDelegateOutImpl<V>> setting =
        read ? std::make_shared<PVDelegateOutImpl<V>>(name, write, read, genericOutput)
             : std::make_shared<PVDelegateOutImpl<V>>(name, write, genericOutput);
    return describe(std::move(setting), description, scanType, labels);
}

template <typename V>
V readValue(const PVVariableInImpl<V>& pv) {
    timespec timestamp;
    V value{};
    pv.read(&timestamp, &value);
    return value;
}

// Readbacks are stored first, so that later reads see them, then published.
template <typename V>
void storeAndPush(PVVariableInImpl<V>& pv, const timespec& timestamp, const V& value) {
    pv.setValue(timestamp, value);
    pv.push(timestamp, value, statusOk);
}

}  // namespace

// A temporary record, with no read delegates and the default initial values,
// carries the callbacks to the record constructor; it goes once the node is
// built or its construction failed.
template <typename T>
DataAcquisitionImpl<T>::DataAcquisitionImpl(const std::string& name, std::uint64_t maxElements,
                                            transition_t switchOn, transition_t switchOff, transition_t start,
                                            transition_t stop, transition_t recover, allowChange_t allowStateChange,
                                            writeDouble_t writeGain, writeDouble_t writeOffset,
                                            writeDouble_t writeBandWidth, writeDouble_t writeResolution,
                                            writeDouble_t writeImpedance, writeInt32_t writeCoupling,
                                            writeInt32_t writeSignalRefType, writeInt32_t writeGround,
                                            writeInt32_t writeDMAEnable, writeDouble_t writeSamplingRate,
                                            autoEnable_t autoEnable)
    : DataAcquisitionImpl(name, maxElements,
                          DataAcquisitionArgs_t(std::move(switchOn), std::move(switchOff), std::move(start),
                                                std::move(stop), std::move(recover), std::move(allowStateChange),
                                                std::move(writeGain), std::move(writeOffset),
                                                std::move(writeBandWidth), std::move(writeResolution),
                                                std::move(writeImpedance), std::move(writeCoupling),
                                                std::move(writeSignalRefType), std::move(writeGround),
                                                std::move(writeDMAEnable), std::move(writeSamplingRate),
                                                autoEnable)) {}

template <typename T>
DataAcquisitionImpl<T>::DataAcquisitionImpl(const std::string& name, std::uint64_t maxElements,
                                            const DataAcquisitionArgs_t& args)
    : NodeImpl(name, sourceNode),
      m_start(args.start),
      m_startTimestampDelegate([this] { return getTimestamp(); }),
      m_startTimestamp{0, 0} {
    constructorBody(maxElements, args);
}

template <typename T>
DataAcquisitionImpl<T>::~DataAcquisitionImpl() = default;

template <typename T>
template <typename PV>
std::shared_ptr<PV> DataAcquisitionImpl<T>::adopt(std::shared_ptr<PV> pv) {
    addChild(pv);
    return pv;
}

template <typename T>
void DataAcquisitionImpl<T>::constructorBody(std::uint64_t maxElements, const DataAcquisitionArgs_t& args) {
    std::shared_ptr<PVVariableInImpl<T>> data = makeInput<T>("Data", "Data Acquired");
    data->setMaxElements(maxElements);
    m_data = adopt(data);

    m_decimation = std::make_shared<PVVariableOutImpl<std::int32_t>>("Decimation", genericOutput);
    describe(m_decimation, "Decimation", passive);
    m_decimation->write(getTimestamp(), args.initialDecimation);
    adopt(m_decimation);

    m_decimationType = std::make_shared<PVVariableOutImpl<std::int32_t>>("DecimationType", genericOutput);
    describe(m_decimationType, "block or sample", passive, &decimationTypeLabels);
    m_decimationType->write(getTimestamp(), args.initialDecimationType);
    adopt(m_decimationType);

    m_gain = adopt(makeSetting("Gain", "Gain of the Channel", passive, args.writeGain, args.readGain));
    m_gainRBV = adopt(makeInput<double>("Gain_RBV", "Gain of the Channel"));
    m_offset = adopt(makeSetting("Offset", "Offset", passive, args.writeOffset, args.readOffset));
    m_offsetRBV = adopt(makeInput<double>("Offset_RBV", "Offset ReadBack"));
    m_bandWidth = adopt(makeSetting("BandWidth", "BandWidth", passive, args.writeBandWidth, args.readBandWidth));
    m_bandWidthRBV = adopt(makeInput<double>("BandWidth_RBV", "BandWidth ReadBack"));
    m_resolution = adopt(makeSetting("Resolution", "Number of Bits per Sample", passive, args.writeResolution,
                                     args.readResolution));
    m_resolutionRBV = adopt(makeInput<double>("Resolution_RBV", "Number of Bits per Sample ReadBack"));
    m_impedance = adopt(makeSetting("Impedance", "Impedance", passive, args.writeImpedance, args.readImpedance));
    m_impedanceRBV = adopt(makeInput<double>("Impedance_RBV", "Impedance ReadBack"));
    m_coupling = adopt(
        makeSetting("Coupling", "AC or DC", passive, args.writeCoupling, args.readCoupling, &couplingLabels));
    m_couplingRBV = adopt(makeInput<std::int32_t>("Coupling_RBV", "AC or DC ReadBack", &couplingLabels));
    m_signalRefType = adopt(makeSetting("SignalRefType", "Differential or Single Ended", passive,
                                        args.writeSignalRefType, args.readSignalRefType, &signalRefTypeLabels));
    m_signalRefTypeRBV =
        adopt(makeInput<std::int32_t>("SignalRefType_RBV", "Differential or Single Ended", &signalRefTypeLabels));
    m_ground = adopt(makeSetting("Ground", "Ground State", passive, args.writeGround, args.readGround, &groundLabels));
    m_groundRBV = adopt(makeInput<std::int32_t>("Ground_RBV", "Ground State ReadBack", &groundLabels));
    m_numberOfPushedDataBlocks =
        adopt(makeInput<std::int32_t>("NumberOfPushedDataBlocks", "Number Of Pushed Data Blocks"));
    m_DMABufferSize = adopt(makeInput<std::int32_t>("DMABufferSize", "Internal DMA Buffer Size"));
    m_DMAEnable = adopt(makeSetting("DMAEnable", "Enable DMA", passive, args.writeDMAEnable, args.readDMAEnable));
    m_DMAEnableRBV = adopt(makeInput<std::int32_t>("DMAEnable_RBV", "Enable DMA ReadBack Value"));
    m_DMANumChannels = adopt(makeInput<std::int32_t>("DMANumChannels", "Number of DMA Channels"));
    m_DMAFrameType = adopt(makeInput<std::int32_t>("DMAFrameType", "DMA Frame Type"));
    m_DMASampleSize = adopt(makeInput<std::int32_t>("DMASampleSize", "DMA Sample Size"));
    // The only setting the binding processes on interrupt.
    m_samplingRate = adopt(
        makeSetting("SamplingRate", "Sampling Rate", interrupt, args.writeSamplingRate, args.readSamplingRate));
    m_samplingRateRBV = adopt(makeInput<double>("SamplingRate_RBV", "Sampling Rate ReadBack"));

    // Always synchronous, and started through onStart: the driver's start
    // runs only after the start timestamp and the decimation are in place.
    m_machine = adopt(std::make_shared<StateMachineImpl>(false, args.switchOn, args.switchOff,
                                                         [this] { onStart(); }, args.stop, args.recover,
                                                         args.allowStateChange, args.autoEnable));
}

template <typename T>
std::uint64_t DataAcquisitionImpl<T>::getMaxElements() const {
    return m_data->getMaxElements();
}

template <typename T>
void DataAcquisitionImpl<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_startTimestampDelegate.swap(delegate);
    }
    // The replaced delegate is released here, outside the lock.
}

template <typename T>
timespec DataAcquisitionImpl<T>::getStartTimestamp() const {
    std::lock_guard<std::mutex> lock(m_startMutex);
    return m_startTimestamp;
}

template <typename T>
void DataAcquisitionImpl<T>::onStart() {
    // The delegate is the driver's code: call a copy, without holding the lock.
    std::function<timespec()> delegate;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        delegate = m_startTimestampDelegate;
    }
    const timespec startTimestamp = delegate();
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_startTimestamp = startTimestamp;
    }

    timespec unused;
    std::int32_t decimationType = 0;
    m_decimationType->read(&unused, &decimationType);
    if (decimationType == 0) {
        // Taken modulo 2^32: 0 stays 0 and -1 becomes the largest factor.
        m_data->setDecimation(static_cast<std::uint32_t>(m_decimation->getValue()));
    }

    m_start();
}

template <typename T>
state_t DataAcquisitionImpl<T>::getState() const {
    return m_machine->getLocalState();
}

template <typename T>
void DataAcquisitionImpl<T>::setState(const state_t& state) {
    m_machine->setState(state);
}

// clang-format off
template <typename T> double DataAcquisitionImpl<T>::getGain() const { return readValue(*m_gainRBV); }
template <typename T> double DataAcquisitionImpl<T>::getOffset() const { return readValue(*m_offsetRBV); }
template <typename T> double DataAcquisitionImpl<T>::getBandwidth() const { return readValue(*m_bandWidthRBV); }
template <typename T> double DataAcquisitionImpl<T>::getResolution() const { return readValue(*m_resolutionRBV); }
template <typename T> double DataAcquisitionImpl<T>::getImpedance() const { return readValue(*m_impedanceRBV); }
template <typename T> double DataAcquisitionImpl<T>::getSamplingRate() const { return readValue(*m_samplingRateRBV); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getCoupling() const { return readValue(*m_couplingRBV); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getSignalRefType() const { return readValue(*m_signalRefTypeRBV); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getGround() const { return readValue(*m_groundRBV); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getNumberOfPushedDataBlocks() const { return readValue(*m_numberOfPushedDataBlocks); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getDMABufferSize() const { return readValue(*m_DMABufferSize); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getDMAEnable() const { return readValue(*m_DMAEnableRBV); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getDMANumChannels() const { return readValue(*m_DMANumChannels); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getDMAFrameType() const { return readValue(*m_DMAFrameType); }
template <typename T> std::int32_t DataAcquisitionImpl<T>::getDMASampleSize() const { return readValue(*m_DMASampleSize); }

template <typename T> void DataAcquisitionImpl<T>::setGain(const timespec& t, const double& v) { storeAndPush(*m_gainRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setOffset(const timespec& t, const double& v) { storeAndPush(*m_offsetRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setBandwidth(const timespec& t, const double& v) { storeAndPush(*m_bandWidthRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setResolution(const timespec& t, const double& v) { storeAndPush(*m_resolutionRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setImpedance(const timespec& t, const double& v) { storeAndPush(*m_impedanceRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setSamplingRate(const timespec& t, const double& v) { storeAndPush(*m_samplingRateRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setCoupling(const timespec& t, const std::int32_t& v) { storeAndPush(*m_couplingRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setSignalRefType(const timespec& t, const std::int32_t& v) { storeAndPush(*m_signalRefTypeRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setGround(const timespec& t, const std::int32_t& v) { storeAndPush(*m_groundRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setNumberOfPushedDataBlocks(const timespec& t, const std::int32_t& v) { storeAndPush(*m_numberOfPushedDataBlocks, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setDMABufferSize(const timespec& t, const std::int32_t& v) { storeAndPush(*m_DMABufferSize, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setDMAEnable(const timespec& t, const std::int32_t& v) { storeAndPush(*m_DMAEnableRBV, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setDMANumChannels(const timespec& t, const std::int32_t& v) { storeAndPush(*m_DMANumChannels, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setDMAFrameType(const timespec& t, const std::int32_t& v) { storeAndPush(*m_DMAFrameType, t, v); }
template <typename T> void DataAcquisitionImpl<T>::setDMASampleSize(const timespec& t, const std::int32_t& v) { storeAndPush(*m_DMASampleSize, t, v); }
// clang-format on

template class DataAcquisitionImpl<std::int32_t>;
template class DataAcquisitionImpl<std::int64_t>;
template class DataAcquisitionImpl<float>;
template class DataAcquisitionImpl<double>;
template class DataAcquisitionImpl<std::vector<std::int8_t>>;
template class DataAcquisitionImpl<std::vector<std::uint8_t>>;
template class DataAcquisitionImpl<std::vector<std::int16_t>>;
template class DataAcquisitionImpl<std::vector<std::int32_t>>;
template class DataAcquisitionImpl<std::vector<std::int64_t>>;
template class DataAcquisitionImpl<std::vector<float>>;
template class DataAcquisitionImpl<std::vector<double>>;

}  // namespace orv
