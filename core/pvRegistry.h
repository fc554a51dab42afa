// orv::PVRegistry: the process-wide maps of registered input and output PVs,
// keyed by internal full name, and the subscribe / replicate routing between
// them. Owned by orv::OrvFactoryImpl, which forwards its PV operations here.
//
// Thread safety: every operation takes one recursive PV lock, m_pvMutex, for
// its whole run. Code running inside an input PV's hand-out may call the
// registry while it holds that PV's lock: the registry therefore only tries a
// PV's lock while it holds its own, and waits for running hand-outs (settle)
// only after releasing it. The order of every lock of the library is the
// table in docs/architecture.md.
//
// Besides the maps the registry keeps every link it made, in both directions,
// so that a PV that leaves or is destroyed can be taken out of every set that
// points to it (registered or not), and so that a replication that would
// close a cycle is refused.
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

    // Called by a dying input PV: deregisters it if it is still registered and
    // forgets every link from and to it.
    void forgetInputPV(PVBaseInImpl* pv);

private:
    // A source whose link to a leaving PV was undone: kept alive until its
    // running hand-out, if any, has ended.
    typedef std::vector<std::pair<PVBaseInImpl*, std::shared_ptr<void>>> sourcesToSettle_t;

    template <typename Destination>
    static void detach(std::set<std::pair<Destination*, PVBaseInImpl*>>& sourcesOf,
                       std::set<std::pair<PVBaseInImpl*, Destination*>>& destinationsOf, Destination* destination,
                       void (PVBaseInImpl::*unlink)(Destination*), sourcesToSettle_t* settle);
    void detachSubscriptionsOf(PVBaseOutImpl* output, sourcesToSettle_t* settle);
    void detachReplicationsTo(PVBaseInImpl* destination, sourcesToSettle_t* settle);
    bool replicationReaches(PVBaseInImpl* from, PVBaseInImpl* to) const;
    static void settle(sourcesToSettle_t& sources);

    PVNameTable<PVBaseInImpl> m_inputPVs;
    PVNameTable<PVBaseOutImpl> m_outputPVs;
    std::recursive_mutex m_pvMutex;
    // Links: input PV -> receiver and back, source -> replica and back.
    std::set<std::pair<PVBaseInImpl*, PVBaseOutImpl*>> m_receiversOf;
    std::set<std::pair<PVBaseOutImpl*, PVBaseInImpl*>> m_sourcesOfReceiver;
    std::set<std::pair<PVBaseInImpl*, PVBaseInImpl*>> m_replicasOf;
    std::set<std::pair<PVBaseInImpl*, PVBaseInImpl*>> m_sourcesOfReplica;
};

}  // namespace orv

#endif
