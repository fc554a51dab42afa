#include "core/orvFactoryImpl.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/directory.h"
#include "core/dynamicModule.h"
#include "orv/exceptions.h"
#include "orv/factoryBaseImpl.h"

namespace orv {

namespace {

// getAddress yields a bare address, so nothing checks these signatures when a library is loaded:
// its exported functions must match them exactly.
typedef FactoryBaseImpl* (*allocateControlSystemEntry_t)();
typedef const char* (*getDeviceNameEntry_t)();
typedef void* (*allocateDeviceEntry_t)(Factory&, const std::string&, const std::map<std::string, std::string>&);
typedef void (*deallocateDeviceEntry_t)(void*);

// "." followed by the folders named in each of the environment variables.
std::list<std::string> searchFolders(const std::vector<const char*>& variables) {
    std::list<std::string> folders{"."};
    for (const char* variable : variables) {
        // An unset variable makes getenv return null, which separateFoldersList turns into an
        // empty list, so it adds no folder.
        folders.splice(folders.end(), OrvFactoryImpl::separateFoldersList(std::getenv(variable)));
    }
    return folders;
}

// Why a plug-in whose entry gave nothing to use is not served, on standard
// error.
void reportSkipped(const std::string& path, const std::string& why) {
    std::cerr << "Skipped library " << path << " because " << why << std::endl;
}

}  // namespace

OrvFactoryImpl& OrvFactoryImpl::getInstance() {
    // A constructor that throws leaves the object unconstructed, so the next
    // call starts over.
    static OrvFactoryImpl instance;
    return instance;
}

OrvFactoryImpl::OrvFactoryImpl() {
    // A later library of a name replaces the earlier one, so a folder listed
    // later (an explicitly set list after the working folder) overrides.
    // What an entry throws leaves the constructor: no registry exists then,
    // and the next use searches again.
    std::list<std::string> folders = searchFolders({"LD_LIBRARY_PATH", "ORV_CONTROL_SYSTEMS"});
    std::list<std::string> files = listFiles(folders, "lib", "OrvControlSystem.so");
    files.splice(files.end(), listFiles(folders, "lib", "OrvControlSystem"));
    for (const std::string& path : files) {
        std::shared_ptr<DynamicModule> module = std::make_shared<DynamicModule>(path);
        auto allocate = reinterpret_cast<allocateControlSystemEntry_t>(module->getAddress("allocateControlSystem"));
        // Not a binding (or not opened: the loader has said why).
        if (allocate == nullptr) continue;
        m_modules.push_back(module);
        std::shared_ptr<FactoryBaseImpl> controlSystem(allocate());
        if (!controlSystem) {
            reportSkipped(path, "its allocateControlSystem entry returned no object");
            continue;
        }
        const std::string name = controlSystem->controlSystemName();
        m_controlSystems[name] = controlSystem;
    }

    folders = searchFolders({"LD_LIBRARY_PATH", "ORV_DEVICES", "ORV_PLUGIN_PATH"});
    for (const std::string& path : listFiles(folders, "lib", "OrvDevice.so")) {
        try {
            loadDriver(path);
        } catch (const DriverDoesNotExportRegistrationFunctions&) {
            std::cout << "Skipped library " << path << " because it does not export the registration functions"
                      << std::endl;
        }
    }
}

OrvFactoryImpl::~OrvFactoryImpl() {
    std::map<std::string, std::shared_ptr<FactoryBaseImpl>> controlSystems;
    {
        std::lock_guard<std::mutex> lock(m_controlSystemsMutex);
        // Works on a copy so that preDelete runs without the mutex, which is not recursive: a
        // binding that looks up a control system while releasing its devices would otherwise block
        // itself. The copy also keeps each binding alive through the loop.
        controlSystems = m_controlSystems;
    }
    // This runs at process exit: a binding that fails to release its devices
    // is reported and the others still get their turn.
    for (const auto& controlSystem : controlSystems) {
        try {
            controlSystem.second->preDelete();
        } catch (const std::exception& error) {
            std::cerr << "The control system " << controlSystem.first
                      << " failed to release its devices: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "The control system " << controlSystem.first
                      << " failed to release its devices: unknown error" << std::endl;
        }
    }
}

void OrvFactoryImpl::loadDriver(const std::string& path) {
    std::shared_ptr<DynamicModule> module = std::make_shared<DynamicModule>(path);
    auto getDeviceName = reinterpret_cast<getDeviceNameEntry_t>(module->getAddress("getDeviceName"));
    auto allocate = reinterpret_cast<allocateDeviceEntry_t>(module->getAddress("allocateDevice"));
    auto deallocate = reinterpret_cast<deallocateDeviceEntry_t>(module->getAddress("deallocateDevice"));
    if (getDeviceName == nullptr || allocate == nullptr || deallocate == nullptr) {
        throw DriverDoesNotExportRegistrationFunctions(
            "The driver " + path + " does not export the registration functions", statusError);
    }

    const char* name = getDeviceName();
    if (name == nullptr) {
        reportSkipped(path, "its getDeviceName entry returned no name");
        return;
    }
    // A driver registered under the name before is replaced.
    registerDriver(name, allocate, deallocate);

    std::lock_guard<std::mutex> lock(m_driversMutex);
    m_modules.push_back(module);
}

// A second registration under the same name replaces the first. Devices already created are not
// affected, since createDevice gave their callers a copy of the deallocate function.
void OrvFactoryImpl::registerDriver(const std::string& name, allocateDevice_t allocateFunction,
                                    deallocateDevice_t deallocateFunction) {
    std::lock_guard<std::mutex> lock(m_driversMutex);
    m_drivers[name] = std::make_pair(std::move(allocateFunction), std::move(deallocateFunction));
}

// The pointer must not be null, as it is used at once to ask for the name. An existing binding of
// that name is replaced.
void OrvFactoryImpl::registerControlSystem(std::shared_ptr<FactoryBaseImpl> controlSystem) {
    std::lock_guard<std::mutex> lock(m_controlSystemsMutex);
    std::string name = controlSystem->controlSystemName();
    m_controlSystems[name] = std::move(controlSystem);
}

// Returns the device with the function that must later deallocate it; the caller takes over both.
// A null device from the driver is passed on as it is.
std::pair<void*, OrvFactoryImpl::deallocateDevice_t> OrvFactoryImpl::createDevice(
    FactoryBaseImpl& controlSystem, const std::string& driverName, const std::string& deviceName,
    const std::map<std::string, std::string>& parameters) {
    allocateDevice_t allocate;
    deallocateDevice_t deallocate;
    {
        std::lock_guard<std::mutex> lock(m_driversMutex);
        auto driver = m_drivers.find(driverName);
        if (driver == m_drivers.end()) {
            throw DriverNotFound("The driver " + driverName + " has not been registered", statusError);
        }
        // Both functions are copied so that the mutex can be released before allocate runs: driver
        // code may take long or register another driver, and a new registration cannot change the
        // pair in use.
        allocate = driver->second.first;
        deallocate = driver->second.second;
    }

    // shared_from_this needs a binding that a shared_ptr already owns.
    Factory factory(controlSystem.shared_from_this());
    void* device = allocate(factory, deviceName, parameters);
    return std::make_pair(device, std::move(deallocate));
}

std::shared_ptr<FactoryBaseImpl> OrvFactoryImpl::getControlSystem(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_controlSystemsMutex);
    // An empty name selects the first binding in the map's key order, not the first registered:
    // with "beta" registered before "alpha" it gives "alpha". With no binding at all it ends in
    // the exception below.
    if (name.empty()) {
        if (!m_controlSystems.empty()) return m_controlSystems.begin()->second;
    } else {
        auto found = m_controlSystems.find(name);
        if (found != m_controlSystems.end()) return found->second;
    }
    throw ControlSystemNotFound("The control system " + name + " cannot be located.", statusError);
}

// Keeps the order of the folders, on which the callers' rule that a later library wins depends. A
// folder that cannot be found is skipped, and an empty file name marks the end of a listing.
std::list<std::string> OrvFactoryImpl::listFiles(const std::list<std::string>& folders, const std::string& prefix,
                                                 const std::string& suffix) {
    std::list<std::string> files;
    for (const std::string& folder : folders) {
        std::unique_ptr<Directory> listing;
        try {
            listing.reset(new Directory(folder));
        } catch (const DirectoryNotFoundError&) {
            // Missing or unreadable alike: a search path names folders that
            // need not be there.
            continue;
        }
        for (std::string name = listing->getNextFileName(); !name.empty(); name = listing->getNextFileName()) {
            // Keeps the subtraction below from wrapping around and the prefix from overlapping the
            // suffix. With "lib" and "OrvDevice.so" a name needs 3 + 12 = 15 characters, so
            // "libOrvDevice.so" just passes.
            if (name.size() < prefix.size() + suffix.size()) continue;
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
            files.push_back(folder + "/" + name);
        }
    }
    return files;
}

// Splits at colons, semicolons and spaces outside quotes. For "/a:/b;;/c" the separators at 2 and
// 5 end "/a" and "/b", the one at 6 finds pieceStart already at 6 and adds nothing, and "/c" is
// the rest from 7.
std::list<std::string> OrvFactoryImpl::separateFoldersList(const char* value) {
    static const std::string separators(":; ");
    static const std::string quotes("'\"");

    std::list<std::string> folders;
    if (value == nullptr) return folders;

    const std::string text(value);
    char openQuote = '\0';
    std::size_t pieceStart = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const char character = text[position];
        if (openQuote != '\0') {
            // Only the character that opened the quotes closes them; the other kind and the
            // separators are ordinary text in between.
            if (character == openQuote) openQuote = '\0';
        } else if (quotes.find(character) != std::string::npos) {
            openQuote = character;
        } else if (separators.find(character) != std::string::npos) {
            if (position > pieceStart) folders.push_back(text.substr(pieceStart, position - pieceStart));
            pieceStart = position + 1;
        }
    }
    // The last piece has no separator behind it. Nothing is added when the text is empty or ends
    // in a separator.
    if (text.size() > pieceStart) folders.push_back(text.substr(pieceStart));
    return folders;
}

// From here on the calls take neither the driver nor the control system mutex; the registry is
// left to do its own locking.
void OrvFactoryImpl::registerInputPV(PVBaseInImpl* pv) { m_pvRegistry.registerInputPV(pv); }
void OrvFactoryImpl::registerOutputPV(PVBaseOutImpl* pv) { m_pvRegistry.registerOutputPV(pv); }
void OrvFactoryImpl::deregisterInputPV(PVBaseInImpl* pv) { m_pvRegistry.deregisterInputPV(pv); }
void OrvFactoryImpl::deregisterOutputPV(PVBaseOutImpl* pv) { m_pvRegistry.deregisterOutputPV(pv); }
void OrvFactoryImpl::subscribe(const std::string& inputPVName, PVBaseOutImpl* outputPV) {
    m_pvRegistry.subscribe(inputPVName, outputPV);
}
void OrvFactoryImpl::subscribe(const std::string& inputPVName, const std::string& outputPVName) {
    m_pvRegistry.subscribe(inputPVName, outputPVName);
}
void OrvFactoryImpl::unsubscribe(PVBaseOutImpl* outputPV) { m_pvRegistry.unsubscribe(outputPV); }
void OrvFactoryImpl::unsubscribe(const std::string& outputPVName) { m_pvRegistry.unsubscribe(outputPVName); }
void OrvFactoryImpl::replicate(const std::string& sourceName, PVBaseInImpl* destination) {
    m_pvRegistry.replicate(sourceName, destination);
}
void OrvFactoryImpl::replicate(const std::string& sourceName, const std::string& destinationName) {
    m_pvRegistry.replicate(sourceName, destinationName);
}
void OrvFactoryImpl::stopReplicationTo(PVBaseInImpl* destination) { m_pvRegistry.stopReplicationTo(destination); }
void OrvFactoryImpl::stopReplicationTo(const std::string& destinationName) {
    m_pvRegistry.stopReplicationTo(destinationName);
}

}  // namespace orv
