// The node types' value-type lists of orv/sampleTypes.h as GoogleTest type
// lists, so that a typed test runs over exactly the types the library
// instantiates:
//
//   TYPED_TEST_SUITE(MyNodeTest, orvtest::SampleTypes);
#ifndef ORV_TESTS_DEFINITIONS_SAMPLETYPELISTS_H
#define ORV_TESTS_DEFINITIONS_SAMPLETYPELISTS_H

#include <gtest/gtest.h>

#include "orv/sampleTypes.h"

namespace orvtest {

// The X-macro lists expand to ", T" per type; a leading void takes the first
// comma and is dropped here.
template <typename Dropped, typename... Listed>
struct TypeListAfterFirst {
    typedef ::testing::Types<Listed...> type;
};

#define ORVTEST_LIST_ENTRY(T) , T
typedef TypeListAfterFirst<void ORV_SAMPLE_TYPES(ORVTEST_LIST_ENTRY)>::type SampleTypes;
typedef TypeListAfterFirst<void ORV_VECTOR_SAMPLE_TYPES(ORVTEST_LIST_ENTRY)>::type VectorSampleTypes;
typedef TypeListAfterFirst<void ORV_DIGITAL_IO_TYPES(ORVTEST_LIST_ENTRY)>::type DigitalIOTypes;
#undef ORVTEST_LIST_ENTRY

}  // namespace orvtest

#endif
