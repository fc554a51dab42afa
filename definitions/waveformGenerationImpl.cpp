/*
 * Builds the node of a generator channel out of stored PVs, delegate PVs and a state machine. A
 * setting is a delegate output that carries the driver's write and read callbacks, while its
 * readback is a separate stored input that the driver fills through the node's setters. Samples go
 * out through "Data" and come in through "DataAWG", which both take the same element limit. The
 * state machine comes last, when the PVs its start needs already exist. The template bodies live
 * here, so the instantiations at the end decide which sample types can be linked.
 */
#include "definitions/waveformGenerationImpl.h"

#include <list>
#include <utility>

namespace orv {

namespace {

// The address of each list goes to a setting and to its readback, so both offer the same labels in
// the same order. Reordering a list changes the two PVs together.
const std::list<std::string> impedanceLabels{"50ohm", "Inf"};
const std::list<std::string> couplingLabels{"AC", "DC"};
// "SingleEnded" is at position 0, although the descriptions of the two PVs name Differential
// first.
const std::list<std::string> signalRefTypeLabels{"SingleEnded", "Differential"};
// Counted from zero, "Sin" is at position 3 and "Sawtooth" at 7. "DC" is at position 2 here but at
// 1 in the coupling labels, so a position in one list means nothing in the other.
const std::list<std::string> signalTypeLabels{"WaveForm", "Spline", "DC",    "Sin",
                                              "Square",   "Triangle", "Pulse", "Sawtooth"};
// "On" comes first, at position 0, and "Off" at 1: the reverse of the usual order for a switch.
const std::list<std::string> groundLabels{"On", "Off"};

}  // namespace

// A temporary record, with no read delegates and the default initial values,
// carries the callbacks to the record constructor; it goes once the node is
// built or its construction failed.
template <typename T>
WaveformGenerationImpl<T>::WaveformGenerationImpl(
    const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
    transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
    writeDouble_t writeFrequency, writeDouble_t writeRefFrequency, writeDouble_t writeAmplitude,
    writeDouble_t writePhase, writeDouble_t writeUpdateRate, writeDouble_t writeDutyCycle, writeDouble_t writeGain,
    writeDouble_t writeOffset, writeDouble_t writeBandWidth, writeDouble_t writeResolution,
    writeInt32_t writeImpedance, writeInt32_t writeCoupling, writeInt32_t writeSignalRefType,
    writeInt32_t writeSignalType, writeInt32_t writeGround, autoEnable_t autoEnable)
    : WaveformGenerationImpl(
          name, maxElements,
          args_t(std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop), std::move(recover),
                 std::move(allowStateChange), std::move(writeFrequency), std::move(writeRefFrequency),
                 std::move(writeAmplitude), std::move(writePhase), std::move(writeUpdateRate),
                 std::move(writeDutyCycle), std::move(writeGain), std::move(writeOffset), std::move(writeBandWidth),
                 std::move(writeResolution), std::move(writeImpedance), std::move(writeCoupling),
                 std::move(writeSignalRefType), std::move(writeSignalType), std::move(writeGround), autoEnable)) {}

// Both ways of constructing the node end here. The base takes the name and the driver's start
// callback first, because the PVs are then added through the base's own functions.
template <typename T>
WaveformGenerationImpl<T>::WaveformGenerationImpl(const std::string& name, std::uint64_t maxElements,
                                                  const args_t& args)
    : NodeTypeImpl(name, sourceNode, args.start) {
    // Until this call the PV pointers are null, and the getters and setters dereference them
    // without a check.
    constructorBody(maxElements, args);
}

// Defined here so that it is generated with the explicit instantiations. The node gives up its
// shares of the PVs, and a PV that someone else still shares outlives it.
template <typename T>
WaveformGenerationImpl<T>::~WaveformGenerationImpl() = default;

// Each add call creates one PV and returns the pointer that the accessors use later. The braces
// fill the PV's description by position: name, text, processing mode, labels, element limit, unit.
// A new PV inserted in the middle shifts the order of the children after it.
template <typename T>
void WaveformGenerationImpl<T>::constructorBody(std::uint64_t maxElements, const args_t& args) {
    // clang-format off
    m_data = addStoredInput<T>({"Data", "Waveform Generated", interrupt, nullptr, maxElements});
    // Starts with the record's initial samples, stamped with the node's current time. It has no
    // driver callback: the driver fetches the samples with getDataAWG.
    m_dataAWG = addStoredOutput<T>({"DataAWG", "AWG Samples for signal generation", passive, nullptr, maxElements}, getTimestamp(), args.initialDataAWG);
    // Stored in the node and not passed to a driver callback; beforeDriverStart reads it.
    m_decimation = addStoredOutput<std::int32_t>({"Decimation", "Decimation", passive}, getTimestamp(), args.initialDecimation);
    // The one readback created before its setting.
    m_frequencyRBV = addStoredInput<double>({"Frequency_RBV", "Generation frequency ReadBack", interrupt});
    // The one PV here with a unit. The null label list and the empty element limit are there only
    // to reach the unit's position.
    m_frequency = addDelegateOutput<double>({"Frequency", "Generation frequency", passive, nullptr, std::nullopt, "Hz"}, args.writeFrequency, args.readFrequency);
    m_refFrequency = addDelegateOutput<double>({"RefFrequency", "Reference frequency", passive}, args.writeRefFrequency, args.readRefFrequency);
    m_refFrequencyRBV = addStoredInput<double>({"RefFrequency_RBV", "Reference frequency", interrupt});
    // Nothing here links a setting to its readback: "Amplitude_RBV" gets its value when the driver
    // calls setAmplitude.
    m_amplitude = addDelegateOutput<double>({"Amplitude", "Amplitude", passive}, args.writeAmplitude, args.readAmplitude);
    m_amplitudeRBV = addStoredInput<double>({"Amplitude_RBV", "Amplitude ReadBack", interrupt});
    m_phase = addDelegateOutput<double>({"Phase", "Phase", passive}, args.writePhase, args.readPhase);
    m_phaseRBV = addStoredInput<double>({"Phase_RBV", "Phase ReadBack", interrupt});
    m_updateRate = addDelegateOutput<double>({"UpdateRate", "Update Rate", passive}, args.writeUpdateRate, args.readUpdateRate);
    m_updateRateRBV = addStoredInput<double>({"UpdateRate_RBV", "Update Rate ReadBack", interrupt});
    m_dutyCycle = addDelegateOutput<double>({"DutyCycle", "Signal Duty Cycle", passive}, args.writeDutyCycle, args.readDutyCycle);
    m_dutyCycleRBV = addStoredInput<double>({"DutyCycle_RBV", "Signal Duty Cycle ReadBack", interrupt});
    m_gain = addDelegateOutput<double>({"Gain", "Gain of the Channel", passive}, args.writeGain, args.readGain);
    m_gainRBV = addStoredInput<double>({"Gain_RBV", "Gain of the Channel ReadBack", interrupt});
    m_offset = addDelegateOutput<double>({"Offset", "Offset", passive}, args.writeOffset, args.readOffset);
    m_offsetRBV = addStoredInput<double>({"Offset_RBV", "Offset ReadBack", interrupt});
    m_bandWidth = addDelegateOutput<double>({"BandWidth", "BandWidth", passive}, args.writeBandWidth, args.readBandWidth);
    m_bandWidthRBV = addStoredInput<double>({"BandWidth_RBV", "BandWidth ReadBack", interrupt});
    m_resolution = addDelegateOutput<double>({"Resolution", "Resolution: Number of Bits per Sample", passive}, args.writeResolution, args.readResolution);
    m_resolutionRBV = addStoredInput<double>({"Resolution_RBV", "Resolution: Number of Bits per Sample ReadBack", interrupt});
    // From here on the settings are integers with labels, so their callbacks are of the int32
    // kind.
    m_impedance = addDelegateOutput<std::int32_t>({"Impedance", "Impedance: 50 ohm or Inf ", passive, &impedanceLabels}, args.writeImpedance, args.readImpedance);
    m_impedanceRBV = addStoredInput<std::int32_t>({"Impedance_RBV", "Impedance ReadBack", interrupt, &impedanceLabels});
    m_coupling = addDelegateOutput<std::int32_t>({"Coupling", "Coupling: AC or DC", passive, &couplingLabels}, args.writeCoupling, args.readCoupling);
    m_couplingRBV = addStoredInput<std::int32_t>({"Coupling_RBV", "Coupling: AC or DC ReadBack", interrupt, &couplingLabels});
    m_signalRefType = addDelegateOutput<std::int32_t>({"SignalRefType", "Type of input: Differential or Single Ended", passive, &signalRefTypeLabels}, args.writeSignalRefType, args.readSignalRefType);
    m_signalRefTypeRBV = addStoredInput<std::int32_t>({"SignalRefType_RBV", "Type of input: Differential or Single Ended ReadBack", interrupt, &signalRefTypeLabels});
    m_signalType = addDelegateOutput<std::int32_t>({"SignalType", "Signal type generated", passive, &signalTypeLabels}, args.writeSignalType, args.readSignalType);
    m_signalTypeRBV = addStoredInput<std::int32_t>({"SignalType_RBV", "Signal type generated ReadBack", interrupt, &signalTypeLabels});
    m_ground = addDelegateOutput<std::int32_t>({"Ground", "Ground State", passive, &groundLabels}, args.writeGround, args.readGround);
    m_groundRBV = addStoredInput<std::int32_t>({"Ground_RBV", "Ground State ReadBack", interrupt, &groundLabels});
    // A readback without a setting. The push of "Data" does not count blocks, so the driver
    // supplies the number through its setter.
    m_numberOfPushedDataBlocks = addStoredInput<std::int32_t>({"NumberOfPushedDataBlocks", "Number Of Pushed Data Blocks", interrupt});
    // clang-format on
    addStateMachine(args);
}

template <typename T>
void WaveformGenerationImpl<T>::beforeDriverStart() {
    // Passes both PVs themselves, not a copied number. They exist by then, since constructorBody
    // creates them before the state machine that can trigger a start.
    applyDecimation(*m_decimation, *m_data);
}

// Pairs with the extern template declarations in the header, which keep other sources from
// instantiating the class implicitly. A sample type absent from ORV_SAMPLE_TYPES has no definition
// to link against.
#define ORV_INSTANTIATE_WAVEFORM_GENERATION(T) template class WaveformGenerationImpl<T>;
ORV_SAMPLE_TYPES(ORV_INSTANTIATE_WAVEFORM_GENERATION)
#undef ORV_INSTANTIATE_WAVEFORM_GENERATION

}  // namespace orv
