// orv::PVDelegateInImpl<T>: the delegate input PV, which keeps no value and
// answers every read by calling its reader.
//
// The state machine's "getState" and "getGlobalState" PVs are such PVs, with
// readers bound to the machine:
//
//   auto getState = std::make_shared<orv::PVDelegateInImpl<std::int32_t>>(
//       "getState", [this](timespec* when, std::int32_t* state) { ... }, orv::genericInput);
//
// Pushing works as for every input PV and does not change what a read returns.
// An empty reader is accepted; every read then fails with
// std::bad_function_call. Internal to the library; drivers use
// orv::PVDelegateIn<T>.
//
// Thread safety: the PV takes no lock around the reader; reads may run it
// concurrently, and the reader may push into this PV or read other PVs.
#ifndef ORV_PV_PVDELEGATEINIMPL_H
#define ORV_PV_PVDELEGATEINIMPL_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "orv/pvBaseInImpl.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVDelegateInImpl : public PVBaseInImpl {
public:
    typedef std::function<void(timespec*, T*)> reader_t;

    PVDelegateInImpl(const std::string& name, reader_t reader, inputPvType_t type);

    using PVBaseInImpl::read;
    // Calls the reader with the caller's two pointers.
    void read(timespec* timestamp, T* value) const override;
    dataType_t getDataType() const override;

protected:
    const reader_t reader;
};

extern template class PVDelegateInImpl<std::int32_t>;
extern template class PVDelegateInImpl<std::int64_t>;
extern template class PVDelegateInImpl<float>;
extern template class PVDelegateInImpl<double>;
extern template class PVDelegateInImpl<std::vector<bool>>;
extern template class PVDelegateInImpl<std::vector<std::uint8_t>>;
extern template class PVDelegateInImpl<std::vector<std::uint16_t>>;
extern template class PVDelegateInImpl<std::vector<std::uint32_t>>;
extern template class PVDelegateInImpl<std::vector<std::int8_t>>;
extern template class PVDelegateInImpl<std::vector<std::int16_t>>;
extern template class PVDelegateInImpl<std::vector<std::int32_t>>;
extern template class PVDelegateInImpl<std::vector<std::int64_t>>;
extern template class PVDelegateInImpl<std::vector<float>>;
extern template class PVDelegateInImpl<std::vector<double>>;
extern template class PVDelegateInImpl<std::string>;
extern template class PVDelegateInImpl<timespec>;
extern template class PVDelegateInImpl<std::vector<timespec>>;
extern template class PVDelegateInImpl<timestamp_t>;

}  // namespace orv

#endif
