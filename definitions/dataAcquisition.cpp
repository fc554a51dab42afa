/*
 * Gives callers a typed handle on a data acquisition node, where T is the type of the data that
 * push accepts. The named constructors create a DataAcquisitionImpl<T> and pass it to the Node
 * base as a shared NodeImpl; acquisition() later recovers that type, and the accessors forward to
 * it without checks or state of their own. The template members are defined in this source file
 * and not in a header, so other source files can link only against the types instantiated at the
 * end.
 */
#include "orv/dataAcquisition.h"

#include <memory>
#include <utility>

#include "definitions/dataAcquisitionImpl.h"

namespace orv {

// Creates no DataAcquisitionImpl, so no element limit or callback is set up here; the constructors
// that take a name do that.
template <typename T>
DataAcquisition<T>::DataAcquisition() = default;

// Takes a handle of the same T only, and copies just its Node base. A data member added to the
// class would need copying here as well.
template <typename T>
DataAcquisition<T>::DataAcquisition(const DataAcquisition& other) : Node(other) {}

template <typename T>
DataAcquisition<T>& DataAcquisition<T>::operator=(const DataAcquisition& other) {
    // Names the base operator explicitly, since an unqualified assignment would call this function
    // again.
    Node::operator=(other);
    // Returns the derived handle, not the Node that the base operator works on, so that chained
    // assignments keep their type.
    return *this;
}

// The callbacks are taken by value and moved into the implementation. Five double writers come
// first, then four int32 writers, and writeSamplingRate, again a double writer, stands last. Two
// writers of the same type can be swapped without a compile error, so the order has to follow that
// of the DataAcquisitionImpl constructor. Of the DMA settings, only the enable has a write
// callback here.
template <typename T>
DataAcquisition<T>::DataAcquisition(const std::string& name, std::uint64_t maxElements, transition_t switchOn,
                                    transition_t switchOff, transition_t start, transition_t stop,
                                    transition_t recover, allowChange_t allowStateChange, writeDouble_t writeGain,
                                    writeDouble_t writeOffset, writeDouble_t writeBandWidth,
                                    writeDouble_t writeResolution, writeDouble_t writeImpedance,
                                    writeInt32_t writeCoupling, writeInt32_t writeSignalRefType,
                                    writeInt32_t writeGround, writeInt32_t writeDMAEnable,
                                    writeDouble_t writeSamplingRate, autoEnable_t autoEnable)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<DataAcquisitionImpl<T>>(
          name, maxElements, std::move(switchOn), std::move(switchOff), std::move(start), std::move(stop),
          std::move(recover), std::move(allowStateChange), std::move(writeGain), std::move(writeOffset),
          std::move(writeBandWidth), std::move(writeResolution), std::move(writeImpedance),
          std::move(writeCoupling), std::move(writeSignalRefType), std::move(writeGround),
          std::move(writeDMAEnable), std::move(writeSamplingRate), autoEnable))) {}

// The record type does not depend on T, so one record can serve handles of different data types.
// The element limit is not taken from the record and has to be passed separately.
template <typename T>
DataAcquisition<T>::DataAcquisition(const std::string& name, std::uint64_t maxElements,
                                    const DataAcquisitionArgs_t& args)
    : Node(std::shared_ptr<NodeImpl>(std::make_shared<DataAcquisitionImpl<T>>(name, maxElements, args))) {}

// Defined before the instantiations at the end, so that they emit the destructor together with the
// other members.
template <typename T>
DataAcquisition<T>::~DataAcquisition() = default;

// T is part of the type asked for: a node built for one T must not be reached through a handle for
// another. Being const does not make the result read-only, since the reference is mutable.
template <typename T>
DataAcquisitionImpl<T>& DataAcquisition<T>::acquisition() const {
    return implementationAs<DataAcquisitionImpl<T>>();
}

// Takes one T for each timestamp. When T is a container, the whole block goes out under a single
// timestamp; the length is not compared with the element limit at this level.
template <typename T>
void DataAcquisition<T>::push(const timespec& timestamp, const T& value) {
    acquisition().push(timestamp, value);
}

// Moves the callable on to the node, so whatever it captures must stay valid for as long as the
// node may call it, not just during this call.
template <typename T>
void DataAcquisition<T>::setStartTimestampDelegate(std::function<timespec()> delegate) {
    acquisition().setStartTimestampDelegate(std::move(delegate));
}

template <typename T>
timespec DataAcquisition<T>::getStartTimestamp() const {
    return acquisition().getStartTimestamp();
}

// Asks the node each time, as the handle keeps no copy of the limit passed to the constructor.
template <typename T>
std::uint64_t DataAcquisition<T>::getMaxElements() {
    return acquisition().getMaxElements();
}

template <typename T>
state_t DataAcquisition<T>::getState() {
    return acquisition().getState();
}

// Passes the requested state on unchanged; whether the change is allowed is not decided in this
// layer.
template <typename T>
void DataAcquisition<T>::setState(const state_t& state) {
    acquisition().setState(state);
}

// clang-format off
template <typename T> double DataAcquisition<T>::getGain() { return acquisition().getGain(); }
template <typename T> double DataAcquisition<T>::getOffset() { return acquisition().getOffset(); }
template <typename T> double DataAcquisition<T>::getBandwidth() { return acquisition().getBandwidth(); }
template <typename T> double DataAcquisition<T>::getResolution() { return acquisition().getResolution(); }
template <typename T> double DataAcquisition<T>::getImpedance() { return acquisition().getImpedance(); }
template <typename T> double DataAcquisition<T>::getSamplingRate() { return acquisition().getSamplingRate(); }
// The integer getters here return int32, the type the setters take, so no widening takes place as
// it does in HQMonitor.
template <typename T> std::int32_t DataAcquisition<T>::getCoupling() { return acquisition().getCoupling(); }
template <typename T> std::int32_t DataAcquisition<T>::getSignalRefType() { return acquisition().getSignalRefType(); }
template <typename T> std::int32_t DataAcquisition<T>::getGround() { return acquisition().getGround(); }
// The count comes from the implementation; push in this class does not increment anything itself.
template <typename T> std::int32_t DataAcquisition<T>::getNumberOfPushedDataBlocks() { return acquisition().getNumberOfPushedDataBlocks(); }
template <typename T> std::int32_t DataAcquisition<T>::getDMABufferSize() { return acquisition().getDMABufferSize(); }
template <typename T> std::int32_t DataAcquisition<T>::getDMAEnable() { return acquisition().getDMAEnable(); }
template <typename T> std::int32_t DataAcquisition<T>::getDMANumChannels() { return acquisition().getDMANumChannels(); }
template <typename T> std::int32_t DataAcquisition<T>::getDMAFrameType() { return acquisition().getDMAFrameType(); }
template <typename T> std::int32_t DataAcquisition<T>::getDMASampleSize() { return acquisition().getDMASampleSize(); }

// The setters take the timestamp from the caller and pass it on with the value; this layer never
// reads a clock.
template <typename T> void DataAcquisition<T>::setGain(const timespec& t, const double& v) { acquisition().setGain(t, v); }
template <typename T> void DataAcquisition<T>::setOffset(const timespec& t, const double& v) { acquisition().setOffset(t, v); }
template <typename T> void DataAcquisition<T>::setBandwidth(const timespec& t, const double& v) { acquisition().setBandwidth(t, v); }
template <typename T> void DataAcquisition<T>::setResolution(const timespec& t, const double& v) { acquisition().setResolution(t, v); }
template <typename T> void DataAcquisition<T>::setImpedance(const timespec& t, const double& v) { acquisition().setImpedance(t, v); }
template <typename T> void DataAcquisition<T>::setSamplingRate(const timespec& t, const double& v) { acquisition().setSamplingRate(t, v); }
template <typename T> void DataAcquisition<T>::setCoupling(const timespec& t, const std::int32_t& v) { acquisition().setCoupling(t, v); }
template <typename T> void DataAcquisition<T>::setSignalRefType(const timespec& t, const std::int32_t& v) { acquisition().setSignalRefType(t, v); }
template <typename T> void DataAcquisition<T>::setGround(const timespec& t, const std::int32_t& v) { acquisition().setGround(t, v); }
template <typename T> void DataAcquisition<T>::setNumberOfPushedDataBlocks(const timespec& t, const std::int32_t& v) { acquisition().setNumberOfPushedDataBlocks(t, v); }
// Neither constructor parameter list has a separate write callback for the buffer size, in
// contrast to setDMAEnable, whose setting has one.
template <typename T> void DataAcquisition<T>::setDMABufferSize(const timespec& t, const std::int32_t& v) { acquisition().setDMABufferSize(t, v); }
template <typename T> void DataAcquisition<T>::setDMAEnable(const timespec& t, const std::int32_t& v) { acquisition().setDMAEnable(t, v); }
template <typename T> void DataAcquisition<T>::setDMANumChannels(const timespec& t, const std::int32_t& v) { acquisition().setDMANumChannels(t, v); }
template <typename T> void DataAcquisition<T>::setDMAFrameType(const timespec& t, const std::int32_t& v) { acquisition().setDMAFrameType(t, v); }
template <typename T> void DataAcquisition<T>::setDMASampleSize(const timespec& t, const std::int32_t& v) { acquisition().setDMASampleSize(t, v); }
// clang-format on

#define ORV_INSTANTIATE_ACQUISITION(T) template class DataAcquisition<T>;
// The list macro applies the helper to its sample types; for a type X it yields "template class
// DataAcquisition<X>;", with the semicolon coming from the helper. This has to stay below the
// member definitions, because an explicit instantiation covers only members already defined at
// that point. A member defined further down would be missing at link time.
ORV_SAMPLE_TYPES(ORV_INSTANTIATE_ACQUISITION)
#undef ORV_INSTANTIATE_ACQUISITION

}  // namespace orv
