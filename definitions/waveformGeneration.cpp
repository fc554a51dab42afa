/*
 * Builds a WaveformGenerationImpl node for a sample type T and forwards the public calls to it.
 * The constructors pass the driver's callbacks and the element limit to the node and hand the node
 * to the Node base; generator() then fetches it from there for the other methods. The bodies add
 * no checks, locks or stored values, so ranges, publishing and thread safety are matters for the
 * node. Since the template bodies are in a .cpp, the list at the end fixes the sample types that a
 * program can link.
 */
#include "orv/waveformGeneration.h"

#include <memory>
#include <utility>

#include "definitions/waveformGenerationImpl.h"

namespace orv {

template <typename T>
WaveformGeneration<T>::WaveformGeneration() = default;

// Only the Node part is copied: the class has nothing further to carry over here, unlike
// TriggerAndClk with its routing handle. A member added to this class must also be added here and
// in the assignment.
template <typename T>
WaveformGeneration<T>::WaveformGeneration(const WaveformGeneration& other) : Node(other) {}

template <typename T>
WaveformGeneration<T>& WaveformGeneration<T>::operator=(const WaveformGeneration& other) {
    Node::operator=(other);
    return *this;
}

// After the state machine's callbacks come ten writers of type writeDouble_t and then five of type
// writeInt32_t. Within each group the types are equal, so two swapped arguments still compile and
// connect a setting to the wrong driver function. The order here must match the node's
// constructor, and it differs from the order of the getters below: frequency is first here,
// amplitude there. The callbacks are taken by value and moved on, which spares the handle a second
// copy.
template <typename T>
WaveformGeneration<T>::WaveformGeneration(
    const std::string& name, std::uint64_t maxElements, transition_t switchOn, transition_t switchOff,
    transition_t start, transition_t stop, transition_t recover, allowChange_t allowStateChange,
    writeDouble_t writeFrequency, writeDouble_t writeRefFrequency, writeDouble_t writeAmplitude,
    writeDouble_t writePhase, writeDouble_t writeUpdateRate, writeDouble_t writeDutyCycle, writeDouble_t writeGain,
    writeDouble_t writeOffset, writeDouble_t writeBandWidth, writeDouble_t writeResolution,
    writeInt32_t writeImpedance, writeInt32_t writeCoupling, writeInt32_t writeSignalRefType,
    writeInt32_t writeSignalType, writeInt32_t writeGround, autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<WaveformGenerationImpl<T>>(
          name, maxElements, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
          std::move(recover), std::move(allowStateChange), std::move(writeFrequency), std::move(writeRefFrequency),
          std::move(writeAmplitude), std::move(writePhase), std::move(writeUpdateRate), std::move(writeDutyCycle),
          std::move(writeGain), std::move(writeOffset), std::move(writeBandWidth), std::move(writeResolution),
          std::move(writeImpedance), std::move(writeCoupling), std::move(writeSignalRefType),
          std::move(writeSignalType), std::move(writeGround), autoEnable))) {}

// The record names each callback by its field, which avoids the long run of arguments of equal
// type above. The record depends on T, and the element limit stays a separate argument.
template <typename T>
WaveformGeneration<T>::WaveformGeneration(const std::string& name, std::uint64_t maxElements,
                                          const WaveformGenerationArgs_t<T>& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<WaveformGenerationImpl<T>>(name, maxElements, args))) {}

// The type asked for must be the one the constructors built, with the same T; both use
// WaveformGenerationImpl<T>, so the two sides agree. Const methods such as getStartTimestamp can
// call it and still reach a node that may be changed.
template <typename T>
WaveformGenerationImpl<T>& WaveformGeneration<T>::generator() const {
    return implementationAs<WaveformGenerationImpl<T>>();
}

template <typename T>
void WaveformGeneration<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    // The delegate was taken by value, so moving it hands over the handle's copy and leaves the
    // caller's own function untouched.
    generator().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec WaveformGeneration<T>::getStartTimestamp() const {
    return generator().getStartTimestamp();
}

template <typename T>
state_t WaveformGeneration<T>::getState() {
    return generator().getState();
}

template <typename T>
void WaveformGeneration<T>::push(const timespec& timestamp, const T& value) {
    // Both arguments go on by reference, so a large block of samples is not copied by the handle.
    generator().push(timestamp, value);
}

// Returns T by value, so the caller gets an object of its own. For a container of samples that can
// mean copying the whole waveform; keep the result instead of calling this repeatedly in a loop.
template <typename T>
T WaveformGeneration<T>::getDataAWG() {
    return generator().getDataAWG();
}

template <typename T>
std::uint64_t WaveformGeneration<T>::getMaxElements() {
    return generator().getMaxElements();
}

// clang-format off
template <typename T> double WaveformGeneration<T>::getAmplitude() { return generator().getAmplitude(); }
// Signal type, impedance, coupling, signal reference and ground are 32-bit integers; the other ten
// settings are doubles. A changed type has to be changed in the getter, the setter and the
// matching writer alike.
template <typename T> std::int32_t WaveformGeneration<T>::getSignalType() { return generator().getSignalType(); }
template <typename T> double WaveformGeneration<T>::getFrequency() { return generator().getFrequency(); }
template <typename T> double WaveformGeneration<T>::getUpdateRate() { return generator().getUpdateRate(); }
template <typename T> double WaveformGeneration<T>::getOffset() { return generator().getOffset(); }
template <typename T> double WaveformGeneration<T>::getPhase() { return generator().getPhase(); }
template <typename T> std::int32_t WaveformGeneration<T>::getImpedance() { return generator().getImpedance(); }
template <typename T> double WaveformGeneration<T>::getRefFrequency() { return generator().getRefFrequency(); }
template <typename T> double WaveformGeneration<T>::getDutyCycle() { return generator().getDutyCycle(); }
template <typename T> double WaveformGeneration<T>::getGain() { return generator().getGain(); }
// Spelled Bandwidth in the getter and setter but BandWidth in the constructor's writer; a text
// search needs both forms.
template <typename T> double WaveformGeneration<T>::getBandwidth() { return generator().getBandwidth(); }
template <typename T> double WaveformGeneration<T>::getResolution() { return generator().getResolution(); }
template <typename T> std::int32_t WaveformGeneration<T>::getCoupling() { return generator().getCoupling(); }
// Belongs with the constructor argument writeSignalRefType, although the accessors drop the word
// Type.
template <typename T> std::int32_t WaveformGeneration<T>::getSignalRef() { return generator().getSignalRef(); }
template <typename T> std::int32_t WaveformGeneration<T>::getGround() { return generator().getGround(); }

// The one setter in this group without a getter beside it: the driver supplies the count, and push
// does not call this method here.
template <typename T> void WaveformGeneration<T>::setNumberOfPushedDataBlocks(const timespec& t, const std::int32_t& v) { generator().setNumberOfPushedDataBlocks(t, v); }
// From here on each setter pairs with the getter of the same name. The timestamp is the caller's
// and passes through unchanged, so one timestamp can be used for several settings that changed
// together.
template <typename T> void WaveformGeneration<T>::setAmplitude(const timespec& t, const double& v) { generator().setAmplitude(t, v); }
template <typename T> void WaveformGeneration<T>::setSignalType(const timespec& t, const std::int32_t& v) { generator().setSignalType(t, v); }
template <typename T> void WaveformGeneration<T>::setFrequency(const timespec& t, const double& v) { generator().setFrequency(t, v); }
template <typename T> void WaveformGeneration<T>::setUpdateRate(const timespec& t, const double& v) { generator().setUpdateRate(t, v); }
template <typename T> void WaveformGeneration<T>::setOffset(const timespec& t, const double& v) { generator().setOffset(t, v); }
template <typename T> void WaveformGeneration<T>::setPhase(const timespec& t, const double& v) { generator().setPhase(t, v); }
template <typename T> void WaveformGeneration<T>::setImpedance(const timespec& t, const std::int32_t& v) { generator().setImpedance(t, v); }
template <typename T> void WaveformGeneration<T>::setRefFrequency(const timespec& t, const double& v) { generator().setRefFrequency(t, v); }
template <typename T> void WaveformGeneration<T>::setDutyCycle(const timespec& t, const double& v) { generator().setDutyCycle(t, v); }
template <typename T> void WaveformGeneration<T>::setGain(const timespec& t, const double& v) { generator().setGain(t, v); }
template <typename T> void WaveformGeneration<T>::setBandwidth(const timespec& t, const double& v) { generator().setBandwidth(t, v); }
template <typename T> void WaveformGeneration<T>::setResolution(const timespec& t, const double& v) { generator().setResolution(t, v); }
template <typename T> void WaveformGeneration<T>::setCoupling(const timespec& t, const std::int32_t& v) { generator().setCoupling(t, v); }
template <typename T> void WaveformGeneration<T>::setSignalRef(const timespec& t, const std::int32_t& v) { generator().setSignalRef(t, v); }
template <typename T> void WaveformGeneration<T>::setGround(const timespec& t, const std::int32_t& v) { generator().setGround(t, v); }
// clang-format on

template <typename T>
void WaveformGeneration<T>::setState(const state_t& state) {
    generator().setState(state);
}

// The semicolon is part of the macro because the type list is applied below without one of its
// own.
#define ORV_INSTANTIATE_WAVEFORM_GENERATION(T) template class WaveformGeneration<T>;
// Emits the class for the listed sample types. Code that uses another T compiles against the
// header but finds no definitions when linking, so a new sample type has to enter
// ORV_SAMPLE_TYPES.
ORV_SAMPLE_TYPES(ORV_INSTANTIATE_WAVEFORM_GENERATION)
#undef ORV_INSTANTIATE_WAVEFORM_GENERATION

}  // namespace orv
