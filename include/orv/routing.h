// orv::Routing<T>: a ready-made node for clock and terminal routing.
//
// Clients connect a clock source to a clock destination ("ClkSrc", "ClkDst")
// and a terminal source to a terminal destination with a sync and an invert
// mode ("TermSrc", "TermDst", "TermSyncSet", "TermInvertSet"). These settings
// are only stored; the driver reads them through the getters when a client
// writes one of the commands, whose value reaches the driver's write delegate:
//   "ClkSet"       apply the clock routing; the driver answers with
//                  setClkSetStatus (text) and setClkSetCode (code)
//   "ClkDstRead"   query a clock destination; answered with setClkSrcRead
//   "TermSet"      apply the terminal routing; answered with
//                  setTermSetStatus and setTermSetCode
//   "TermDstRead"  query a terminal destination; answered with
//                  setTermSrcRead, setTermSyncRead and setTermInvertRead
// The node gives the values no meaning and never links an answer to its
// request. It has a synchronous state machine; at every start it records the
// start timestamp and then calls the driver's start callback.
//
//   orv::RoutingArgs_t args(switchOn, switchOff, start, stop, recover, allow,
//                           writeClkSet, writeClkDstRead, writeTermSet, writeTermDstRead, orv::ON);
//   args.initialClkDst = 7;
//   orv::Routing<std::string> routing("Routing", args);
//   root.addChild(routing);         // or hand it to an orv::TriggerAndClk
//   ...
//   routing.setClkSetStatus(now, "routed");   // from the write delegate or later
//
// The only instance is T = std::string; T plays no part.
//
// Thread safety: each setter is called for one node from one driver thread at
// a time; getters, getStartTimestamp, setStartTimestampDelegate, getState and
// setState may be called from any thread. Copies of a handle share the node;
// one handle object is not assigned while another thread uses it. Every
// operation on a handle without a node throws std::logic_error "The ORV object
// has not been allocated".
#ifndef ORV_ROUTING_H
#define ORV_ROUTING_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orv/export.h"
#include "orv/node.h"
#include "orv/stateMachine.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class RoutingImpl;
template <typename T>
class ORV_API TriggerAndClk;

// Everything a routing node is built from. The node copies what it keeps, so
// a record may be destroyed or reused once the node is constructed. The
// state-machine part comes first; its asynchronous flag is ignored (the node's
// machine is always synchronous).
struct RoutingArgs_t : public StateMachineArgs_t {
    typedef std::function<void(const timespec&, const std::int32_t&)> write_t;
    typedef std::function<void(timespec*, std::int32_t*)> read_t;

    // Read delegates are left empty and the six settings start at 0; set
    // those fields afterwards to change them.
    RoutingArgs_t(transition_t switchOn, transition_t switchOff, transition_t start, transition_t stop,
                  transition_t recover, allowChange_t allowStateChange, write_t writeClkSet, write_t writeClkDstRead,
                  write_t writeTermSet, write_t writeTermDstRead, autoEnable_t autoEnable)
        : StateMachineArgs_t(true, switchOn, switchOff, start, stop, recover, allowStateChange, autoEnable),
          writeClkSet(std::move(writeClkSet)),
          writeClkDstRead(std::move(writeClkDstRead)),
          writeTermSet(std::move(writeTermSet)),
          writeTermDstRead(std::move(writeTermDstRead)),
          initialClkSrc(0),
          initialClkDst(0),
          initialTermSrc(0),
          initialTermDst(0),
          initialTermSyncSet(0),
          initialTermInvertSet(0) {}

    // All inline, so that driver code builds, copies and releases records.
    RoutingArgs_t(const RoutingArgs_t&) = default;
    RoutingArgs_t(RoutingArgs_t&&) = default;
    RoutingArgs_t& operator=(const RoutingArgs_t&) = default;
    RoutingArgs_t& operator=(RoutingArgs_t&&) = default;
    ~RoutingArgs_t() = default;

    // A write delegate gets what a client wrote to the command; a read
    // delegate, when set, supplies the command's initial value.
    write_t writeClkSet;
    read_t readClkSet;
    write_t writeClkDstRead;
    read_t readClkDstRead;
    write_t writeTermSet;
    read_t readTermSet;
    write_t writeTermDstRead;
    read_t readTermDstRead;

    std::int32_t initialClkSrc;
    std::int32_t initialClkDst;
    std::int32_t initialTermSrc;
    std::int32_t initialTermDst;
    std::int32_t initialTermSyncSet;
    std::int32_t initialTermInvertSet;
};

template <typename T>
class ORV_API Routing : public Node {
public:
    typedef StateMachineArgs_t::transition_t transition_t;
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef RoutingArgs_t::write_t write_t;

    // A handle without a node; it can be assigned one.
    Routing();
    Routing(const Routing& other);
    Routing& operator=(const Routing& other);

    // A node without read delegates, every setting 0.
    Routing(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
            transition_t stop, transition_t recover, allowChange_t allowStateChange, write_t writeClkSet,
            write_t writeClkDstRead, write_t writeTermSet, write_t writeTermDstRead, autoEnable_t autoEnable);
    // A node from a record, with its read delegates and initial values.
    Routing(const std::string& name, const RoutingArgs_t& args);
    // The implicit destructor releases this handle's share of the node; like
    // every node handle's, it is not part of the library's exports.

    state_t getState();
    // Refusals of the state machine reach the caller as orv::StateMachineError.
    void setState(const state_t& state);

    // Where the start timestamp comes from; by default the node's timestamp.
    void setStartTimestampDelegate(std::function<timespec()> delegate);
    // The timestamp taken at the last start; zero before the first.
    timespec getStartTimestamp() const;

    // The settings as last written by a client (or their initial values).
    std::int64_t getClkSrc();
    std::int64_t getClkDst();
    std::int64_t getTermSrc();
    std::int64_t getTermDst();
    std::int64_t getTermSyncSet();
    std::int64_t getTermInvertSet();

    // Each setter stores the outcome or answer in its PV and publishes it.
    // Stored first, then pushed: a setter throws as PVBaseIn::push
    // (NoPortDefinedError without a port above the node, std::logic_error
    // before the tree is initialized, what the binding or a linked PV throws),
    // and the value then stays stored but unpublished.
    void setClkSetStatus(const timespec& timestamp, const std::string& text);
    void setTermSetStatus(const timespec& timestamp, const std::string& text);
    void setClkSetCode(const timespec& timestamp, const std::int32_t& value);
    void setClkSrcRead(const timespec& timestamp, const std::int32_t& value);
    void setTermSetCode(const timespec& timestamp, const std::int32_t& value);
    void setTermSrcRead(const timespec& timestamp, const std::int32_t& value);
    void setTermSyncRead(const timespec& timestamp, const std::int32_t& value);
    void setTermInvertRead(const timespec& timestamp, const std::int32_t& value);

private:
    ORV_LOCAL RoutingImpl<T>& routing() const;

    // A trigger-and-clock node checks that the routing handle it is given
    // holds a node before it builds anything.
    template <typename>
    friend class TriggerAndClk;
};

extern template class ORV_API Routing<std::string>;
// The trigger-and-clock node adds its routing node through this instance.
extern template Routing<std::string> Node::addChild<Routing<std::string>>(Routing<std::string> child);

}  // namespace orv

#endif
