/*
 * Builds the PVs of one acquisition channel and applies block decimation when an acquisition
 * starts. Both constructors end in constructorBody, which creates the PVs from the callbacks and
 * initial values of the argument record and then adds the state machine. From then on a client's
 * write to a setting goes to the driver's write callback, while data and readbacks come from the
 * driver through the inline push and set methods of the class. At a start, beforeDriverStart reads
 * the two decimation PVs and may pass the factor on to the data PV.
 */
#include "definitions/dataAcquisitionImpl.h"

#include <list>
#include <utility>

namespace orv {

namespace {

// A label's position is the number its PV holds, so the order of these lists is part of the
// behaviour: "block" is 0, the value beforeDriverStart tests for, and "sample" is 1. Swapping the
// two would turn block decimation on for the wrong choice.
const std::list<std::string> decimationTypeLabels{"block", "sample"};
const std::list<std::string> couplingLabels{"AC", "DC"};
const std::list<std::string> signalRefTypeLabels{"SingleEnded", "Differential"};
// "On" comes first, so a ground value of 0 reads as On and 1 as Off, unlike the usual reading of a
// flag. A driver must keep to this in its write callback and in setGround.
const std::list<std::string> groundLabels{"On", "Off"};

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

// The driver's start callback goes to the base class, which runs it after beforeDriverStart. The
// PV members are still null at that point; constructorBody fills them in.
template <typename T>
DataAcquisitionImpl<T>::DataAcquisitionImpl(const std::string& name, std::uint64_t maxElements,
                                            const DataAcquisitionArgs_t& args)
    : NodeTypeImpl(name, sourceNode, args.start) {
    constructorBody(maxElements, args);
}

template <typename T>
DataAcquisitionImpl<T>::~DataAcquisitionImpl() = default;

// The order of the calls below fixes the order of the children; the order of the members in the
// class does not matter (it has offset before gain, here gain comes first). The state machine is
// added last, when the PVs that a start dereferences already exist. "Data" passes a null label
// list only to reach the maxElements field behind it.
template <typename T>
void DataAcquisitionImpl<T>::constructorBody(std::uint64_t maxElements, const DataAcquisitionArgs_t& args) {
    // clang-format off
    m_data = addStoredInput<T>({"Data", "Data Acquired", interrupt, nullptr, maxElements});
    // The two decimation PVs have no driver callback: they just store what clients write, and the
    // node itself reads them at a start. They therefore need an initial value and a timestamp
    // here.
    m_decimation = addStoredOutput<std::int32_t>({"Decimation", "Decimation", passive}, getTimestamp(), args.initialDecimation);
    m_decimationType = addStoredOutput<std::int32_t>({"DecimationType", "block or sample", passive, &decimationTypeLabels}, getTimestamp(), args.initialDecimationType);
    // From here on a setting and its readback are separate PVs. Writing 2.0 to "Gain" hands 2.0 to
    // args.writeGain, but getGain reads "Gain_RBV", which changes when the driver calls setGain
    // with the value it really applied.
    m_gain = addDelegateOutput<double>({"Gain", "Gain of the Channel", passive}, args.writeGain, args.readGain);
    m_gainRBV = addStoredInput<double>({"Gain_RBV", "Gain of the Channel", interrupt});
    m_offset = addDelegateOutput<double>({"Offset", "Offset", passive}, args.writeOffset, args.readOffset);
    m_offsetRBV = addStoredInput<double>({"Offset_RBV", "Offset ReadBack", interrupt});
    m_bandWidth = addDelegateOutput<double>({"BandWidth", "BandWidth", passive}, args.writeBandWidth, args.readBandWidth);
    m_bandWidthRBV = addStoredInput<double>({"BandWidth_RBV", "BandWidth ReadBack", interrupt});
    m_resolution = addDelegateOutput<double>({"Resolution", "Number of Bits per Sample", passive}, args.writeResolution, args.readResolution);
    m_resolutionRBV = addStoredInput<double>({"Resolution_RBV", "Number of Bits per Sample ReadBack", interrupt});
    m_impedance = addDelegateOutput<double>({"Impedance", "Impedance", passive}, args.writeImpedance, args.readImpedance);
    m_impedanceRBV = addStoredInput<double>({"Impedance_RBV", "Impedance ReadBack", interrupt});
    // Setting and readback share one label list, so a number means the same in both: 0 is AC and 1
    // is DC.
    m_coupling = addDelegateOutput<std::int32_t>({"Coupling", "AC or DC", passive, &couplingLabels}, args.writeCoupling, args.readCoupling);
    m_couplingRBV = addStoredInput<std::int32_t>({"Coupling_RBV", "AC or DC ReadBack", interrupt, &couplingLabels});
    m_signalRefType = addDelegateOutput<std::int32_t>({"SignalRefType", "Differential or Single Ended", passive, &signalRefTypeLabels}, args.writeSignalRefType, args.readSignalRefType);
    m_signalRefTypeRBV = addStoredInput<std::int32_t>({"SignalRefType_RBV", "Differential or Single Ended", interrupt, &signalRefTypeLabels});
    m_ground = addDelegateOutput<std::int32_t>({"Ground", "Ground State", passive, &groundLabels}, args.writeGround, args.readGround);
    m_groundRBV = addStoredInput<std::int32_t>({"Ground_RBV", "Ground State ReadBack", interrupt, &groundLabels});
    // This PV and the buffer size after it are plain status values without a setting; the driver
    // reports them through their set methods.
    m_numberOfPushedDataBlocks = addStoredInput<std::int32_t>({"NumberOfPushedDataBlocks", "Number Of Pushed Data Blocks", interrupt});
    m_DMABufferSize = addStoredInput<std::int32_t>({"DMABufferSize", "Internal DMA Buffer Size", interrupt});
    m_DMAEnable = addDelegateOutput<std::int32_t>({"DMAEnable", "Enable DMA", passive}, args.writeDMAEnable, args.readDMAEnable);
    m_DMAEnableRBV = addStoredInput<std::int32_t>({"DMAEnable_RBV", "Enable DMA ReadBack Value", interrupt});
    m_DMANumChannels = addStoredInput<std::int32_t>({"DMANumChannels", "Number of DMA Channels", interrupt});
    m_DMAFrameType = addStoredInput<std::int32_t>({"DMAFrameType", "DMA Frame Type", interrupt});
    m_DMASampleSize = addStoredInput<std::int32_t>({"DMASampleSize", "DMA Sample Size", interrupt});
    // The only setting the binding processes on interrupt.
    m_samplingRate = addDelegateOutput<double>({"SamplingRate", "Sampling Rate", interrupt}, args.writeSamplingRate, args.readSamplingRate);
    m_samplingRateRBV = addStoredInput<double>({"SamplingRate_RBV", "Sampling Rate ReadBack", interrupt});
    // clang-format on
    addStateMachine(args);
}

template <typename T>
std::uint64_t DataAcquisitionImpl<T>::getMaxElements() const {
    // The data PV is asked for the limit instead of keeping a second copy of the constructor's
    // argument in the node.
    return m_data->getMaxElements();
}

template <typename T>
void DataAcquisitionImpl<T>::beforeDriverStart() {
    // The type and the factor are read at each start, so a client's change to either has no effect
    // on the data PV until the next start. With type 0 and "Decimation" at 4, the factor handed to
    // "Data" is 4; with type 1 this step is skipped.
    if (valueOf(*m_decimationType) == 0) applyDecimation(*m_decimation, *m_data);
}

// The member bodies live in this source file and the header declares the same instantiations
// extern. A sample type absent from ORV_SAMPLE_TYPES would compile in a user's code but fail to
// link.
#define ORV_INSTANTIATE_ACQUISITION(T) template class DataAcquisitionImpl<T>;
ORV_SAMPLE_TYPES(ORV_INSTANTIATE_ACQUISITION)
#undef ORV_INSTANTIATE_ACQUISITION

}  // namespace orv
