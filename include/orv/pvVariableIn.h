// orv::PVVariableIn<T>: the public handle of a stored-value input PV.
//
// Drivers keep readbacks and acquired data in it: setValue stores a value
// (and writes it into the subscribed output PVs) for later reads, push
// (inherited) publishes it. To have the control system and later reads see the
// same value, store and then push:
//
//   orv::PVVariableIn<double> temperature("Temperature");
//   channel.addPV(temperature);
//   ...                                        // tree initialized
//   temperature.setValue(now, 21.5);
//   temperature.push(now, 21.5, orv::statusOk);
//
// Instances exist for the eighteen value types; the one for timestamp_t is
// internal to the library.
//
// Thread safety: setValue, read and push may run concurrently on any threads.
#ifndef ORV_PVVARIABLEIN_H
#define ORV_PVVARIABLEIN_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseIn.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class PVVariableIn : public PVBaseIn {
public:
    // A handle without a PV, to be assigned one later.
    PVVariableIn();
    // A new stored-value input PV of kind genericInput.
    explicit PVVariableIn(const std::string& name);

    // Stores the value, stamped with the PV's timestamp source, and writes it
    // into the subscribed output PVs; publishes nothing.
    void setValue(const T& value);
    // The same with the given timestamp. Errors of the receivers reach the
    // caller; the pair is stored by then.
    void setValue(const timespec& timestamp, const T& value);
};

extern template class ORV_API PVVariableIn<std::int32_t>;
extern template class ORV_API PVVariableIn<std::int64_t>;
extern template class ORV_API PVVariableIn<float>;
extern template class ORV_API PVVariableIn<double>;
extern template class ORV_API PVVariableIn<std::vector<bool>>;
extern template class ORV_API PVVariableIn<std::vector<std::uint8_t>>;
extern template class ORV_API PVVariableIn<std::vector<std::uint16_t>>;
extern template class ORV_API PVVariableIn<std::vector<std::uint32_t>>;
extern template class ORV_API PVVariableIn<std::vector<std::int8_t>>;
extern template class ORV_API PVVariableIn<std::vector<std::int16_t>>;
extern template class ORV_API PVVariableIn<std::vector<std::int32_t>>;
extern template class ORV_API PVVariableIn<std::vector<std::int64_t>>;
extern template class ORV_API PVVariableIn<std::vector<float>>;
extern template class ORV_API PVVariableIn<std::vector<double>>;
extern template class ORV_API PVVariableIn<std::string>;
extern template class ORV_API PVVariableIn<timespec>;
extern template class ORV_API PVVariableIn<std::vector<timespec>>;
// The timestamp_t instance is library-internal.
extern template class PVVariableIn<timestamp_t>;

}  // namespace orv

#endif
