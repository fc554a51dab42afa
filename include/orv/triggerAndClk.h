// orv::TriggerAndClk<T>: a ready-made node for the trigger, clock and PLL
// configuration of a device, with its clock and terminal routing node as a
// child.
//
// The node carries 15 settings, each with a readback ("HWBlock" and
// "HWBlock_RBV", "DAQStartTimeDelay", "TrigPeriod", "Level", "Edge", "Change",
// "Mode", "ClkDivider", "PreTrigSamples", "PostTrigSamples", "SyncMode",
// "PLLRefFreq", "PLLRefDiv", "PLLRefMult", "PLLRefDivALL"), five commands
// ("SetSW", "LoadTrigConf", "ResetTrigConf", "PLLSyncSET",
// "EnableDisablePLL"), the outcomes of the two loads ("TrigLoadStatus",
// "TrigLoadCode", "PLLLoadStatus", "PLLLoadCode"), the readback
// "EnableDisablePLL_RBV" and a synchronous state machine. A client's write to
// a setting is only stored; the driver reads the settings through the getters
// when a command's write delegate runs, and reports readbacks and outcomes
// through the setters, which store and publish. The getters return the stored
// setting, never its readback.
//
//   orv::Routing<std::string> routing("Routing", routingArgs);  // built first
//   orv::TriggerAndClkArgs_t args(switchOn, switchOff, start, stop, recover, allow,
//                                 writeSetSW, writeLoadTrigConf, writeResetTrigConf,
//                                 writePLLSyncSET, writeEnableDisablePLL, routing, orv::ON);
//   args.initialClkDivider = 4;
//   orv::TriggerAndClk<std::vector<timespec>> trigger("Trigger", args);
//   root.addChild(trigger);
//   ...
//   trigger.setTrigLoadStatus(now, "loaded");   // from writeLoadTrigConf or later
//   routing.setClkSetCode(now, 0);              // the driver's routing handle names the child
//
// The routing node becomes the node's last child and keeps its own name, so
// it must not be named like one of the node's PVs or "StateMachine". The
// driver's routing handle, the node and its copies all share that one routing
// node. The only instance is T = std::vector<timespec>; T plays no part. At
// every start the node records the start timestamp, then calls the driver's
// start callback.
//
// Thread safety: each setter is called for one node from one driver thread at
// a time; getters, getStartTimestamp, setStartTimestampDelegate, getState and
// setState may be called from any thread. Copies of a handle share the node;
// one handle object is not assigned while another thread uses it. Every
// operation on a handle without a node throws std::logic_error "The ORV object
// has not been allocated".
#ifndef ORV_TRIGGERANDCLK_H
#define ORV_TRIGGERANDCLK_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/routing.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class TriggerAndClkImpl;

// Everything a trigger-and-clock node is built from. The node copies the
// callbacks it keeps. The state-machine part comes first; its asynchronous
// flag is ignored (the node's machine is always synchronous).
//
// `routing` refers to the driver's own routing handle and copies nothing: that
// handle must outlive the construction of the node from this record (a record
// that outlives it must not be used again). The handle must hold a routing
// node; the node refuses an empty one with std::logic_error before it builds
// anything.
struct TriggerAndClkArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const int&)> write_t;
    typedef std::function<void(timespec*, int*)> read_t;

    // Read delegates are left empty and the fifteen settings start at 0; set
    // those fields afterwards to change them.
    TriggerAndClkArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                        transition_t recover, allowChange_t allowStateChange, write_t writeSetSW,
                        write_t writeLoadTrigConf, write_t writeResetTrigConf, write_t writePLLSyncSET,
                        write_t writeEnableDisablePLL, const Routing<std::string>& routing, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeSetSW(std::move(writeSetSW)),
          writeLoadTrigConf(std::move(writeLoadTrigConf)),
          writeResetTrigConf(std::move(writeResetTrigConf)),
          writePLLSyncSET(std::move(writePLLSyncSET)),
          writeEnableDisablePLL(std::move(writeEnableDisablePLL)),
          routing(routing) {}

    // All inline, so that driver code builds, copies and releases records; a
    // copy refers to the same routing handle. The reference cannot be
    // reseated, so records are not assigned.
    TriggerAndClkArgs_t(const TriggerAndClkArgs_t&) = default;
    TriggerAndClkArgs_t(TriggerAndClkArgs_t&&) = default;
    TriggerAndClkArgs_t& operator=(const TriggerAndClkArgs_t&) = delete;
    TriggerAndClkArgs_t& operator=(TriggerAndClkArgs_t&&) = delete;
    ~TriggerAndClkArgs_t() = default;

    // A write delegate gets what a client wrote to the command; a read
    // delegate, when set, supplies the command's initial value.
    write_t writeSetSW;
    read_t readSetSW;
    write_t writeLoadTrigConf;
    read_t readLoadTrigConf;
    write_t writeResetTrigConf;
    read_t readResetTrigConf;
    write_t writePLLSyncSET;
    read_t readPLLSyncSET;
    write_t writeEnableDisablePLL;
    read_t readEnableDisablePLL;

    const Routing<std::string>& routing;

    std::int32_t initialHWBlock = 0;
    std::int32_t initialDAQStartTimeDelay = 0;
    std::int32_t initialTrigPeriod = 0;
    std::int32_t initialLevel = 0;
    std::int32_t initialEdge = 0;
    std::int32_t initialChange = 0;
    std::int32_t initialMode = 0;
    std::int32_t initialClkDivider = 0;
    std::int32_t initialPreTrigSamples = 0;
    std::int32_t initialPostTrigSamples = 0;
    std::int32_t initialSyncMode = 0;
    std::int32_t initialPLLRefFreq = 0;
    std::int32_t initialPLLRefDiv = 0;
    std::int32_t initialPLLRefMult = 0;
    std::int32_t initialPLLRefDivALL = 0;
};

template <typename T>
class ORV_API TriggerAndClk : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef TriggerAndClkArgs_t::write_t write_t;

    // A handle without a node; it can be assigned one.
    TriggerAndClk();
    TriggerAndClk(const TriggerAndClk& other);
    TriggerAndClk& operator=(const TriggerAndClk& other);

    // A node without read delegates, every setting 0, with `routing` as its
    // last child. Throws std::logic_error, and builds nothing, when `routing`
    // holds no node; throws std::logic_error "A node with the name ... has
    // already been registered into ..." when its name is taken.
    TriggerAndClk(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                  transition_t stop, transition_t recover, allowChange_t allowStateChange, write_t writeSetSW,
                  write_t writeLoadTrigConf, write_t writeResetTrigConf, write_t writePLLSyncSET,
                  write_t writeEnableDisablePLL, Routing<std::string> routing, autoEnable_t autoEnable);
    // A node from a record, with its read delegates and initial values; the
    // routing node is the one args.routing refers to. Throws as above.
    TriggerAndClk(const std::string& name, const TriggerAndClkArgs_t& args);
    // The implicit destructor releases the routing handle, then this handle's
    // share of the node; it is not part of the library's exports.

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;

    state_t getState();
    // Refusals of the state machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

    // The settings as last written by a client (or their initial values).
    std::int32_t getHWBlock();
    std::int32_t getDAQStartTimeDelay();
    // The setting "TrigPeriod".
    std::int32_t getTriggPeriod();
    std::int32_t getLevel();
    std::int32_t getEdge();
    std::int32_t getChange();
    std::int32_t getMode();
    std::int32_t getClkDivider();
    std::int32_t getPreTrigSamples();
    std::int32_t getPostTrigSamples();
    std::int32_t getSyncMode();
    std::int32_t getPLLRefFreq();
    std::int32_t getPLLRefDiv();
    std::int32_t getPLLRefMult();
    std::int32_t getPLLRefDivALL();

    // Each setter stores the readback or outcome in its PV and publishes it.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setTrigLoadStatus(const timespec& timestamp, const std::string& value);
    void setTrigLoadCode(const timespec& timestamp, const int& value);
    void setHWBlockRBV(const timespec& timestamp, const int& value);
    void setDAQStartTimeDelayRBV(const timespec& timestamp, const int& value);
    // The readback "TrigPeriod_RBV".
    void setTriggPeriodRBV(const timespec& timestamp, const int& value);
    void setLevelRBV(const timespec& timestamp, const int& value);
    void setEdgeRBV(const timespec& timestamp, const int& value);
    void setChangeRBV(const timespec& timestamp, const int& value);
    void setModeRBV(const timespec& timestamp, const int& value);
    void setClkDividerRBV(const timespec& timestamp, const int& value);
    void setPreTrigSamplesRBV(const timespec& timestamp, const int& value);
    void setPostTrigSamplesRBV(const timespec& timestamp, const int& value);
    void setSyncModeRBV(const timespec& timestamp, const int& value);
    void setPLLRefFreqRBV(const timespec& timestamp, const int& value);
    void setPLLRefDivRBV(const timespec& timestamp, const int& value);
    void setPLLRefMultRBV(const timespec& timestamp, const int& value);
    void setPLLRefDivALLRBV(const timespec& timestamp, const int& value);
    void setPLLLoadStatus(const timespec& timestamp, const std::string& value);
    void setPLLLoadCode(const timespec& timestamp, const int& value);
    void setEnableDisablePLLRBV(const timespec& timestamp, const int& value);

private:
    ORV_LOCAL TriggerAndClkImpl<T>& trigger() const;
    // The routing handle, once it is known to hold a node.
    ORV_LOCAL static const Routing<std::string>& allocated(const Routing<std::string>& routing,
                                                           const std::string& name);

    // Shares the routing node given at construction; empty in a handle
    // without a node.
    Routing<std::string> m_routing;
};

// Marked here too: timespec, a C type, would otherwise hide the instance.
extern template class ORV_API TriggerAndClk<std::vector<timespec>>;

}  // namespace orv

#endif
