// A port "Dev" on a recording binding, built with the exported handles as a
// driver builds its tree, and released at the end. PublicDevice serves a test
// on its own; PublicTree is the same as a fixture:
//
//   class HandleTest : public nodetest::PublicTree<RecordingDriver> {};
//   TEST_F(HandleTest, ...) {
//       root.addChild(orv::DataAcquisition<double>("A", 16, driver.args()));
//       initialize();
//       published("Dev-A-Decimation")->write(timespec{1, 0}, std::int32_t{2});
//   }
//
// Driver is the driver's stand-in the nodes' callbacks come from; it is made
// before the tree and released after it. Only the exported interface is used.
#ifndef ORV_TESTS_DEFINITIONS_PUBLICTREE_H
#define ORV_TESTS_DEFINITIONS_PUBLICTREE_H

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driverLog.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvBaseImpl.h"
#include "support/recordingBinding.h"

namespace nodetest {

template <typename Driver = NoDriver>
class PublicDevice {
public:
    PublicDevice() = default;
    PublicDevice(const PublicDevice&) = delete;
    PublicDevice& operator=(const PublicDevice&) = delete;
    ~PublicDevice() { factory.destroyDevice(""); }

    void initialize() { root.initialize(nullptr, factory); }

    // A PV as the binding published it, by its full name; throws
    // std::out_of_range when the binding has no such PV.
    std::shared_ptr<orv::PVBaseImpl> published(const std::string& fullName) const {
        for (const auto& pv : binding->interfaceFor("Dev")->publishedPVObjects())
            if (orvtest::pvName(pv.get()) == fullName) return pv;
        throw std::out_of_range("not published: " + fullName);
    }
    // The full names of the published PVs that begin with the prefix, in
    // publication order.
    std::vector<std::string> publishedBelow(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& name : binding->interfaceFor("Dev")->publishedPVs())
            if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
        return found;
    }

    // Declared first: the nodes hold callbacks into it.
    Driver driver;
    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
    orv::Port root{"Dev", orv::genericNode};
};

template <typename Driver = NoDriver, typename Base = ::testing::Test>
class PublicTree : public Base, public PublicDevice<Driver> {};

}  // namespace nodetest

#endif
