// orv::DynamicModule: one plug-in library opened by the registry.
//
// The library is opened with all symbols bound at once and never unloaded, so
// code and objects that came from it stay usable after the module object is
// gone. Its symbols are kept to itself: two plug-ins that define a class or a
// function of one name each run their own. A library that cannot be opened
// is reported on standard error with the loader's reason and offers no
// symbols.
//
// Thread safety: getAddress may be called from any thread.
#ifndef ORV_CORE_DYNAMICMODULE_H
#define ORV_CORE_DYNAMICMODULE_H

#include <string>

namespace orv {

class DynamicModule {
public:
    explicit DynamicModule(const std::string& path);
    ~DynamicModule();

    DynamicModule(const DynamicModule&) = delete;
    DynamicModule& operator=(const DynamicModule&) = delete;

    // The address of an exported symbol; null when absent or when the library
    // could not be opened.
    void* getAddress(const std::string& symbol) const;

private:
    void* m_handle;
};

}  // namespace orv

#endif
