// Small helpers for the tests of tree objects: building nodes and ports, a
// fixture with a recording binding, and the text of an expected error.
#ifndef ORV_TESTS_CORE_TREEHELPERS_H
#define ORV_TESTS_CORE_TREEHELPERS_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "support/recordingBinding.h"

namespace orvtest {

inline std::shared_ptr<orv::NodeImpl> makeNode(const std::string& name, orv::nodeType_t type = orv::genericNode) {
    return std::make_shared<orv::NodeImpl>(name, type);
}

inline std::shared_ptr<orv::PortImpl> makePort(const std::string& name) {
    return std::make_shared<orv::PortImpl>(name, orv::genericNode);
}

// The message of the std::logic_error the operation throws, or "no error".
inline std::string logicErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no error";
}

class BindingTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingBinding> binding = std::make_shared<RecordingBinding>();
};

}  // namespace orvtest

#endif
