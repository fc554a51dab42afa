// orv::NodeTypeImpl: what every ready-made node type's implementation has.
//
// A node type derives from it, describes its PVs as a table, one add* call per
// row in creation order, and adds its state machine last:
//
//   class GeneratorImpl : public NodeTypeImpl {
//       GeneratorImpl(const std::string& name, const GeneratorArgs_t& args)
//           : NodeTypeImpl(name, sourceNode, args.start) {
//           m_amplitude = addDelegateOutput<double>({"Amplitude", "Amplitude", passive},
//                                                   args.writeAmplitude, args.readAmplitude);
//           m_amplitudeRBV = addStoredInput<double>({"Amplitude_RBV", "Amplitude ReadBack", interrupt});
//           addStateMachine(args);
//       }
//       double getAmplitude() const { return valueOf(*m_amplitudeRBV); }
//       void setAmplitude(const timespec& t, const double& v) { storeAndPush(*m_amplitudeRBV, t, v); }
//   };
//
// The state machine is always synchronous and its start callback is the
// node's start step, onStart: it records the start timestamp, runs the node
// type's beforeDriverStart hook (decimation, for the node types that have
// it), then calls the driver's start callback.
//
// Thread safety: the start timestamp and its delegate are guarded by the
// node, so getStartTimestamp and setStartTimestampDelegate may run while a
// start runs on another thread; the delegate itself is called outside that
// guard. Everything else relies on the locks of the PVs and the machine.
#ifndef ORV_DEFINITIONS_NODETYPEIMPL_H
#define ORV_DEFINITIONS_NODETYPEIMPL_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/nodeImpl.h"
#include "core/runningCall.h"
#include "orv/pvVariableInImpl.h"
#include "orv/stateMachine.h"
#include "orv/types.h"
#include "pv/pvDelegateInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "statemachine/stateMachineImpl.h"

namespace orv {

// One row of a node type's PV table: how the PV presents itself to the
// binding. Rows are written as aggregates, {"Gain", "Gain of the Channel",
// passive}; a scan type is set with period 0.
struct PVRow {
    const char* name;
    const char* description;
    // std::nullopt leaves the PV's default scan type and period (passive, 1 s).
    std::optional<scanType_t> scanType;
    // Labels of an enumerated PV; none when null.
    const std::list<std::string>* enumeration = nullptr;
    // None keeps the PV's default count.
    std::optional<std::uint64_t> maxElements = std::nullopt;
    // None when null.
    const char* units = nullptr;
};

class NodeTypeImpl : public NodeImpl {
public:
    typedef StateMachineArgs_t::transition_t transition_t;

    // Takes effect at the next start.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // Zero seconds and nanoseconds before the first start.
    timespec getStartTimestamp() const;

    // The start step; the state machine's start callback.
    void onStart();

    state_t getState() const;
    // Refusals of the machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

protected:
    // The driver's start callback is kept for the start step.
    NodeTypeImpl(const std::string& name, nodeType_t type, transition_t startCallback);
    ~NodeTypeImpl() override;

    // Runs in the start step after the timestamp is taken and before the
    // driver's start; a throw ends the step there, the timestamp stays taken.
    virtual void beforeDriverStart() {}

    // Adds the node's synchronous state machine, started through onStart, as
    // the next child; the record's start and asynchronous fields are ignored.
    void addStateMachine(const StateMachineArgs_t& args);

    template <typename V>
    std::shared_ptr<PVVariableInImpl<V>> addStoredInput(const PVRow& row) {
        return adopt(row, std::make_shared<PVVariableInImpl<V>>(row.name, genericInput));
    }
    template <typename V>
    std::shared_ptr<PVVariableOutImpl<V>> addStoredOutput(const PVRow& row) {
        return adopt(row, std::make_shared<PVVariableOutImpl<V>>(row.name, genericOutput));
    }
    // Written through the PV's typed write, stamped as the caller chooses
    // (the node's getTimestamp(), one shared construction time, or zero).
    template <typename V>
    std::shared_ptr<PVVariableOutImpl<V>> addStoredOutput(const PVRow& row, const timespec& stamp, const V& initial) {
        std::shared_ptr<PVVariableOutImpl<V>> pv = addStoredOutput<V>(row);
        pv->write(stamp, initial);
        return pv;
    }
    template <typename V>
    std::shared_ptr<PVDelegateInImpl<V>> addDelegateInput(const PVRow& row,
                                                          typename PVDelegateInImpl<V>::reader_t reader) {
        return adopt(row, std::make_shared<PVDelegateInImpl<V>>(row.name, std::move(reader), genericInput));
    }
    // Takes the reader, and is then processed at initialization, exactly when
    // the reader holds a callable; otherwise reads leave the caller's value.
    template <typename V>
    std::shared_ptr<PVDelegateOutImpl<V>> addDelegateOutput(
        const PVRow& row, const typename PVDelegateOutImpl<V>::writer_t& writer,
        const typename PVDelegateOutImpl<V>::initialValueReader_t& reader) {
        return adopt(row, reader ? std::make_shared<PVDelegateOutImpl<V>>(row.name, writer, reader, genericOutput)
                                 : std::make_shared<PVDelegateOutImpl<V>>(row.name, writer, genericOutput));
    }

    // Guarded by the machine itself; set by addStateMachine.
    std::shared_ptr<StateMachineImpl> m_stateMachine;

    // One line at the severity, when the node's log level enables it: to the
    // node's log stream, or to standard error while the node has no streams
    // (its tree is not initialized yet).
    void logLine(logLevel_t severity, const std::string& line);

private:
    template <typename PV>
    std::shared_ptr<PV> adopt(const PVRow& row, std::shared_ptr<PV> pv) {
        describe(row, *pv);
        addChild(pv);
        return pv;
    }
    static void describe(const PVRow& row, PVBaseImpl& pv);

    const transition_t m_startCallback;
    // Guards the start timestamp and its delegate.
    mutable std::mutex m_startMutex;
    std::function<timespec()> m_startTimestampDelegate;  // guarded by m_startMutex
    timespec m_startTimestamp;                           // guarded by m_startMutex
};

// The value of a PV without its timestamp; a value the PV leaves unset reads
// as a value-initialized one.
template <template <typename> class PV, typename V>
V valueOf(const PV<V>& pv) {
    timespec timestamp{0, 0};
    V value{};
    pv.read(&timestamp, &value);
    return value;
}

// A readback setter: stored first, so that later reads see it, then published
// with status 0. On the thread's call chain for both steps: a device
// destroyed from inside the first hand-out is released only after the second.
template <typename V>
void storeAndPush(PVVariableInImpl<V>& pv, const timespec& timestamp, const V& value) {
    RunningCall setter(pv, RunningCall::onChainOnly);
    pv.setValue(timestamp, value);
    pv.push(timestamp, value, statusOk);
}

// The start step's decimation: the factor a client wrote to a "Decimation"
// setting, taken modulo 2^32 (0 stays 0, -1 becomes the largest factor).
void applyDecimation(const PVVariableOutImpl<std::int32_t>& decimation, PVBaseInImpl& data);

}  // namespace orv

#endif
