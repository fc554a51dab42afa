#include "orv/factoryBaseImpl.h"

#include <exception>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/errorMessage.h"
#include "core/namingRules.h"
#include "core/nodeImpl.h"
#include "core/orvFactoryImpl.h"
#include "core/pendingReleases.h"
#include "core/runningCall.h"
#include "core/threadStd.h"
#include "orv/exceptions.h"
#include "orv/logStreamGetterImpl.h"

namespace orv {

namespace {

typedef std::list<std::shared_ptr<NodeImpl>> rootsList_t;

// Runs the step on every root even when some of them throw; the first error
// is kept for the caller so one faulty tree cannot leave the others running.
void onEveryRoot(const rootsList_t& roots, void (NodeImpl::*step)(), std::exception_ptr& firstError) {
    for (const std::shared_ptr<NodeImpl>& root : roots) {
        try {
            ((*root).*step)();
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
}

void deinitializeRoots(const rootsList_t& roots, std::exception_ptr& firstError) {
    onEveryRoot(roots, &NodeImpl::deinitializeRootNode, firstError);
}

// After deinitialization, with no lock held: the calls and transitions still
// running in a destroyed device's trees on other threads end before its
// driver deallocates it, and none begins afterwards.
void retireRoots(const rootsList_t& roots, std::exception_ptr& firstError) {
    onEveryRoot(roots, &NodeImpl::retire, firstError);
}

// For what failed after the destroy had returned: the log is the one place
// left.
void logLateFailure(FactoryBaseImpl& binding, const std::string& what, const std::exception_ptr& error) noexcept {
    try {
        if (LogStreamGetterImpl* logs = binding.logStreamSource()) {
            logs->getLogStream(logLevel_t::error) << what << " failed: " << errorMessage(error).value_or("an unknown error")
                                                  << std::endl;
        }
    } catch (...) {
        // Nothing is left to report it to.
    }
}

DeviceNotAllocated notAllocated(const std::string& device) {
    return DeviceNotAllocated("The device " + device + " was never allocated or has already been destroyed",
                              statusError);
}

void callDeallocate(const FactoryBaseImpl::allocatedDevice_t& entry, std::exception_ptr& firstError) {
    if (!entry.deallocate) return;
    try {
        entry.deallocate(entry.device);
    } catch (...) {
        if (!firstError) firstError = std::current_exception();
    }
}

// The devices being created on this thread, innermost last: a root that is
// initialized meanwhile belongs to the innermost one of its binding.
thread_local std::vector<std::pair<const FactoryBaseImpl*, std::string>> t_creating;

class CreationScope {
public:
    CreationScope(const FactoryBaseImpl* binding, const std::string& device) {
        t_creating.emplace_back(binding, device);
    }
    ~CreationScope() { t_creating.pop_back(); }
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;
};

void appendRoots(rootsList_t& to, rootsList_t&& from) { to.splice(to.end(), from); }

// Whether this thread is inside a call of an object of the trees; the trees
// are walked only when it is inside any call.
bool insideCallOf(const rootsList_t& roots) {
    if (!RunningCall::insideAnyCall()) return false;
    std::unordered_set<const BaseImpl*> objects;
    for (const std::shared_ptr<NodeImpl>& root : roots) root->addSubtreeObjects(objects);
    return RunningCall::insideCallOf(objects);
}

// A driver registered without a deallocate function gets a no-op one, so an
// empty function always marks a reservation whose driver is still allocating.
std::function<void(void*)> storableDeallocate(std::function<void(void*)> deallocate) {
    if (deallocate) return deallocate;
    return [](void*) {};
}

}  // namespace

struct ORV_LOCAL FactoryBaseImpl::DestroyUnderWay {
    DestroyUnderWay(FactoryBaseImpl& destroyingBinding, std::string deviceName, bool hasName)
        : binding(destroyingBinding), owner(destroyingBinding.weak_from_this().lock()),
          name(std::move(deviceName)), named(hasName) {}

    // First, so let go last: preDelete returns only once all else is gone.
    PendingReleases::Counted counted;
    FactoryBaseImpl& binding;
    // Keeps the binding alive to the end, when a shared pointer owns it.
    const std::shared_ptr<FactoryBaseImpl> owner;
    const std::string name;
    const bool named;
    allocatedDevice_t entry;
    rootsList_t roots;
    // The hand-outs on other threads still reaching the leaving PVs, when
    // the destroy began inside a call and waits only after it.
    PVRegistry::Unsettled unsettled;

    std::string what() const { return named ? "the device " + name : std::string("a device by its pointer"); }
};

namespace {

// Runs `rest` once this thread's outermost call has returned and let go of
// what it held: on this thread when that call is a binding's, whose thread
// holds nothing of the device then; on a thread of the library's when it is
// the driver's own (a push, setValue or setState, or a transition thread),
// since the driver's deallocate function may join this thread.
template <typename Destroy, typename Rest>
void afterOutermostCall(const std::shared_ptr<Destroy>& destroy, Rest rest) {
    const bool onLibraryThread = !RunningCall::startedByCountedCall();
    std::function<void()> deferred = [destroy, rest, onLibraryThread] {
        if (onLibraryThread) {
            PendingReleases::runOnLibraryThread([destroy, rest] { rest(destroy); });
            return;
        }
        rest(destroy);
    };
    RunningCall::afterOutermostCall(deferred);
}

}  // namespace

FactoryBaseImpl::FactoryBaseImpl() : m_namingRules(new NamingRules()) {}

FactoryBaseImpl::~FactoryBaseImpl() = default;

void FactoryBaseImpl::preDelete() {
    std::map<void*, rootsList_t> roots;
    std::map<std::string, allocatedDevice_t> devices;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        // Devices in pointer order; under one pointer the roots of its devices
        // in name order, then those initialized outside a creation.
        for (auto& device : m_deviceRoots) {
            auto entry = m_devices.find(device.first);
            void* pointer = entry != m_devices.end() ? entry->second.device : nullptr;
            appendRoots(roots[pointer], std::move(device.second));
        }
        for (auto& held : m_heldRoots) appendRoots(roots[held.first], std::move(held.second));
        m_deviceRoots.clear();
        m_heldRoots.clear();
        devices.swap(m_devices);
    }

    std::exception_ptr firstError;
    for (const auto& deviceRoots : roots) deinitializeRoots(deviceRoots.second, firstError);
    for (const auto& deviceRoots : roots) retireRoots(deviceRoots.second, firstError);
    roots.clear();
    for (const auto& device : devices) callDeallocate(device.second, firstError);
    // Devices destroyed from inside a call that is still running (a
    // transition thread, say) are deallocated once it returns: before the
    // process ends. Inside a call of its own the wait could be for itself.
    if (!RunningCall::insideAnyCall()) PendingReleases::waitUntilNone();

    if (firstError) std::rethrow_exception(firstError);
}

ThreadBaseImpl* FactoryBaseImpl::runInThread(const std::string& name, std::function<void()> function) {
    return new ThreadStd(this, name, std::move(function));
}

void FactoryBaseImpl::registerDBParser(std::function<void()> /* function */) {}

void* FactoryBaseImpl::createDevice(const std::string& driver, const std::string& device,
                                    const std::map<std::string, std::string>& parameters) {
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        auto found = m_devices.find(device);
        if (found != m_devices.end() && found->second.destroying) {
            // The old device's driver may still hold what a new one would open.
            throw DeviceAlreadyCreated("A device named " + device + " for the control system " +
                                           controlSystemName() +
                                           " is still being destroyed: it can be created again once its driver "
                                           "has deallocated it",
                                       statusError);
        }
        if (found != m_devices.end()) {
            throw DeviceAlreadyCreated("A device with named " + device + " for the control system " +
                                           controlSystemName() + " has already been created",
                                       statusError);
        }
        m_devices.emplace(device, allocatedDevice_t());
    }

    std::pair<void*, std::function<void(void*)>> created;
    try {
        CreationScope scope(this, device);
        created = OrvFactoryImpl::getInstance().createDevice(*this, driver, device, parameters);
    } catch (...) {
        // Nothing of the failed device stays: the roots it initialized are
        // deinitialized, so its PVs, commands and name are free again. The
        // driver's error is the one reported.
        rootsList_t roots;
        {
            std::lock_guard<std::mutex> lock(m_devicesMutex);
            m_devices.erase(device);
            auto own = m_deviceRoots.find(device);
            if (own != m_deviceRoots.end()) {
                roots.swap(own->second);
                m_deviceRoots.erase(own);
            }
        }
        std::exception_ptr ignored;
        deinitializeRoots(roots, ignored);
        // Closed as a destroyed device's are: the driver has dropped its device.
        retireRoots(roots, ignored);
        throw;
    }

    std::lock_guard<std::mutex> lock(m_devicesMutex);
    allocatedDevice_t& entry = m_devices[device];
    entry.device = created.first;
    entry.deallocate = storableDeallocate(std::move(created.second));
    return created.first;
}

void FactoryBaseImpl::destroyDevice(const std::string& device) {
    if (device.empty()) {
        destroyDevice(static_cast<void*>(nullptr));
        return;
    }

    std::shared_ptr<DestroyUnderWay> destroy;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        auto found = m_devices.find(device);
        if (found == m_devices.end() || !found->second.deallocate) throw notAllocated(device);
        // Counted from here on, under the lock that takes the device out of
        // the table, so preDelete sees it in one of the two.
        destroy = std::make_shared<DestroyUnderWay>(*this, device, true);
        // The name stays taken until the driver has deallocated the device.
        destroy->entry = found->second;
        found->second.deallocate = nullptr;
        found->second.destroying = true;
        auto own = m_deviceRoots.find(device);
        if (own != m_deviceRoots.end()) {
            destroy->roots.swap(own->second);
            m_deviceRoots.erase(own);
        }

        // Roots the driver initialized later under its device pointer go with
        // the device, unless another device shares the pointer; those under
        // the null pointer belong to the empty name.
        bool pointerShared = destroy->entry.device == nullptr;
        for (const auto& other : m_devices) {
            if (&other != &*found && other.second.device == destroy->entry.device) {
                pointerShared = true;
                break;
            }
        }
        if (!pointerShared) {
            auto held = m_heldRoots.find(destroy->entry.device);
            if (held != m_heldRoots.end()) {
                appendRoots(destroy->roots, std::move(held->second));
                m_heldRoots.erase(held);
            }
        }
    }

    carryOutDestroy(std::move(destroy));
}

void FactoryBaseImpl::destroyDevice(void* device) {
    std::shared_ptr<DestroyUnderWay> destroy;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        destroy = std::make_shared<DestroyUnderWay>(*this, std::string(), false);
        rootsList_t& roots = destroy->roots;
        auto held = m_heldRoots.find(device);
        if (held != m_heldRoots.end()) {
            roots.swap(held->second);
            m_heldRoots.erase(held);
        }
        // Reservations are skipped: their driver is still allocating.
        for (auto scan = m_devices.begin(); scan != m_devices.end(); ++scan) {
            if (scan->second.device == device && scan->second.deallocate) {
                auto own = m_deviceRoots.find(scan->first);
                if (own != m_deviceRoots.end()) {
                    rootsList_t ownRoots;
                    ownRoots.swap(own->second);
                    m_deviceRoots.erase(own);
                    appendRoots(ownRoots, std::move(roots));
                    roots.swap(ownRoots);
                }
                destroy = std::make_shared<DestroyUnderWay>(*this, scan->first, true);
                destroy->roots.swap(roots);
                destroy->entry = scan->second;
                scan->second.deallocate = nullptr;
                scan->second.destroying = true;
                break;
            }
        }
    }

    carryOutDestroy(std::move(destroy));
}

void FactoryBaseImpl::carryOutDestroy(std::shared_ptr<DestroyUnderWay> destroy) {
    if (RunningCall::mustDestroyLater()) {
        // Inside an allow-change predicate, under the state lock, where no
        // destroy may run. The device is taken out of the tables already: a
        // second destroy, or a create of its name, is refused at once as
        // outside a predicate, and the rest is carried out on this very
        // device once the thread's outermost call has returned.
        afterOutermostCall(destroy, [](const std::shared_ptr<DestroyUnderWay>& later) {
            try {
                later->binding.carryOutDestroy(later);
            } catch (...) {
                logLateFailure(later->binding, "The destroy of " + later->what(), std::current_exception());
            }
        });
        return;
    }

    std::exception_ptr firstError;
    if (insideCallOf(destroy->roots)) {
        // Inside a call of the device this thread may hold what the calls of
        // other threads wait for (a PV being handed out, a push that a state
        // request waits for): no new call gets in once the trees are
        // deinitialized and closed, and every wait, with the release, comes
        // once the outermost call has returned.
        for (const std::shared_ptr<NodeImpl>& root : destroy->roots) {
            try {
                root->deinitializeRootNodeWithoutWaiting(destroy->unsettled);
            } catch (...) {
                if (!firstError) firstError = std::current_exception();
            }
        }
        for (const std::shared_ptr<NodeImpl>& root : destroy->roots) root->close();
        afterOutermostCall(destroy, [](const std::shared_ptr<DestroyUnderWay>& later) {
            PVRegistry::settleKept(later->unsettled);
            for (const std::shared_ptr<NodeImpl>& root : later->roots) {
                root->joinTransitionThreads();
                root->waitUntilIdle();
            }
            std::exception_ptr error;
            later->binding.finishDestroy(*later, error);
            if (error) logLateFailure(later->binding, "The deallocation of the device " + later->name, error);
        });
        if (firstError) std::rethrow_exception(firstError);
        return;
    }

    deinitializeRoots(destroy->roots, firstError);
    retireRoots(destroy->roots, firstError);
    finishDestroy(*destroy, firstError);
    if (firstError) std::rethrow_exception(firstError);
}

void FactoryBaseImpl::closeRootsOfCreation() {
    rootsList_t roots;
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        if (t_creating.empty() || t_creating.back().first != this) return;
        auto own = m_deviceRoots.find(t_creating.back().second);
        if (own != m_deviceRoots.end()) roots = own->second;
    }
    std::exception_ptr ignored;
    retireRoots(roots, ignored);
}

void FactoryBaseImpl::finishDestroy(DestroyUnderWay& destroy, std::exception_ptr& firstError) {
    callDeallocate(destroy.entry, firstError);
    destroy.roots.clear();
    if (!destroy.named) return;
    // Freed unless preDelete took the table meanwhile.
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    auto found = m_devices.find(destroy.name);
    if (found != m_devices.end() && found->second.destroying) m_devices.erase(found);
}

void FactoryBaseImpl::holdNode(void* device, std::shared_ptr<NodeImpl> root) {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    if (!t_creating.empty() && t_creating.back().first == this) {
        m_deviceRoots[t_creating.back().second].push_back(std::move(root));
        return;
    }
    m_heldRoots[device].push_back(std::move(root));
}

void FactoryBaseImpl::loadDriver(const std::string& path) {
    OrvFactoryImpl::getInstance().loadDriver(path);
}

void FactoryBaseImpl::loadNamingRules(std::istream& rules) {
    m_namingRules->load(rules);
}

void FactoryBaseImpl::setNamingRules(const std::string& section) {
    m_namingRules->select(section);
}

const std::string& FactoryBaseImpl::getSeparator(unsigned int level) const {
    return m_namingRules->getSeparator(level, *this);
}

std::string FactoryBaseImpl::getRootNodeName(const std::string& name) const {
    return m_namingRules->getRootNodeName(name);
}

std::string FactoryBaseImpl::getGenericChannelName(const std::string& name) const {
    return m_namingRules->getGenericChannelName(name);
}

std::string FactoryBaseImpl::getInputChannelName(const std::string& name) const {
    return m_namingRules->getInputChannelName(name);
}

std::string FactoryBaseImpl::getOutputChannelName(const std::string& name) const {
    return m_namingRules->getOutputChannelName(name);
}

std::string FactoryBaseImpl::getSourceChannelName(const std::string& name) const {
    return m_namingRules->getSourceChannelName(name);
}

std::string FactoryBaseImpl::getSinkChannelName(const std::string& name) const {
    return m_namingRules->getSinkChannelName(name);
}

std::string FactoryBaseImpl::getStateMachineNodeName(const std::string& name) const {
    return m_namingRules->getStateMachineNodeName(name);
}

std::string FactoryBaseImpl::getInputPVName(const std::string& name) const {
    return m_namingRules->getInputPVName(name);
}

std::string FactoryBaseImpl::getOutputPVName(const std::string& name) const {
    return m_namingRules->getOutputPVName(name);
}

std::string FactoryBaseImpl::getStateMachineSetStateName(const std::string& name) const {
    return m_namingRules->getStateMachineSetStateName(name);
}

std::string FactoryBaseImpl::getStateMachineGetStateName(const std::string& name) const {
    return m_namingRules->getStateMachineGetStateName(name);
}

std::string FactoryBaseImpl::getStateMachineGetGlobalStateName(const std::string& name) const {
    return m_namingRules->getStateMachineGetGlobalStateName(name);
}

std::string FactoryBaseImpl::getDecimationPVName(const std::string& name) const {
    return m_namingRules->getDecimationPVName(name);
}

std::string FactoryBaseImpl::buildNameFromRule(const std::string& name, const std::string& key1,
                                               const std::string& key2, const std::string& key3,
                                               const std::string& key4, const std::string& key5) const {
    return m_namingRules->buildNameFromRule(name, key1, key2, key3, key4, key5);
}

}  // namespace orv
