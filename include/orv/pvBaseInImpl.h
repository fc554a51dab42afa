// orv::PVBaseInImpl: the base of every input PV, which carries values from the
// device to the control system.
//
// push() hands a value on: every n-th value (n being the decimation factor; 0
// forwards none) goes through the port to the binding, and every value is
// written into the output PVs subscribed to this PV (its receivers) and pushed
// on into the input PVs that replicate it (its replicas). A push stores
// nothing. The links are made and undone by the PV registry only, which names
// PVs by their internal full names; the commands "replicate" and "decimation"
// reach it and the decimation factor from the control system.
//
// Drivers use the handle orv::PVBaseIn; this class is internal to the library
// apart from what the exported leaf classes derived from it need.
//
// Thread safety: push, setDecimation and the link operations may run on any
// thread concurrently. The receivers and replicas are guarded by a recursive
// lock held during each hand-out, so a receiver may push into this PV again on
// the same thread; removals requested during a hand-out on the same thread wait
// until the outermost hand-out ends. A link change requested by another thread
// while a hand-out is running is applied when that hand-out ends, and never
// makes the requesting thread wait for the hand-out (see pvBaseInImpl.cpp for
// the lock order). The decimation countdown takes one indivisible step per
// push.
#ifndef ORV_PVBASEINIMPL_H
#define ORV_PVBASEINIMPL_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBaseImpl.h"
#include "orv/types.h"

namespace orv {

class PVBaseOutImpl;
class PVRegistry;

// A recursive mutex that knows how many times its current holder has taken
// it. Only the holder changes the count, so a holder that reads 1 holds the
// mutex once.
class recursive_mutex_counter {
public:
    recursive_mutex_counter();

    void lock();
    bool try_lock();
    void unlock();
    std::uint32_t get_count() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::uint32_t> m_count;
};

class ORV_API PVBaseInImpl : public PVBaseImpl {
public:
    ORV_LOCAL PVBaseInImpl(const std::string& name, inputPvType_t type);
    // Forgets every link that involves this PV and, if it is still registered,
    // deregisters it.
    ~PVBaseInImpl() override;

    // Publishes the PV, then files it in the registry's input-PV map.
    void initialize(FactoryBaseImpl& factory) override;
    // Leaves the registry (no registered PV replicates into it any more), then
    // withdraws the commands and the PV from the port. Its own links stay.
    void deinitialize() override;
    std::string buildFullExternalName(const FactoryBaseImpl& factory) const override;
    std::string buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const override;

    using PVBaseImpl::read;
    // A string input PV also answers reads of vectors of uint8 with its bytes.
    void read(timespec* timestamp, std::vector<std::uint8_t>* value) const override;

    dataDirection_t getDataDirection() const override;

    // Forwards every n-th value to the binding and hands every value to the
    // receivers and replicas. Throws NoPortDefinedError without a port above.
    template <typename T>
    ORV_LOCAL void push(const timespec& timestamp, const T& value, const statusPV_t& status);

    // Sets the factor and restarts the countdown; 0 stops the forwarding.
    ORV_LOCAL void setDecimation(std::uint32_t factor);
    // Makes the registered input PV with that full name replicate into this one.
    ORV_LOCAL void replicateFrom(const std::string& sourceName);

    // Link operations, called by the PV registry only. Adding a present link or
    // removing an absent one changes nothing. A removal returns true when it
    // was deferred because a hand-out of this PV is running (on this thread
    // or another): until that hand-out ends the removed PV may still be
    // reached.
    ORV_LOCAL void subscribeReceiver(PVBaseOutImpl* receiver);
    ORV_LOCAL bool unsubscribeReceiver(PVBaseOutImpl* receiver);
    ORV_LOCAL void replicateTo(PVBaseInImpl* replica);
    ORV_LOCAL bool stopReplicationTo(PVBaseInImpl* replica);
    // The same for a PV that leaves (it is deregistered or destroyed): a
    // hand-out of this PV running on the calling thread skips it from now on.
    ORV_LOCAL bool dropReceiver(PVBaseOutImpl* receiver);
    ORV_LOCAL bool dropReplica(PVBaseInImpl* replica);
    // Waits for a hand-out running on another thread to end and applies the link
    // changes it left pending. Must be called without the registry's lock.
    ORV_LOCAL void settleLinks();

protected:
    // Writes a stored value into every receiver, under the receiver lock. The
    // outermost holding applies the removals requested meanwhile, of
    // receivers and replicas alike.
    template <typename T>
    ORV_LOCAL void handOutStoredValue(const timespec& timestamp, const T& value);

private:
    friend class PVRegistry;
    class handOutGuard;

    // The linked part of a push: a function of its own, so that a push with
    // no links pays nothing for the hand-out's bookkeeping.
    template <typename T>
    ORV_LOCAL void handOutPushed(const timespec& timestamp, const T& value, const statusPV_t& status);

    // A link change requested by a thread that found a hand-out running.
    struct pendingLink_t {
        enum action_t { addReceiver, removeReceiver, dropReceiver, addReplica, removeReplica, dropReplica };
        action_t action;
        void* target;
    };

    ORV_LOCAL bool changeLink(pendingLink_t::action_t action, void* target);
    ORV_LOCAL bool applyLink(pendingLink_t::action_t action, void* target);
    ORV_LOCAL void applyPendingLinks();
    ORV_LOCAL void applyQueuedRemovals();
    ORV_LOCAL bool isGone(const void* target) const;
    ORV_LOCAL void forgetGone(void* target);
    template <typename Target>
    ORV_LOCAL static void cancelQueuedRemoval(std::vector<Target*>& removals, Target* target);
    // Refuses a hand-out that has re-entered this PV too often on this thread.
    ORV_LOCAL void requireBoundedNesting() const;
    // Keeps m_hasLinks in step with the two lists; called under m_lockCounter.
    ORV_LOCAL void noteLinks();
    ORV_LOCAL bool decimationAllowsForwarding();
    // This PV's piece of its external name, by the naming rule of its kind.
    ORV_LOCAL std::string namePiece(const FactoryBaseImpl& factory) const;
    ORV_LOCAL std::vector<std::string> commandReplicate(const std::vector<std::string>& parameters);
    ORV_LOCAL std::vector<std::string> commandDecimation(const std::vector<std::string>& parameters);

    // The receivers, replicas, removal queues and gone marks: made on the
    // first link, as most PVs are never linked.
    struct linkState_t;
    // The links, made on first use; called under m_lockCounter.
    ORV_LOCAL linkState_t& links();

    inputPvType_t m_inputPvType;
    std::unique_ptr<linkState_t> m_links;  // guarded by m_lockCounter
    recursive_mutex_counter m_lockCounter;
    // The factor in the high and the countdown in the low 32 bits, so that a
    // push updates both in one atomic step.
    std::atomic<std::uint64_t> m_decimation;

    // Link changes left for the hand-out that was running when they came.
    std::mutex m_pendingMutex;
    std::vector<pendingLink_t> m_pendingLinks;  // guarded by m_pendingMutex
    std::atomic<bool> m_hasPendingLinks;
    // Whether any receiver or replica is linked: a push with nothing to hand
    // out skips the lock.
    std::atomic<bool> m_hasLinks;

    // The registry this PV was filed in; it clears the pointer when it goes.
    std::atomic<PVRegistry*> m_registry;
};

extern template void PVBaseInImpl::push<std::int32_t>(const timespec&, const std::int32_t&, const statusPV_t&);
extern template void PVBaseInImpl::push<std::int64_t>(const timespec&, const std::int64_t&, const statusPV_t&);
extern template void PVBaseInImpl::push<float>(const timespec&, const float&, const statusPV_t&);
extern template void PVBaseInImpl::push<double>(const timespec&, const double&, const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<bool>>(const timespec&, const std::vector<bool>&,
                                                           const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::uint8_t>>(const timespec&,
                                                                   const std::vector<std::uint8_t>&,
                                                                   const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::uint16_t>>(const timespec&,
                                                                    const std::vector<std::uint16_t>&,
                                                                    const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::uint32_t>>(const timespec&,
                                                                    const std::vector<std::uint32_t>&,
                                                                    const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::int8_t>>(const timespec&, const std::vector<std::int8_t>&,
                                                                  const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::int16_t>>(const timespec&,
                                                                   const std::vector<std::int16_t>&,
                                                                   const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::int32_t>>(const timespec&,
                                                                   const std::vector<std::int32_t>&,
                                                                   const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<std::int64_t>>(const timespec&,
                                                                   const std::vector<std::int64_t>&,
                                                                   const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<float>>(const timespec&, const std::vector<float>&,
                                                            const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<double>>(const timespec&, const std::vector<double>&,
                                                             const statusPV_t&);
extern template void PVBaseInImpl::push<std::string>(const timespec&, const std::string&, const statusPV_t&);
extern template void PVBaseInImpl::push<timespec>(const timespec&, const timespec&, const statusPV_t&);
extern template void PVBaseInImpl::push<std::vector<timespec>>(const timespec&, const std::vector<timespec>&,
                                                               const statusPV_t&);
extern template void PVBaseInImpl::push<timestamp_t>(const timespec&, const timestamp_t&, const statusPV_t&);

}  // namespace orv

#endif
