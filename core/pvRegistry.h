// orv::PVRegistry: the process-wide maps of registered input and output PVs,
// keyed by internal full name, and the subscribe / replicate routing between
// them. Owned by orv::OrvFactoryImpl, which forwards its PV operations here.
//
// Thread safety: every operation takes one recursive PV lock for its whole
// run. Lock order (docs/architecture.md): initialization mutex, a binding's
// device lock, the state mutex, the receiver locks of a hand-out chain, the
// PV lock, then (tried only) a PV's receiver lock and its pending-link lock.
// Code running inside an input PV's hand-out may call the registry while it
// holds that PV's lock: the registry therefore never waits for a PV's lock
// while it holds its own (see pvBaseInImpl.cpp). A PV that leaves waits for
// the hand-outs that may still reach it after the registry's lock is released.
//
// Besides the maps the registry keeps every link it made, in both directions,
// and every link whose removal a source had to defer, so that a PV that
// leaves or is destroyed can be taken out of every set that points to it
// (registered or not), and so that a replication that would close a cycle is
// refused. It also knows every PV that points back to it, so that none
// reaches it after it is gone.
#ifndef ORV_CORE_PVREGISTRY_H
#define ORV_CORE_PVREGISTRY_H

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/pvNameTable.h"

namespace orv {

class PVAlreadyDeclared;
class PVBaseInImpl;
class PVBaseOutImpl;

class PVRegistry {
public:
    PVRegistry();
    ~PVRegistry();

    void registerInputPV(PVBaseInImpl* pv);
    void registerOutputPV(PVBaseOutImpl* pv);
    void deregisterInputPV(PVBaseInImpl* pv);
    void deregisterOutputPV(PVBaseOutImpl* pv);
    void subscribe(const std::string& inputPVName, PVBaseOutImpl* outputPV);
    void subscribe(const std::string& inputPVName, const std::string& outputPVName);
    void unsubscribe(PVBaseOutImpl* outputPV);
    void unsubscribe(const std::string& outputPVName);
    void replicate(const std::string& sourceName, PVBaseInImpl* destination);
    void replicate(const std::string& sourceName, const std::string& destinationName);
    void stopReplicationTo(PVBaseInImpl* destination);
    void stopReplicationTo(const std::string& destinationName);

    // The error for a PV of the kind ("input" or "output") whose full name is
    // already held by a PV of holderKind.
    static PVAlreadyDeclared nameTaken(const std::string& name, const std::string& kind,
                                       const std::string& holderKind);

    // While one exists on a thread, PVs that leave on that thread wait for the
    // hand-outs that may still reach them only when it is destroyed. A root's
    // (de)initialization makes one before it takes the initialization mutex,
    // so that the wait happens after that mutex is released: a hand-out being
    // waited for may itself take it (a receiver that destroys a device). The
    // tree's PVs are alive until then, since the caller holds the tree.
    //
    // A destroy from inside a hand-out cannot wait at all before the thread's
    // outermost call has returned: its scope keeps the sources in an
    // Unsettled list instead, which settleKept waits for later. A source
    // whose link to a leaving PV was undone is kept alive until its running
    // hand-out, if any, has ended.
    typedef std::vector<std::pair<PVBaseInImpl*, std::shared_ptr<void>>> Unsettled;
    class SettleLater {
    public:
        SettleLater();
        explicit SettleLater(Unsettled* keepInto);
        ~SettleLater();
        SettleLater(const SettleLater&) = delete;
        SettleLater& operator=(const SettleLater&) = delete;

    private:
        friend class PVRegistry;
        Unsettled m_sources;
        SettleLater* m_outer;
        Unsettled* m_keepInto;
    };
    // Waits for the running hand-outs of sources kept by a SettleLater.
    static void settleKept(Unsettled& sources);

    // Called by a dying input PV: deregisters it if it is still registered and
    // forgets every link from and to it.
    void forgetInputPV(PVBaseInImpl* pv);
    // Called by a dying output PV: deregisters it if it is still registered
    // and takes it out of every input PV's receivers.
    void forgetOutputPV(PVBaseOutImpl* pv);

private:
    // Links from input PVs to one kind of destination, in both directions.
    template <typename Destination>
    struct linkTable_t {
        std::set<std::pair<PVBaseInImpl*, Destination*>> destinationsOf;
        std::set<std::pair<Destination*, PVBaseInImpl*>> sourcesOf;

        void insert(PVBaseInImpl* source, Destination* destination) {
            destinationsOf.insert(std::make_pair(source, destination));
            sourcesOf.insert(std::make_pair(destination, source));
        }
        // Forgets the links a source holds, in both directions.
        void forgetSource(PVBaseInImpl* source);
    };

    // The links made, and the links whose removal a source deferred because a
    // hand-out of it was running: until that hand-out has ended it may still
    // reach the destination, so a destination that leaves waits for it.
    template <typename Destination>
    struct links_t {
        linkTable_t<Destination> live;
        linkTable_t<Destination> deferred;
    };

    // Unlinks a destination from every source. With settle given the
    // destination leaves: it is dropped (also from the deferred links) and the
    // sources are collected for settle().
    template <typename Destination>
    static void detach(links_t<Destination>& links, Destination* destination,
                       bool (PVBaseInImpl::*unlink)(Destination*), Unsettled* settle);
    void detachSubscriptionsOf(PVBaseOutImpl* output, Unsettled* settle);
    void detachReplicationsTo(PVBaseInImpl* destination, Unsettled* settle);
    bool replicationReaches(PVBaseInImpl* from, PVBaseInImpl* to) const;
    // Waits for the sources' running hand-outs on other threads to end; put
    // off to the innermost SettleLater of the thread when allowed.
    static void settle(Unsettled& sources, bool mayWaitLater = true);

    PVNameTable<PVBaseInImpl> m_inputPVs;    // guarded by m_pvMutex
    PVNameTable<PVBaseOutImpl> m_outputPVs;  // guarded by m_pvMutex
    std::recursive_mutex m_pvMutex;
    links_t<PVBaseOutImpl> m_receivers;  // guarded by m_pvMutex
    links_t<PVBaseInImpl> m_replicas;    // guarded by m_pvMutex
    // Every PV that has been registered here and not yet destroyed: each points
    // back here (m_registry) until the registry clears that pointer as it goes.
    std::set<PVBaseInImpl*> m_knownInputPVs;    // guarded by m_pvMutex
    std::set<PVBaseOutImpl*> m_knownOutputPVs;  // guarded by m_pvMutex
};

}  // namespace orv

#endif
