#include "core/dynamicModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <iostream>

namespace orv {

namespace {

// Opening a FIFO or a device blocks or reads what is not a library; only
// regular files (links followed) are handed to the loader. A path that cannot
// be examined goes to the loader, which reports it or finds it in its own
// search path.
bool isLoadable(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return true;
    return S_ISREG(status.st_mode);
}

// RTLD_LOCAL: with global symbols, the weak symbols of a plug-in loaded later
// (inline functions, lambdas' invokers, vtables of classes that share a name)
// would bind to those of one loaded earlier, and one driver would run
// another's code. Nothing here looks a plug-in's symbols up but through its
// own handle.
void* open(const std::string& path) {
    if (!isLoadable(path)) {
        std::cerr << path << ": not a regular file" << std::endl;
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* error = dlerror();
        std::cerr << (error != nullptr ? error : path.c_str()) << std::endl;
    }
    return handle;
}

}  // namespace

DynamicModule::DynamicModule(const std::string& path) : m_handle(open(path)) {}

DynamicModule::~DynamicModule() {
    if (m_handle != nullptr) dlclose(m_handle);
}

void* DynamicModule::getAddress(const std::string& symbol) const {
    if (m_handle == nullptr) return nullptr;
    return dlsym(m_handle, symbol.c_str());
}

}  // namespace orv
