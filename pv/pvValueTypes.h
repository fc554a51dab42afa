// The eighteen PV value types, in their fixed order, as an X-macro list for
// the explicit template instantiations of the PV classes:
//
//   #define ORV_INSTANTIATE(T) template class PVVariableOutImpl<T>;
//   ORV_PV_VALUE_TYPES(ORV_INSTANTIATE)
//
// The last type, timestamp_t, has library-internal instances only; the public
// headers declare which instances are exported.
#ifndef ORV_PV_PVVALUETYPES_H
#define ORV_PV_PVVALUETYPES_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/types.h"

#define ORV_PV_VALUE_TYPES(X)        \
    X(std::int32_t)                  \
    X(std::int64_t)                  \
    X(float)                         \
    X(double)                        \
    X(std::vector<bool>)             \
    X(std::vector<std::uint8_t>)     \
    X(std::vector<std::uint16_t>)    \
    X(std::vector<std::uint32_t>)    \
    X(std::vector<std::int8_t>)      \
    X(std::vector<std::int16_t>)     \
    X(std::vector<std::int32_t>)     \
    X(std::vector<std::int64_t>)     \
    X(std::vector<float>)            \
    X(std::vector<double>)           \
    X(std::string)                   \
    X(timespec)                      \
    X(std::vector<timespec>)         \
    X(orv::timestamp_t)

#endif
