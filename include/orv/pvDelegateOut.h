// orv::PVDelegateOut<T>: the public handle of a delegate output PV, which keeps
// no value: every write goes at once to the driver's write callback.
//
//   orv::PVDelegateOut<double> gain("Gain",
//       [&](const timespec& when, const double& v) { hardware.setGain(v); },
//       [&](timespec* when, double* v) { *v = hardware.gain(); });  // optional
//
// The optional initial-value reader answers reads (and sets the
// process-at-init flag, so the binding reads it at publication); without one,
// a read leaves the caller's objects as they were. A writer with name
// receives the PV's full external name with every value and then replaces the
// plain writer. Instances exist for the eighteen value types; the one for
// timestamp_t is internal to the library.
//
// Thread safety: the PV takes no lock; writes run the callback concurrently on
// the calling threads (for a subscribed PV, on the pushing thread, under the
// input PV's receiver lock).
#ifndef ORV_PVDELEGATEOUT_H
#define ORV_PVDELEGATEOUT_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseOut.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVDelegateOut : public PVBaseOut {
public:
    typedef std::function<void(const timespec&, const T&)> writer_t;
    typedef std::function<void(const timespec&, const T&, const std::string&)> writerWithName_t;
    typedef std::function<void(timespec*, T*)> initialValueReader_t;

    // Every write calls the writer on the writing thread; its exceptions
    // reach the writer of the PV (a client, or the pushing input PV). An empty
    // writer makes every write throw std::bad_function_call.
    PVDelegateOut(const std::string& name, writer_t writer, initialValueReader_t initialValueReader);
    PVDelegateOut(const std::string& name, writer_t writer);
    // Only the writer with name is called; the plain writer is not kept.
    PVDelegateOut(const std::string& name, writer_t writer, writerWithName_t writerWithName);
};

extern template class ORV_API PVDelegateOut<std::int32_t>;
extern template class ORV_API PVDelegateOut<std::int64_t>;
extern template class ORV_API PVDelegateOut<float>;
extern template class ORV_API PVDelegateOut<double>;
extern template class ORV_API PVDelegateOut<std::vector<bool>>;
extern template class ORV_API PVDelegateOut<std::vector<std::uint8_t>>;
extern template class ORV_API PVDelegateOut<std::vector<std::uint16_t>>;
extern template class ORV_API PVDelegateOut<std::vector<std::uint32_t>>;
extern template class ORV_API PVDelegateOut<std::vector<std::int8_t>>;
extern template class ORV_API PVDelegateOut<std::vector<std::int16_t>>;
extern template class ORV_API PVDelegateOut<std::vector<std::int32_t>>;
extern template class ORV_API PVDelegateOut<std::vector<std::int64_t>>;
extern template class ORV_API PVDelegateOut<std::vector<float>>;
extern template class ORV_API PVDelegateOut<std::vector<double>>;
extern template class ORV_API PVDelegateOut<std::string>;
extern template class ORV_API PVDelegateOut<timespec>;
extern template class ORV_API PVDelegateOut<std::vector<timespec>>;
// The timestamp_t instance is library-internal.
extern template class PVDelegateOut<timestamp_t>;

}  // namespace orv

#endif
