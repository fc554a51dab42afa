// orv::PVDelegateIn<T>: the public handle of a delegate input PV, which keeps
// no value: every read is answered on the spot by the driver's reader.
//
//   orv::PVDelegateIn<double> voltage("Voltage", [&](timespec* when, double* v) {
//       *when = hardware.now();
//       *v = hardware.readVoltage();
//   });
//
// Pushing works as for every input PV and does not change what a read
// returns. A reader that fills nothing leaves the caller's objects as they
// were; an empty reader makes every read fail with std::bad_function_call.
// Instances exist for the eighteen value types; the one for timestamp_t is
// internal to the library.
//
// Thread safety: the PV takes no lock; reads run the reader concurrently on the
// calling threads, so the reader guards what it reads.
#ifndef ORV_PVDELEGATEIN_H
#define ORV_PVDELEGATEIN_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseIn.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVDelegateIn : public PVBaseIn {
public:
    // A new delegate input PV of kind genericInput answering reads with reader.
    PVDelegateIn(const std::string& name, std::function<void(timespec*, T*)> reader);
};

extern template class ORV_API PVDelegateIn<std::int32_t>;
extern template class ORV_API PVDelegateIn<std::int64_t>;
extern template class ORV_API PVDelegateIn<float>;
extern template class ORV_API PVDelegateIn<double>;
extern template class ORV_API PVDelegateIn<std::vector<bool>>;
extern template class ORV_API PVDelegateIn<std::vector<std::uint8_t>>;
extern template class ORV_API PVDelegateIn<std::vector<std::uint16_t>>;
extern template class ORV_API PVDelegateIn<std::vector<std::uint32_t>>;
extern template class ORV_API PVDelegateIn<std::vector<std::int8_t>>;
extern template class ORV_API PVDelegateIn<std::vector<std::int16_t>>;
extern template class ORV_API PVDelegateIn<std::vector<std::int32_t>>;
extern template class ORV_API PVDelegateIn<std::vector<std::int64_t>>;
extern template class ORV_API PVDelegateIn<std::vector<float>>;
extern template class ORV_API PVDelegateIn<std::vector<double>>;
extern template class ORV_API PVDelegateIn<std::string>;
extern template class ORV_API PVDelegateIn<timespec>;
extern template class ORV_API PVDelegateIn<std::vector<timespec>>;
// The timestamp_t instance is library-internal.
extern template class PVDelegateIn<timestamp_t>;

}  // namespace orv

#endif
