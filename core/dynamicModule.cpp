#include "core/dynamicModule.h"

#include <dlfcn.h>

#include <iostream>

namespace orv {

DynamicModule::DynamicModule(const std::string& path)
    : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) {
    if (m_handle == nullptr) {
        const char* error = dlerror();
        std::cerr << (error != nullptr ? error : path.c_str()) << std::endl;
    }
}

DynamicModule::~DynamicModule() {
    if (m_handle != nullptr) dlclose(m_handle);
}

void* DynamicModule::getAddress(const std::string& symbol) const {
    if (m_handle == nullptr) return nullptr;
    return dlsym(m_handle, symbol.c_str());
}

}  // namespace orv
