// orv::PVDelegateOutImpl<T>: the delegate output PV, which keeps no value and
// hands every value written to it at once to its write callback.
//
// Three forms:
//   (name, writer, initialValueReader, type)  reads answered by the reader;
//                                             the process-at-init flag is set
//   (name, writer, type)                      reads leave the caller's objects
//   (name, writer, writerWithName, type)      only the writer with name is kept
//                                             and receives the full external
//                                             name with every value
//
// The node types bind their driver-handled settings ("Gain" and the like) and
// the state machine its "setState" PV this way. Internal to the library;
// drivers use orv::PVDelegateOut<T>.
//
// Thread safety: the PV takes no lock; writes run the callback on the calling
// thread, concurrently when several threads write (for a subscribed PV, on the
// pushing thread under the input PV's receiver lock).
#ifndef ORV_PV_PVDELEGATEOUTIMPL_H
#define ORV_PV_PVDELEGATEOUTIMPL_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "orv/pvBaseOutImpl.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVDelegateOutImpl : public PVBaseOutImpl {
public:
    typedef std::function<void(const timespec&, const T&)> writer_t;
    typedef std::function<void(const timespec&, const T&, const std::string&)> writerWithName_t;
    typedef std::function<void(timespec*, T*)> initialValueReader_t;

    PVDelegateOutImpl(const std::string& name, writer_t writer, initialValueReader_t initialValueReader,
                      outputPvType_t type);
    PVDelegateOutImpl(const std::string& name, writer_t writer, outputPvType_t type);
    PVDelegateOutImpl(const std::string& name, writer_t writer, writerWithName_t writerWithName,
                      outputPvType_t type);

    using PVBaseOutImpl::read;
    using PVBaseOutImpl::write;
    // The writer, or else the writer with name with the full external name.
    void write(const timespec& timestamp, const T& value) override;
    // The initial-value reader.
    void read(timespec* timestamp, T* value) const override;
    dataType_t getDataType() const override;

    // The reader of the forms without one: leaves both objects as they are.
    void dontInitialize(timespec* timestamp, T* value);

protected:
    const writerWithName_t writerWithName;
    const writer_t writer;
    const initialValueReader_t initialValueReader;
};

extern template class PVDelegateOutImpl<std::int32_t>;
extern template class PVDelegateOutImpl<std::int64_t>;
extern template class PVDelegateOutImpl<float>;
extern template class PVDelegateOutImpl<double>;
extern template class PVDelegateOutImpl<std::vector<bool>>;
extern template class PVDelegateOutImpl<std::vector<std::uint8_t>>;
extern template class PVDelegateOutImpl<std::vector<std::uint16_t>>;
extern template class PVDelegateOutImpl<std::vector<std::uint32_t>>;
extern template class PVDelegateOutImpl<std::vector<std::int8_t>>;
extern template class PVDelegateOutImpl<std::vector<std::int16_t>>;
extern template class PVDelegateOutImpl<std::vector<std::int32_t>>;
extern template class PVDelegateOutImpl<std::vector<std::int64_t>>;
extern template class PVDelegateOutImpl<std::vector<float>>;
extern template class PVDelegateOutImpl<std::vector<double>>;
extern template class PVDelegateOutImpl<std::string>;
extern template class PVDelegateOutImpl<timespec>;
extern template class PVDelegateOutImpl<std::vector<timespec>>;
extern template class PVDelegateOutImpl<timestamp_t>;

}  // namespace orv

#endif
