// orv::OrvFactoryImpl: the process-wide registry of control systems, drivers,
// loaded plug-in modules and registered PVs.
//
// Created by the first call to getInstance (its constructor loads the plug-ins
// found in the folders named by the environment) and destroyed at process exit,
// after every binding was asked to release its devices. If construction throws,
// the next getInstance tries again.
//
// Thread safety: every operation may be called from any thread. The
// control-system and driver locks are innermost; the PV lock is taken after the
// initialization mutex, a binding's device lock and the receiver locks of a
// running hand-out, and only tries a PV's lock (see PVRegistry). Lock order:
// the table in docs/architecture.md.
#ifndef ORV_CORE_ORVFACTORYIMPL_H
#define ORV_CORE_ORVFACTORYIMPL_H

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/pvRegistry.h"
#include "orv/factory.h"

namespace orv {

class DynamicModule;
class FactoryBaseImpl;
class PVBaseInImpl;
class PVBaseOutImpl;

class OrvFactoryImpl {
public:
    typedef Factory::allocateDevice_t allocateDevice_t;
    typedef Factory::deallocateDevice_t deallocateDevice_t;

    static OrvFactoryImpl& getInstance();

    OrvFactoryImpl(const OrvFactoryImpl&) = delete;
    OrvFactoryImpl& operator=(const OrvFactoryImpl&) = delete;

    // Plug-ins, drivers and bindings.
    void loadDriver(const std::string& path);
    void registerDriver(const std::string& name, allocateDevice_t allocateFunction,
                        deallocateDevice_t deallocateFunction);
    void registerControlSystem(std::shared_ptr<FactoryBaseImpl> controlSystem);
    std::pair<void*, deallocateDevice_t> createDevice(FactoryBaseImpl& controlSystem, const std::string& driverName,
                                                      const std::string& deviceName,
                                                      const std::map<std::string, std::string>& parameters);
    std::shared_ptr<FactoryBaseImpl> getControlSystem(const std::string& name);

    static std::list<std::string> listFiles(const std::list<std::string>& folders, const std::string& prefix,
                                            const std::string& suffix);
    static std::list<std::string> separateFoldersList(const char* value);

    // PV registry and routing (see PVRegistry); names are internal full names.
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

private:
    OrvFactoryImpl();
    ~OrvFactoryImpl();

    // Neither of these two locks is held together with any other lock.
    std::map<std::string, std::shared_ptr<FactoryBaseImpl>> m_controlSystems;  // guarded by m_controlSystemsMutex
    std::mutex m_controlSystemsMutex;
    std::map<std::string, std::pair<allocateDevice_t, deallocateDevice_t>> m_drivers;  // guarded by m_driversMutex
    std::mutex m_driversMutex;
    std::list<std::shared_ptr<DynamicModule>> m_modules;  // guarded by m_driversMutex
    PVRegistry m_pvRegistry;
};

}  // namespace orv

#endif
