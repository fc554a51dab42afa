#include "core/pvRegistry.h"

#include <stdexcept>

#include "core/internalExceptions.h"
#include "orv/pvBaseInImpl.h"
#include "orv/pvBaseOutImpl.h"

namespace orv {

namespace {

// The links of a set of pairs whose first element is key.
template <typename First, typename Second>
std::pair<typename std::set<std::pair<First*, Second*>>::iterator,
          typename std::set<std::pair<First*, Second*>>::iterator>
linksOf(const std::set<std::pair<First*, Second*>>& links, First* key) {
    auto begin = links.lower_bound(std::make_pair(key, static_cast<Second*>(nullptr)));
    auto end = begin;
    while (end != links.end() && end->first == key) ++end;
    return {begin, end};
}

// The misuse checks of a receiving PV: it must be the PV registered under its
// full name.
template <typename PV>
void requireRegistered(const PVNameTable<PV>& pvs, PV* pv, const char* kind) {
    const std::string& name = pv->getFullName();
    auto entry = pvs.find(name);
    if (entry == pvs.end())
        throw std::logic_error(std::string("The ") + kind + " PV " + name + " was never registered");
    if (entry->second != pv)
        throw std::logic_error(std::string("A different ") + kind + " PV " + name + " was registered");
}

// The entry under a PV's name is removed only when it is that PV: a PV whose
// registration was refused because its name was taken must not remove the PV
// that holds the name.
template <typename PV>
void eraseEntryOf(PVNameTable<PV>& pvs, PV* pv) {
    auto entry = pvs.find(pv->getFullName());
    if (entry != pvs.end() && entry->second == pv) pvs.erase(entry);
}

// Files a PV under its full name unless that name is taken in either map.
template <typename PV, typename Other>
void fileUnderFullName(PVNameTable<PV>& pvs, const PVNameTable<Other>& others, PV* pv,
                       const std::string& kind, const std::string& otherKind) {
    const std::string& name = pv->getFullName();
    if (pvs.count(name) != 0) throw PVRegistry::nameTaken(name, kind, kind);
    if (others.count(name) != 0) throw PVRegistry::nameTaken(name, kind, otherKind);
    pvs.emplace(name, pv);
}

}  // namespace

template <typename Destination>
void PVRegistry::linkTable_t<Destination>::forgetSource(PVBaseInImpl* source) {
    auto destinations = linksOf(destinationsOf, source);
    for (auto link = destinations.first; link != destinations.second; ++link)
        sourcesOf.erase(std::make_pair(link->second, source));
    destinationsOf.erase(destinations.first, destinations.second);
}

PVAlreadyDeclared PVRegistry::nameTaken(const std::string& name, const std::string& kind,
                                        const std::string& holderKind) {
    std::string message = "The " + kind + " PV with name " + name + " has already been registered";
    if (holderKind != kind) message += " as an " + holderKind + " PV";
    return PVAlreadyDeclared(message, statusError);
}

PVRegistry::PVRegistry() = default;

PVRegistry::~PVRegistry() {
    // PVs that outlive the registry (a static tree, a tree on a binding the
    // registry never knew) must not reach back into it, deregistered or not.
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    for (PVBaseInImpl* pv : m_knownInputPVs) pv->m_registry.store(nullptr);
    for (PVBaseOutImpl* pv : m_knownOutputPVs) pv->m_registry.store(nullptr);
}

void PVRegistry::registerInputPV(PVBaseInImpl* pv) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    fileUnderFullName(m_inputPVs, m_outputPVs, pv, "input", "output");
    pv->m_registry.store(this);
    m_knownInputPVs.insert(pv);
}

void PVRegistry::registerOutputPV(PVBaseOutImpl* pv) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    fileUnderFullName(m_outputPVs, m_inputPVs, pv, "output", "input");
    pv->m_registry.store(this);
    m_knownOutputPVs.insert(pv);
}

void PVRegistry::deregisterInputPV(PVBaseInImpl* pv) {
    Unsettled sources;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
        eraseEntryOf(m_inputPVs, pv);
        detachReplicationsTo(pv, &sources);
    }
    settle(sources);
}

void PVRegistry::deregisterOutputPV(PVBaseOutImpl* pv) {
    Unsettled sources;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
        eraseEntryOf(m_outputPVs, pv);
        detachSubscriptionsOf(pv, &sources);
    }
    settle(sources);
}

void PVRegistry::forgetInputPV(PVBaseInImpl* pv) {
    Unsettled sources;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
        eraseEntryOf(m_inputPVs, pv);
        detachReplicationsTo(pv, &sources);

        // Its own receivers and replicas go with it.
        m_receivers.live.forgetSource(pv);
        m_receivers.deferred.forgetSource(pv);
        m_replicas.live.forgetSource(pv);
        m_replicas.deferred.forgetSource(pv);
        m_knownInputPVs.erase(pv);
        pv->m_registry.store(nullptr);
    }
    // The PV is being freed: the wait cannot be put off.
    settle(sources, false);
}

void PVRegistry::forgetOutputPV(PVBaseOutImpl* pv) {
    Unsettled sources;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
        eraseEntryOf(m_outputPVs, pv);
        detachSubscriptionsOf(pv, &sources);
        m_knownOutputPVs.erase(pv);
        pv->m_registry.store(nullptr);
    }
    settle(sources, false);
}

void PVRegistry::subscribe(const std::string& inputPVName, PVBaseOutImpl* outputPV) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    requireRegistered(m_outputPVs, outputPV, "output");
    const std::string& outputName = outputPV->getFullName();
    auto input = m_inputPVs.find(inputPVName);
    if (input == m_inputPVs.end())
        throw MissingInputPV("Cannot subscribe " + outputName + " to " + inputPVName +
                                 " because the input PV cannot be located",
                             statusError);
    if (input->second->getDataType() != outputPV->getDataType())
        throw std::logic_error("The data type of " + outputName + " and " + inputPVName + " does not match.");

    input->second->subscribeReceiver(outputPV);
    m_receivers.live.insert(input->second, outputPV);
}

void PVRegistry::subscribe(const std::string& inputPVName, const std::string& outputPVName) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    auto output = m_outputPVs.find(outputPVName);
    if (output == m_outputPVs.end())
        throw MissingOutputPV("Cannot subscribe " + outputPVName + " to " + inputPVName +
                                  " because the output PV cannot be located",
                              statusError);
    subscribe(inputPVName, output->second);
}

void PVRegistry::unsubscribe(PVBaseOutImpl* outputPV) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    detachSubscriptionsOf(outputPV, nullptr);
}

void PVRegistry::unsubscribe(const std::string& outputPVName) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    auto output = m_outputPVs.find(outputPVName);
    if (output == m_outputPVs.end())
        throw MissingOutputPV("Cannot unsubscribe " + outputPVName + " because the output PV cannot be located",
                              statusError);
    unsubscribe(output->second);
}

void PVRegistry::replicate(const std::string& sourceName, PVBaseInImpl* destination) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    requireRegistered(m_inputPVs, destination, "input");
    const std::string& destinationName = destination->getFullName();
    auto source = m_inputPVs.find(sourceName);
    if (source == m_inputPVs.end())
        throw MissingInputPV("Cannot replicate " + sourceName + " to " + destinationName +
                                 " because the source PV cannot be located",
                             statusError);
    if (source->second->getDataType() != destination->getDataType())
        throw std::logic_error("The data type of " + destinationName + " and " + sourceName + " does not match.");
    // A value pushed into a cycle of replicas would be handed on without end.
    if (replicationReaches(destination, source->second))
        throw std::logic_error("Cannot replicate " + sourceName + " to " + destinationName +
                               " because the replication would form a cycle");

    source->second->replicateTo(destination);
    m_replicas.live.insert(source->second, destination);
}

void PVRegistry::replicate(const std::string& sourceName, const std::string& destinationName) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    auto destination = m_inputPVs.find(destinationName);
    if (destination == m_inputPVs.end())
        throw MissingDestinationPV("Cannot replicate " + sourceName + " to " + destinationName +
                                       " because the destination PV cannot be located",
                                   statusError);
    replicate(sourceName, destination->second);
}

void PVRegistry::stopReplicationTo(PVBaseInImpl* destination) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    detachReplicationsTo(destination, nullptr);
}

void PVRegistry::stopReplicationTo(const std::string& destinationName) {
    std::lock_guard<std::recursive_mutex> lock(m_pvMutex);
    auto destination = m_inputPVs.find(destinationName);
    if (destination == m_inputPVs.end())
        throw MissingInputPV("Cannot stop the replication of " + destinationName +
                                 " because the input PV cannot be located",
                             statusError);
    stopReplicationTo(destination->second);
}

// Every input PV that feeds the PV, registered or not, lets it go. A removal
// that the source had to defer (a hand-out of it was running) is remembered in
// the deferred links: the PV stays reachable from that hand-out until it ends,
// so when the PV later leaves, those sources are visited too. The sources are
// kept alive (when settle is given) so that the caller can wait, without the
// registry's lock, for their running hand-outs on other threads to end.
template <typename Destination>
void PVRegistry::detach(links_t<Destination>& links, Destination* destination,
                        bool (PVBaseInImpl::*unlink)(Destination*), Unsettled* settle) {
    const bool leaving = settle != nullptr;
    for (auto* table : {&links.live, &links.deferred}) {
        if (table == &links.deferred && !leaving) break;
        auto sources = linksOf(table->sourcesOf, destination);
        for (auto link = sources.first; link != sources.second; ++link) {
            PVBaseInImpl* source = link->second;
            const bool deferred = (source->*unlink)(destination);
            table->destinationsOf.erase(std::make_pair(source, destination));
            if (deferred && !leaving) links.deferred.insert(source, destination);
            if (!leaving) continue;
            if (std::shared_ptr<void> alive = source->weak_from_this().lock()) settle->emplace_back(source, alive);
        }
        table->sourcesOf.erase(sources.first, sources.second);
    }
}

// A PV that leaves is dropped: a hand-out running on this thread (the PV is
// destroyed from inside it) skips it at once instead of at its end, and the
// caller waits for the hand-outs running on other threads.
void PVRegistry::detachSubscriptionsOf(PVBaseOutImpl* output, Unsettled* settle) {
    detach(m_receivers, output, settle ? &PVBaseInImpl::dropReceiver : &PVBaseInImpl::unsubscribeReceiver, settle);
}

void PVRegistry::detachReplicationsTo(PVBaseInImpl* destination, Unsettled* settle) {
    detach(m_replicas, destination, settle ? &PVBaseInImpl::dropReplica : &PVBaseInImpl::stopReplicationTo, settle);
}

bool PVRegistry::replicationReaches(PVBaseInImpl* from, PVBaseInImpl* to) const {
    std::vector<PVBaseInImpl*> toVisit{from};
    std::set<PVBaseInImpl*> visited;
    while (!toVisit.empty()) {
        PVBaseInImpl* current = toVisit.back();
        toVisit.pop_back();
        if (current == to) return true;
        if (!visited.insert(current).second) continue;
        auto replicas = linksOf(m_replicas.live.destinationsOf, current);
        for (auto link = replicas.first; link != replicas.second; ++link) toVisit.push_back(link->second);
    }
    return false;
}

namespace {

thread_local PVRegistry::SettleLater* t_settleLater = nullptr;

}  // namespace

PVRegistry::SettleLater::SettleLater() : SettleLater(nullptr) {}

PVRegistry::SettleLater::SettleLater(Unsettled* keepInto) : m_outer(t_settleLater), m_keepInto(keepInto) {
    t_settleLater = this;
}

PVRegistry::SettleLater::~SettleLater() {
    t_settleLater = m_outer;
    if (m_keepInto == nullptr) {
        settle(m_sources, false);
        return;
    }
    for (auto& source : m_sources) m_keepInto->push_back(std::move(source));
}

void PVRegistry::settleKept(Unsettled& sources) { settle(sources, false); }

// Runs without the registry's lock: a hand-out being waited for may itself
// call the registry.
void PVRegistry::settle(Unsettled& sources, bool mayWaitLater) {
    if (mayWaitLater && t_settleLater != nullptr) {
        for (auto& source : sources) t_settleLater->m_sources.push_back(std::move(source));
        sources.clear();
        return;
    }
    for (auto& source : sources) source.first->settleLinks();
    // Releasing the last share of a source destroys it here, outside the lock.
    sources.clear();
}

}  // namespace orv
