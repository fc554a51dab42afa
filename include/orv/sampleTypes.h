// The value-type lists of the ready-made node types, as X-macro lists: one
// place that the explicit instantiations, the export declarations and the
// typed tests all expand.
//
//   #define ORV_DECLARE(T) extern template class ORV_API MyNode<T>;
//   ORV_SAMPLE_TYPES(ORV_DECLARE)
//   #undef ORV_DECLARE
//
// ORV_SAMPLE_TYPES: the eleven sample types of the acquisition, waveform and
// scheduling node types (a scalar type carries one sample per push, a vector
// type one block). ORV_VECTOR_SAMPLE_TYPES: the seven vector types of the
// multiplexer. ORV_DIGITAL_IO_TYPES: the five value types of digital I/O.
#ifndef ORV_SAMPLETYPES_H
#define ORV_SAMPLETYPES_H

#include <cstdint>
#include <vector>

#define ORV_SAMPLE_TYPES(X)      \
    X(std::int32_t)              \
    X(std::int64_t)              \
    X(float)                     \
    X(double)                    \
    ORV_VECTOR_SAMPLE_TYPES(X)

#define ORV_VECTOR_SAMPLE_TYPES(X)   \
    X(std::vector<std::int8_t>)      \
    X(std::vector<std::uint8_t>)     \
    X(std::vector<std::int16_t>)     \
    X(std::vector<std::int32_t>)     \
    X(std::vector<std::int64_t>)     \
    X(std::vector<float>)            \
    X(std::vector<double>)

#define ORV_DIGITAL_IO_TYPES(X)      \
    X(std::vector<bool>)             \
    X(std::vector<std::int8_t>)      \
    X(std::vector<std::int16_t>)     \
    X(std::vector<std::int32_t>)     \
    X(std::vector<std::int64_t>)

#endif
