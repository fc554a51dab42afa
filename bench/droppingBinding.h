// A control-system binding for benchmarks that publishes nothing and drops
// every value, so that what a benchmark measures is the library's own path.
#ifndef ORV_BENCH_DROPPINGBINDING_H
#define ORV_BENCH_DROPPINGBINDING_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orv/factoryBaseImpl.h"
#include "orv/interfaceBaseImpl.h"
#include "orv/logStreamGetterImpl.h"
#include "core/portImpl.h"
#include "core/nodeImpl.h"
#include "orv/node.h"
#include "orv/pvVariableInImpl.h"

namespace orvbench {

class DroppingInterface : public orv::InterfaceBaseImpl {
public:
    void publishPV(std::shared_ptr<orv::PVBaseImpl>) override {}
    void withdrawPV(std::shared_ptr<orv::PVBaseImpl>) override {}
    void completePublishing() override {}
    void attachReporter(std::function<void(FILE*, int)>) override {}

#define BENCH_DROP_VALUE(TYPE)                                                                            \
    void publishValue(orv::PVBaseImpl*, const timespec&, const TYPE& value, const orv::statusPV_t&) override { \
        benchmark::DoNotOptimize(&value);                                                                 \
    }
    BENCH_DROP_VALUE(std::int32_t)
    BENCH_DROP_VALUE(std::int64_t)
    BENCH_DROP_VALUE(float)
    BENCH_DROP_VALUE(double)
    BENCH_DROP_VALUE(std::vector<bool>)
    BENCH_DROP_VALUE(std::vector<std::uint8_t>)
    BENCH_DROP_VALUE(std::vector<std::uint16_t>)
    BENCH_DROP_VALUE(std::vector<std::uint32_t>)
    BENCH_DROP_VALUE(std::vector<std::int8_t>)
    BENCH_DROP_VALUE(std::vector<std::int16_t>)
    BENCH_DROP_VALUE(std::vector<std::int32_t>)
    BENCH_DROP_VALUE(std::vector<std::int64_t>)
    BENCH_DROP_VALUE(std::vector<float>)
    BENCH_DROP_VALUE(std::vector<double>)
    BENCH_DROP_VALUE(std::string)
    BENCH_DROP_VALUE(timespec)
    BENCH_DROP_VALUE(std::vector<timespec>)
    BENCH_DROP_VALUE(orv::timestamp_t)
#undef BENCH_DROP_VALUE
};

class StringStreams : public orv::LogStreamGetterImpl {
public:
    std::ostream* makeLogStream(orv::logLevel_t) override { return new std::ostringstream; }
};

class DroppingBinding : public orv::FactoryBaseImpl {
public:
    const std::string& separatorForLevel(std::uint32_t) const override { return m_separator; }
    std::string controlSystemName() override { return "bench"; }
    orv::InterfaceBaseImpl* createPortInterface(const std::string&) override { return new DroppingInterface; }
    void runControlSystem(int, char**) override {}
    orv::LogStreamGetterImpl* logStreamSource() override { return &m_streams; }
    void publishCommand(orv::BaseImpl&, const std::string&, const std::string&, std::uint64_t,
                        commandHandler_t) override {}
    void withdrawCommands(orv::BaseImpl&) override {}

private:
    std::string m_separator = "-";
    StringStreams m_streams;
};

// A bare stored input PV at the depth of a node type's data PV (a push looks
// its port up through the tree), initialized on a dropping binding: the
// baseline of a node type's push.
template <typename T>
class BareInputPV {
public:
    BareInputPV(const char* nodeName, const char* pvName)
        : m_data(std::make_shared<orv::PVVariableInImpl<T>>(pvName, orv::genericInput)) {
        auto node = std::make_shared<orv::NodeImpl>(nodeName, orv::sourceNode);
        node->addChild(m_data);
        m_root->addChild(node);
        m_root->initializeRootNode(nullptr, *m_binding);
    }
    ~BareInputPV() { m_binding->destroyDevice(""); }
    void push(const timespec& timestamp, const T& value) { m_data->push(timestamp, value, orv::statusOk); }

private:
    std::shared_ptr<DroppingBinding> m_binding = std::make_shared<DroppingBinding>();
    std::shared_ptr<orv::PortImpl> m_root = std::make_shared<orv::PortImpl>("Bare", orv::genericNode);
    std::shared_ptr<orv::PVVariableInImpl<T>> m_data;
};

// A node type's handle as a driver holds it, below a port "Node" initialized
// on a dropping binding: what a benchmark measures against a BareInputPV.
//
//   orvbench::DroppingTree<orv::DigitalIO<block_t>> node{"N", 64, ...};   // the handle's arguments
//   node.handle().push(timestamp, block);
template <typename Handle>
class DroppingTree {
public:
    template <typename... Arguments>
    explicit DroppingTree(Arguments&&... arguments) : m_handle(std::forward<Arguments>(arguments)...) {
        orv::Node(m_root).addChild(m_handle);
        m_root->initializeRootNode(nullptr, *m_binding);
    }
    ~DroppingTree() { m_binding->destroyDevice(""); }
    DroppingTree(const DroppingTree&) = delete;
    DroppingTree& operator=(const DroppingTree&) = delete;

    Handle& handle() { return m_handle; }

private:
    std::shared_ptr<DroppingBinding> m_binding = std::make_shared<DroppingBinding>();
    std::shared_ptr<orv::PortImpl> m_root = std::make_shared<orv::PortImpl>("Node", orv::genericNode);
    Handle m_handle;
};

}  // namespace orvbench

#endif
