/*
 * Builds the PV tree of a digital I/O node and feeds its decimation setting into the data input at
 * start. Construction from separate callbacks is folded into construction from a record, so a
 * single routine, constructorBody, creates the children. Client writes to the mask, level and
 * direction settings go to the driver's callbacks, while separate readback PVs hold what the
 * driver reports. Nothing here copies a setting to its readback; the driver does that through the
 * setters.
 */
#include "definitions/digitalIOImpl.h"

#include <list>
#include <type_traits>
#include <utility>

namespace orv {

namespace {

// Shared by "ChannelDir" and its readback so that both present the same labels. Position 0 is "In"
// and position 1 is "Out"; swapping them would reverse the meaning shown for a stored bit.
const std::list<std::string> directionLabels{"In", "Out"};

// One bit for a bool; otherwise the bits of the element type.
template <typename T>
constexpr std::uint64_t bitWidth() {
    // T must be a container with a value_type. A std::vector<std::int16_t> gives 8 * 2 = 16.
    // Without the test for bool, a std::vector<bool> would give 8 * sizeof(bool), which is 8 where
    // a bool takes one byte.
    typedef typename T::value_type element_t;
    return std::is_same<element_t, bool>::value ? 1 : 8 * sizeof(element_t);
}

}  // namespace

template <typename T>
const std::uint64_t DigitalIOImpl<T>::bitsPerElement = bitWidth<T>();

// A temporary record, with no read delegates and the default initial values,
// carries the callbacks to the record constructor; it goes once the node is
// built or its construction failed.
template <typename T>
DigitalIOImpl<T>::DigitalIOImpl(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                                transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                                allowChange_t allowStateChange, writeBits_t writeDataOutMask,
                                writeDouble_t writeVoltLevelHigh, writeDouble_t writeVoltLevelLow,
                                writeBits_t writeChannelDir, autoEnable_t autoEnable)
    : DigitalIOImpl(name, maxElements,
                    DigitalIOArgs_t<T>(std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
                                       std::move(recover), std::move(allowStateChange), std::move(writeDataOutMask),
                                       std::move(writeVoltLevelHigh), std::move(writeVoltLevelLow),
                                       std::move(writeChannelDir), autoEnable)) {}

// The start callback goes to the base class here because addStateMachine ignores the record's
// start field and installs onStart in its place.
template <typename T>
DigitalIOImpl<T>::DigitalIOImpl(const std::string& name, std::uint64_t maxElements, const DigitalIOArgs_t<T>& args)
    : NodeTypeImpl(name, sourceNode, args.start) {
    constructorBody(maxElements, args);
}

template <typename T>
DigitalIOImpl<T>::~DigitalIOImpl() = default;

template <typename T>
void DigitalIOImpl<T>::constructorBody(std::uint64_t maxElements, const DigitalIOArgs_t<T>& args) {
    // Independent of maxElements: with 16-bit elements the mask and direction PVs have 16 entries,
    // whether the data vector may hold 10 elements or 10000.
    const std::uint64_t bits = bitsPerElement;
    // clang-format off
    m_dataIn = addStoredInput<T>({"DataIn", "digital input", interrupt, nullptr, maxElements});
    // No writer is attached: a client's write is only stored in the PV. The initial value is
    // written before the PV is returned, stamped with the node's time.
    m_dataOut = addStoredOutput<T>({"DataOut", "digital output", passive, nullptr, maxElements}, getTimestamp(), args.initialDataOut);
    // A reader is attached only when the record's read delegate holds a callable; an empty one
    // selects the PV constructor without a reader.
    m_dataOutMask = addDelegateOutput<std::vector<bool>>({"DataOutMask", "Digital output mask", passive, nullptr, bits}, args.writeDataOutMask, args.readDataOutMask);
    m_dataOutMaskRBV = addStoredInput<std::vector<bool>>({"DataOutMask_RBV", "Digital Output Mask ReadBack", interrupt, nullptr, bits});
    // Stored, not delegated: a 4 written while the node runs leaves the factor of "DataIn" alone
    // until the next start picks it up.
    m_decimation = addStoredOutput<std::int32_t>({"Decimation", "Decimation", passive}, getTimestamp(), args.initialDecimation);
    // The trailing blank is part of the published description.
    m_voltLevelHigh = addDelegateOutput<double>({"VoltLevelHigh", "Volt Level High ", passive}, args.writeVoltLevelHigh, args.readVoltLevelHigh);
    m_voltLevelHighRBV = addStoredInput<double>({"VoltLevelHigh_RBV", "Volt Level High ReadBack", interrupt});
    m_voltLevelLow = addDelegateOutput<double>({"VoltLevelLow", "Volt Level Low", passive}, args.writeVoltLevelLow, args.readVoltLevelLow);
    m_voltLevelLowRBV = addStoredInput<double>({"VoltLevelLow_RBV", "Volt Level Low Readback", interrupt});
    m_channelDir = addDelegateOutput<std::vector<bool>>({"ChannelDir", "Channel Direction: In/Out", passive, &directionLabels, bits}, args.writeChannelDir, args.readChannelDir);
    m_channelDirRBV = addStoredInput<std::vector<bool>>({"ChannelDir_RBV", "Channel Direction: In/Out Readback", interrupt, &directionLabels, bits});
    m_numberOfPushedDataBlocks = addStoredInput<std::int32_t>({"NumberOfPushedDataBlocks", "Number Of Pushed Data Blocks", interrupt});
    // clang-format on
    addStateMachine(args);
}

template <typename T>
void DigitalIOImpl<T>::beforeDriverStart() {
    // Both PVs exist by now, since constructorBody creates them before the state machine that
    // leads here. The setting is read afresh at each start, and a throw here keeps the driver's
    // start callback from running.
    applyDecimation(*m_decimation, *m_dataIn);
}

#define ORV_INSTANTIATE_DIGITAL_IO(T) template class DigitalIOImpl<T>;
ORV_DIGITAL_IO_TYPES(ORV_INSTANTIATE_DIGITAL_IO)
#undef ORV_INSTANTIATE_DIGITAL_IO

}  // namespace orv
