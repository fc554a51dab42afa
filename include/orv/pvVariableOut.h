// orv::PVVariableOut<T>: the public handle of a stored-value output PV.
//
// The PV keeps the last value written to it (by a client, by an input PV it is
// subscribed to, or by the driver) with its timestamp, and runs no callback:
// the driver polls it.
//
//   orv::PVVariableOut<std::int32_t> mode("Mode");
//   channel.addPV(mode);
//   ...
//   std::int32_t current = mode.getValue();
//
// Instances exist for the eighteen value types; the one for timestamp_t is
// internal to the library.
//
// Thread safety: writes, reads and getValue may run concurrently on any
// threads; the two-argument getValue returns a value with its own timestamp.
#ifndef ORV_PVVARIABLEOUT_H
#define ORV_PVVARIABLEOUT_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseOut.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVVariableOut : public PVBaseOut {
public:
    // A handle without a PV, to be assigned one later.
    PVVariableOut();
    // A new stored-value output PV of kind genericOutput.
    explicit PVVariableOut(const std::string& name);

    // The last value written, without its timestamp.
    T getValue() const;
    // The last value written with its timestamp, as one pair.
    void getValue(timespec* timestamp, T* value) const;
};

extern template class ORV_API PVVariableOut<std::int32_t>;
extern template class ORV_API PVVariableOut<std::int64_t>;
extern template class ORV_API PVVariableOut<float>;
extern template class ORV_API PVVariableOut<double>;
extern template class ORV_API PVVariableOut<std::vector<bool>>;
extern template class ORV_API PVVariableOut<std::vector<std::uint8_t>>;
extern template class ORV_API PVVariableOut<std::vector<std::uint16_t>>;
extern template class ORV_API PVVariableOut<std::vector<std::uint32_t>>;
extern template class ORV_API PVVariableOut<std::vector<std::int8_t>>;
extern template class ORV_API PVVariableOut<std::vector<std::int16_t>>;
extern template class ORV_API PVVariableOut<std::vector<std::int32_t>>;
extern template class ORV_API PVVariableOut<std::vector<std::int64_t>>;
extern template class ORV_API PVVariableOut<std::vector<float>>;
extern template class ORV_API PVVariableOut<std::vector<double>>;
extern template class ORV_API PVVariableOut<std::string>;
extern template class ORV_API PVVariableOut<timespec>;
extern template class ORV_API PVVariableOut<std::vector<timespec>>;
// The timestamp_t instance is library-internal.
extern template class PVVariableOut<timestamp_t>;

}  // namespace orv

#endif
