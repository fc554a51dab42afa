// What a binding's main loop prints to standard output when a factory handle
// runs it with one argument; the test bindings print which object they are.
#ifndef ORV_TESTS_PLUGINS_RUNOUTPUT_H
#define ORV_TESTS_PLUGINS_RUNOUTPUT_H

#include <gtest/gtest.h>

#include <string>

#include "orv/factory.h"

namespace orvtest {

inline std::string runOutput(orv::Factory& factory) {
    char name[] = "test";
    char* argv[] = {name, nullptr};
    ::testing::internal::CaptureStdout();
    factory.run(1, argv);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace orvtest

#endif
