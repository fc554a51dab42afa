// A tree for the PV benchmarks: a root port on a recording binding whose
// interface drops every published value, so a push costs only the library's
// own work.
#ifndef ORV_BENCH_PVBENCHSUPPORT_H
#define ORV_BENCH_PVBENCHSUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/portImpl.h"
#include "support/recordingBinding.h"

namespace orvbench {

class SilentInterface : public orvtest::RecordingInterface {
public:
    using orvtest::RecordingInterface::RecordingInterface;
    using orvtest::RecordingInterface::publishValue;
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::int32_t&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<double>&,
                      const orv::statusPV_t&) override {}
};

class SilentBinding : public orvtest::RecordingBinding {
public:
    orv::InterfaceBaseImpl* createPortInterface(const std::string& portFullName) override {
        return new SilentInterface(m_recorder, portFullName, false);
    }
};

// A root port (by default "Bench") with the given PVs as its children,
// initialized on a silent binding for the lifetime of the object.
class BenchTree {
public:
    explicit BenchTree(const std::vector<std::shared_ptr<orv::BaseImpl>>& pvs, const std::string& rootName = "Bench")
        : m_binding(std::make_shared<SilentBinding>()),
          m_root(std::make_shared<orv::PortImpl>(rootName, orv::genericNode)) {
        for (const auto& pv : pvs) m_root->addChild(pv);
        m_root->initializeRootNode(nullptr, *m_binding);
    }
    ~BenchTree() { m_root->deinitializeRootNode(); }

private:
    std::shared_ptr<SilentBinding> m_binding;
    std::shared_ptr<orv::PortImpl> m_root;
};

}  // namespace orvbench

#endif
