#include "orv/pvBaseInImpl.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/feedbackGuard.h"
#include "core/handOutScope.h"
#include "core/orvFactoryImpl.h"
#include "core/portImpl.h"
#include "core/pvRegistry.h"
#include "core/runningCall.h"
#include "orv/exceptions.h"
#include "orv/factoryBaseImpl.h"
#include "orv/pvBaseOutImpl.h"
#include "pv/pvValueTypes.h"

// Locking of an input PV (the whole order is in docs/architecture.md).
//
// m_lockCounter guards the receivers, the replicas, the two removal queues and
// the PVs marked gone. A hand-out (push, or setValue of a stored-value PV)
// holds it while it writes into the receivers and pushes into the replicas; it
// is recursive, so code running inside a hand-out may push into the same PV
// again, and a removal it requests for a link of that PV is queued until the
// outermost holding ends. Re-entering the same PV more than maxHandOutNesting
// times on one thread is a feedback loop and is refused.
//
// Code running inside a hand-out (a receiver's write, driver code) may call
// the registry, which takes the registry's PV lock while this thread holds the
// PV's lock. A registry operation on another thread must therefore never wait
// for a PV's lock while it holds the registry's lock, or the two threads would
// wait for each other. So the registry only tries the lock of a PV it links or
// unlinks (changeLink): if another thread is handing out, the change is
// queued in m_pendingLinks under m_pendingMutex (a leaf lock, held only to
// queue and to take the queue) and the holder applies it when its outermost
// holding ends; the next hand-out applies whatever is still queued before it
// starts. A removal that had to wait is reported to the registry, which
// remembers it until the removed PV leaves. The effective order is:
//
//   (initialization mutex) -> PV locks of a hand-out chain
//     -> either the state mutex (a "setState" receiver, the multiplexer's
//        trigger; no PV lock is taken under it)
//     or the registry PV lock -> (try only) a PV's lock -> m_pendingMutex
//
// A PV that leaves the registry must not be reached by a hand-out that is
// still running. A source whose hand-out runs on the leaving thread itself
// marks it gone (dropReceiver, dropReplica) and skips it; for hand-outs on
// other threads the leaving PV waits, without the registry's lock, for each
// source's running hand-out to end (settleLinks), which then can take the
// registry's lock freely. That wait never happens under the initialization
// mutex (PVRegistry::SettleLater), since a hand-out may take that mutex to
// destroy a device.

namespace orv {

namespace {

constexpr std::uint64_t packDecimation(std::uint32_t factor, std::uint32_t countdown) {
    return (static_cast<std::uint64_t>(factor) << 32) | countdown;
}

// The links of one kind, contiguous so that a hand-out walks them as an array.
// A hand-out walks by index and may make links as it goes (a receiver's write
// may subscribe another PV), while removals wait until the outermost holding
// ends. So outside a hand-out a link goes to its place in address order, the
// order of a hand-out; one made during a hand-out is appended, which keeps the
// walk's indexes valid, and takes its place when the outermost holding ends.
template <typename Target>
class linkList {
public:
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    Target* operator[](std::size_t index) const { return m_items[index]; }

    // Adds a target that is not present yet.
    void insert(Target* target, bool duringHandOut) {
        if (contains(target)) return;
        if (duringHandOut) {
            m_items.push_back(target);
            return;
        }
        restoreOrder();
        m_items.insert(std::lower_bound(m_items.begin(), m_items.end(), target, std::less<Target*>()), target);
        m_ordered = m_items.size();
    }

    // Never during a hand-out; an absent target changes nothing.
    void erase(Target* target) {
        restoreOrder();
        const auto place = std::lower_bound(m_items.begin(), m_items.end(), target, std::less<Target*>());
        if (place == m_items.end() || *place != target) return;
        m_items.erase(place);
        m_ordered = m_items.size();
    }

    // Puts the links made during a hand-out in their places.
    void restoreOrder() {
        if (m_ordered == m_items.size()) return;
        const auto middle = m_items.begin() + static_cast<std::ptrdiff_t>(m_ordered);
        std::sort(middle, m_items.end(), std::less<Target*>());
        std::inplace_merge(m_items.begin(), middle, m_items.end(), std::less<Target*>());
        m_ordered = m_items.size();
    }

private:
    bool contains(Target* target) const {
        const auto ordered = m_items.begin() + static_cast<std::ptrdiff_t>(m_ordered);
        if (std::binary_search(m_items.begin(), ordered, target, std::less<Target*>())) return true;
        return std::find(ordered, m_items.end(), target) != m_items.end();
    }

    std::vector<Target*> m_items;
    // How many of the first items are in address order.
    std::size_t m_ordered = 0;
};

}  // namespace

struct PVBaseInImpl::linkState_t {
    linkList<PVBaseOutImpl> receivers;
    linkList<PVBaseInImpl> replicas;
    // Removals requested during a hand-out, in the order they came.
    std::vector<PVBaseOutImpl*> receiversToRemove;
    std::vector<PVBaseInImpl*> replicasToRemove;
    // Receivers and replicas that left while a hand-out of this PV was running
    // on the thread that made them leave: they may be freed before the
    // hand-out ends, so it skips them.
    std::vector<void*> gone;
};

recursive_mutex_counter::recursive_mutex_counter() : m_count(0) {}

// Only the holder changes the count, so a plain load and store suffice.
void recursive_mutex_counter::lock() {
    m_mutex.lock();
    m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool recursive_mutex_counter::try_lock() {
    if (!m_mutex.try_lock()) return false;
    m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

void recursive_mutex_counter::unlock() {
    m_count.store(m_count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    m_mutex.unlock();
}

std::uint32_t recursive_mutex_counter::get_count() const { return m_count.load(std::memory_order_relaxed); }

// One holding of the receiver lock for a hand-out. The outermost holding
// applies the link changes other threads queued meanwhile, before it starts and
// when it ends, and at its end also the removals requested during it.
class PVBaseInImpl::handOutGuard {
public:
    explicit handOutGuard(PVBaseInImpl& pv) : m_pv(pv) {
        m_pv.m_lockCounter.lock();
        if (m_pv.m_lockCounter.get_count() == 1) m_pv.applyPendingLinks();
    }

    ~handOutGuard() {
        if (m_pv.m_lockCounter.get_count() == 1) {
            m_pv.applyQueuedRemovals();
            m_pv.applyPendingLinks();
        }
        m_pv.m_lockCounter.unlock();
    }

    handOutGuard(const handOutGuard&) = delete;
    handOutGuard& operator=(const handOutGuard&) = delete;

private:
    // Tells code inside the hand-out that a PV's lock is held on this thread.
    HandOutScope m_scope;
    PVBaseInImpl& m_pv;
};

PVBaseInImpl::PVBaseInImpl(const std::string& name, inputPvType_t type)
    : PVBaseImpl(name),
      m_inputPvType(type),
      m_decimation(packDecimation(1, 1)),
      m_hasPendingLinks(false),
      m_hasLinks(false),
      m_registry(nullptr) {
    static const sharedCommand_t commands[] = {
        {"replicate", "replicate destination source", 1,
         [](BaseImpl& object, const std::vector<std::string>& parameters) {
             return static_cast<PVBaseInImpl&>(object).commandReplicate(parameters);
         }},
        {"decimation", "decimation node decimationFactor", 1,
         [](BaseImpl& object, const std::vector<std::string>& parameters) {
             return static_cast<PVBaseInImpl&>(object).commandDecimation(parameters);
         }},
    };
    static const commandTable_t table{commands, sizeof(commands) / sizeof(commands[0])};
    setKindCommands(table);
}

PVBaseInImpl::~PVBaseInImpl() {
    // A tree destroyed without deinitialization (after a failed initialize)
    // must not leave the registry or other PVs pointing here.
    if (PVRegistry* registry = m_registry.load()) {
        try {
            registry->forgetInputPV(this);
        } catch (...) {
            // Nothing can be reported from a destructor; the registry keeps
            // its maps consistent on failure.
        }
    }
}

PVBaseInImpl::linkState_t& PVBaseInImpl::links() {
    if (!m_links) m_links.reset(new linkState_t);
    return *m_links;
}

void PVBaseInImpl::initialize(FactoryBaseImpl& factory) {
    PVBaseImpl::initialize(factory);
    OrvFactoryImpl::getInstance().registerInputPV(this);
}

void PVBaseInImpl::deinitialize() {
    // A PV that never reached the registry has nothing to leave there.
    if (m_registry.load() != nullptr) OrvFactoryImpl::getInstance().deregisterInputPV(this);
    PVBaseImpl::deinitialize();
}

std::string PVBaseInImpl::buildFullExternalName(const FactoryBaseImpl& factory) const {
    return composeFullExternalName(factory, false, namePiece(factory));
}

std::string PVBaseInImpl::buildFullExternalNameFromPort(const FactoryBaseImpl& factory) const {
    return composeFullExternalName(factory, true, namePiece(factory));
}

std::string PVBaseInImpl::namePiece(const FactoryBaseImpl& factory) const {
    switch (m_inputPvType) {
        case genericInput: return factory.getInputPVName(m_externalName);
        case getStateInput: return factory.getStateMachineGetStateName(m_externalName);
        case getGlobalStateInput: return factory.getStateMachineGetGlobalStateName(m_externalName);
    }
    return std::string();
}

void PVBaseInImpl::read(timespec* timestamp, std::vector<std::uint8_t>* value) const {
    readStringAsBytes(timestamp, value);
}

dataDirection_t PVBaseInImpl::getDataDirection() const { return input; }

bool PVBaseInImpl::decimationAllowsForwarding() {
    std::uint64_t current = m_decimation.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t factor = static_cast<std::uint32_t>(current >> 32);
        const std::uint32_t countdown = static_cast<std::uint32_t>(current);
        if (factor == 0) return false;
        // Factor 1: the countdown reaches 0 and is reloaded to 1 by every push,
        // so the state does not change and needs no write.
        if (current == packDecimation(1, 1)) return true;
        const bool forward = countdown <= 1;
        const std::uint64_t next = forward ? packDecimation(factor, factor) : packDecimation(factor, countdown - 1);
        if (m_decimation.compare_exchange_weak(current, next, std::memory_order_relaxed)) return forward;
    }
}

template <typename T>
void PVBaseInImpl::push(const timespec& timestamp, const T& value, const statusPV_t& status) {
    // Between initialize and deinitialize the published port is read without
    // touching its reference count; otherwise the tree is asked (which throws
    // without a port) and the port found is held for the push.
    PortImpl* port = publishedPort();
    std::shared_ptr<PortImpl> heldPort;
    if (port == nullptr) {
        heldPort = getPort();
        port = heldPort.get();
    }

    // Decimation 1, the common case, is one load; the countdown needs a loop.
    const bool forward = m_decimation.load(std::memory_order_relaxed) == packDecimation(1, 1) ||
                         decimationAllowsForwarding();
    if (forward) {
        // The port hands the binding the plain pointer only, and the caller
        // keeps this PV alive for the call: a pointer that shares no ownership
        // spares two atomic reference-count updates on every forwarded value.
        port->push(std::shared_ptr<PVBaseImpl>(std::shared_ptr<PVBaseImpl>(), this), timestamp, value, status);
    }

    // Nothing to hand out: the lock is not needed. A link that another thread
    // makes meanwhile takes effect from the next push.
    if (!m_hasLinks.load(std::memory_order_acquire) && !m_hasPendingLinks.load(std::memory_order_acquire)) return;
    handOutPushed(timestamp, value, status);
}

template <typename T>
__attribute__((noinline)) void PVBaseInImpl::handOutPushed(const timespec& timestamp, const T& value,
                                                           const statusPV_t& status) {
    // Before the guard, so that a device destroyed from inside the hand-out
    // is released only once the guard has let this PV go.
    RunningCall handOut(*this, RunningCall::onChainOnly);
    handOutGuard guard(*this);
    requireBoundedNesting();
    if (!m_links) return;
    // Walked by index: links are never erased during a hand-out (removals
    // wait for the outermost holding) and new ones are appended, so the walk
    // survives what a receiver does.
    const linkState_t& links = *m_links;
    for (std::size_t index = 0; index < links.receivers.size(); ++index) {
        PVBaseOutImpl* receiver = links.receivers[index];
        if (links.gone.empty() || !isGone(receiver)) receiver->write(timestamp, value);
    }
    for (std::size_t index = 0; index < links.replicas.size(); ++index) {
        PVBaseInImpl* replica = links.replicas[index];
        if (links.gone.empty() || !isGone(replica)) replica->push(timestamp, value, status);
    }
}

template <typename T>
void PVBaseInImpl::handOutStoredValue(const timespec& timestamp, const T& value) {
    RunningCall handOut(*this, RunningCall::onChainOnly);
    handOutGuard guard(*this);
    requireBoundedNesting();
    if (!m_links) return;
    const linkState_t& links = *m_links;
    for (std::size_t index = 0; index < links.receivers.size(); ++index) {
        PVBaseOutImpl* receiver = links.receivers[index];
        if (links.gone.empty() || !isGone(receiver)) receiver->write(timestamp, value);
    }
}

bool PVBaseInImpl::isGone(const void* target) const {
    const std::vector<void*>& gone = m_links->gone;
    return std::find(gone.begin(), gone.end(), target) != gone.end();
}

// How often a hand-out may re-enter the same PV on one thread: see
// feedbackGuard.h. A receiver that pushes into its source once more nests
// once; a value that keeps coming back through a driver (a setting subscribed
// to its own readback) is a feedback loop, and would otherwise recurse until
// the stack is exhausted.
void PVBaseInImpl::requireBoundedNesting() const {
    if (m_lockCounter.get_count() <= maxHandOutNesting) return;
    throw feedbackLoopError(getFullName());
}

void PVBaseInImpl::setDecimation(std::uint32_t factor) {
    m_decimation.store(packDecimation(factor, factor), std::memory_order_relaxed);
}

void PVBaseInImpl::replicateFrom(const std::string& sourceName) {
    OrvFactoryImpl::getInstance().replicate(sourceName, this);
}

void PVBaseInImpl::subscribeReceiver(PVBaseOutImpl* receiver) { changeLink(pendingLink_t::addReceiver, receiver); }

bool PVBaseInImpl::unsubscribeReceiver(PVBaseOutImpl* receiver) {
    return changeLink(pendingLink_t::removeReceiver, receiver);
}

void PVBaseInImpl::replicateTo(PVBaseInImpl* replica) { changeLink(pendingLink_t::addReplica, replica); }

bool PVBaseInImpl::stopReplicationTo(PVBaseInImpl* replica) {
    return changeLink(pendingLink_t::removeReplica, replica);
}

bool PVBaseInImpl::dropReceiver(PVBaseOutImpl* receiver) { return changeLink(pendingLink_t::dropReceiver, receiver); }

bool PVBaseInImpl::dropReplica(PVBaseInImpl* replica) { return changeLink(pendingLink_t::dropReplica, replica); }

void PVBaseInImpl::settleLinks() {
    std::lock_guard<recursive_mutex_counter> lock(m_lockCounter);
    // Called from inside one of this PV's own hand-outs the queue stays for
    // the outermost holding.
    if (m_lockCounter.get_count() == 1) applyPendingLinks();
}

bool PVBaseInImpl::changeLink(pendingLink_t::action_t action, void* target) {
    // Free, or held by this thread (a call from inside one of its hand-outs).
    if (m_lockCounter.try_lock()) {
        std::lock_guard<recursive_mutex_counter> lock(m_lockCounter, std::adopt_lock);
        // Changes queued earlier (by other threads while a hand-out ran) come
        // first, also inside a hand-out, so requests apply in their order.
        applyPendingLinks();
        return applyLink(action, target);
    }

    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingLinks.push_back(pendingLink_t{action, target});
        m_hasPendingLinks.store(true, std::memory_order_release);
    }

    // The hand-out may have ended before the change was queued; then apply it
    // now rather than at the next hand-out.
    if (m_lockCounter.try_lock()) {
        std::lock_guard<recursive_mutex_counter> lock(m_lockCounter, std::adopt_lock);
        if (m_lockCounter.get_count() == 1) applyPendingLinks();
    }
    return true;
}

bool PVBaseInImpl::applyLink(pendingLink_t::action_t action, void* target) {
    const bool outermost = m_lockCounter.get_count() == 1;
    linkState_t& state = links();
    switch (action) {
        case pendingLink_t::addReceiver:
            forgetGone(target);
            // A removal asked earlier in this hand-out is overtaken.
            cancelQueuedRemoval(state.receiversToRemove, static_cast<PVBaseOutImpl*>(target));
            state.receivers.insert(static_cast<PVBaseOutImpl*>(target), !outermost);
            break;
        case pendingLink_t::removeReceiver:
        case pendingLink_t::dropReceiver:
            if (outermost) {
                state.receivers.erase(static_cast<PVBaseOutImpl*>(target));
            } else {
                state.receiversToRemove.push_back(static_cast<PVBaseOutImpl*>(target));
                if (action == pendingLink_t::dropReceiver) state.gone.push_back(target);
            }
            break;
        case pendingLink_t::addReplica:
            forgetGone(target);
            cancelQueuedRemoval(state.replicasToRemove, static_cast<PVBaseInImpl*>(target));
            state.replicas.insert(static_cast<PVBaseInImpl*>(target), !outermost);
            break;
        case pendingLink_t::removeReplica:
        case pendingLink_t::dropReplica:
            if (outermost) {
                state.replicas.erase(static_cast<PVBaseInImpl*>(target));
            } else {
                state.replicasToRemove.push_back(static_cast<PVBaseInImpl*>(target));
                if (action == pendingLink_t::dropReplica) state.gone.push_back(target);
            }
            break;
    }
    noteLinks();
    return !outermost && action != pendingLink_t::addReceiver && action != pendingLink_t::addReplica;
}

// A PV linked while one of the same address is marked gone is a new object
// (the gone one was freed): it is linked afresh, not removed at the end.
void PVBaseInImpl::forgetGone(void* target) {
    if (!isGone(target)) return;
    linkState_t& state = *m_links;
    state.gone.erase(std::remove(state.gone.begin(), state.gone.end(), target), state.gone.end());
    cancelQueuedRemoval(state.receiversToRemove, static_cast<PVBaseOutImpl*>(target));
    cancelQueuedRemoval(state.replicasToRemove, static_cast<PVBaseInImpl*>(target));
}

template <typename Target>
void PVBaseInImpl::cancelQueuedRemoval(std::vector<Target*>& removals, Target* target) {
    removals.erase(std::remove(removals.begin(), removals.end(), target), removals.end());
}

void PVBaseInImpl::noteLinks() {
    m_hasLinks.store(m_links && (!m_links->receivers.empty() || !m_links->replicas.empty()),
                     std::memory_order_release);
}

void PVBaseInImpl::applyPendingLinks() {
    if (!m_hasPendingLinks.load(std::memory_order_acquire)) return;
    std::vector<pendingLink_t> links;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        links.swap(m_pendingLinks);
        m_hasPendingLinks.store(false, std::memory_order_relaxed);
    }
    for (const pendingLink_t& link : links) applyLink(link.action, link.target);
}

void PVBaseInImpl::applyQueuedRemovals() {
    if (!m_links) return;
    linkState_t& state = *m_links;
    // The links made during the hand-out take their places first, so the
    // removals queued after them also find them.
    state.receivers.restoreOrder();
    state.replicas.restoreOrder();
    // Whichever kind of hand-out ends (a push or a stored value's), both
    // kinds of removal take effect: once the request has returned and the
    // hand-out it came from is over, no value reaches the unlinked PV.
    for (PVBaseOutImpl* receiver : state.receiversToRemove) state.receivers.erase(receiver);
    state.receiversToRemove.clear();
    for (PVBaseInImpl* replica : state.replicasToRemove) state.replicas.erase(replica);
    state.replicasToRemove.clear();
    state.gone.clear();
    noteLinks();
}

std::vector<std::string> PVBaseInImpl::commandReplicate(const std::vector<std::string>& parameters) {
    replicateFrom(parameters.at(0));
    return {};
}

std::vector<std::string> PVBaseInImpl::commandDecimation(const std::vector<std::string>& parameters) {
    const std::string& text = parameters.at(0);
    // A text that does not begin with a number would read as 0 and silently
    // stop all publishing; one with more after its digits, or too large for
    // the factor, would set a factor nobody asked for. Both are refused and
    // the factor stays. Blanks around the number and a plus sign before it
    // are taken, as a stream reads them; a minus sign would wrap around.
    std::size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    const std::size_t digit = first < text.size() && text[first] == '+' ? first + 1 : first;
    if (digit >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digit])))
        throw std::logic_error("The decimation factor \"" + text + "\" given to " + getFullName() +
                               " does not begin with a number");
    std::istringstream stream(text);
    std::uint32_t factor = 0;
    stream >> factor;
    if (stream.fail() || !(stream >> std::ws).eof())
        throw std::logic_error("The decimation factor \"" + text + "\" given to " + getFullName() +
                               " is not a whole number from 0 to " +
                               std::to_string(std::numeric_limits<std::uint32_t>::max()));
    setDecimation(factor);
    return {};
}

#define ORV_INSTANTIATE_HAND_OUTS(T)                                                    \
    template void PVBaseInImpl::push<T>(const timespec&, const T&, const statusPV_t&); \
    template void PVBaseInImpl::handOutPushed<T>(const timespec&, const T&, const statusPV_t&); \
    template void PVBaseInImpl::handOutStoredValue<T>(const timespec&, const T&);
ORV_PV_VALUE_TYPES(ORV_INSTANTIATE_HAND_OUTS)
#undef ORV_INSTANTIATE_HAND_OUTS

}  // namespace orv
