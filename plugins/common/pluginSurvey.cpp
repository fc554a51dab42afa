#include "pluginSurvey.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "orv/factoryBaseImpl.h"

namespace orvplugins {

namespace {

// Folder lists are split at ':', ';' and blanks; a quote protects separators
// up to the next quote of its kind and stays part of the name.
std::vector<std::string> foldersOf(const std::string& list) {
    std::vector<std::string> folders;
    std::string current;
    char quote = '\0';
    // For example, a:"b:c";d gives the three folders a, "b:c" (quotes included) and d. A quote
    // that is never closed protects everything up to the end of the list.
    for (char character : list) {
        if (quote != '\0') {
            if (character == quote) quote = '\0';
            current += character;
        } else if (character == ':' || character == ';' || character == ' ') {
            // Empty pieces are dropped, so doubled, leading or trailing separators add no folder.
            if (!current.empty()) folders.push_back(current);
            current.clear();
        } else {
            if (character == '\'' || character == '"') quote = character;
            current += character;
        }
    }
    if (!current.empty()) folders.push_back(current);
    return folders;
}

// The library searches once, when it is first used, which is when this code
// is loaded into the host or when the library loads the binding that holds
// it: the working folder and the folder lists are taken then, so that a
// listing made later (after a driver changed the working folder, say) shows
// what the search found.
struct SearchSetting {
    std::string workingFolder;
    // The value of each variable, or none when it was not set.
    std::map<std::string, std::optional<std::string>> variables;
};

const SearchSetting& searchSetting() {
    static const SearchSetting setting = [] {
        SearchSetting taken;
        char* folder = getcwd(nullptr, 0);
        if (folder != nullptr) taken.workingFolder = folder;
        std::free(folder);
        for (const char* variable : {"LD_LIBRARY_PATH", "ORV_CONTROL_SYSTEMS", "ORV_DEVICES", "ORV_PLUGIN_PATH"}) {
            const char* value = std::getenv(variable);
            taken.variables[variable] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
        return taken;
    }();
    return setting;
}
[[maybe_unused]] const SearchSetting& takenAtLoad = searchSetting();

SearchedPlace variablePlace(const char* variable) {
    SearchedPlace place;
    place.source = variable;
    const std::optional<std::string>& value = searchSetting().variables.at(variable);
    place.isSet = value.has_value();
    if (value) place.value = *value;
    place.folders = foldersOf(place.value);
    return place;
}

// A path of the search as the library opened it: relative to the working
// folder of that moment.
std::string openedPath(const std::string& path) {
    if (path.empty() || path[0] == '/' || searchSetting().workingFolder.empty()) return path;
    return searchSetting().workingFolder + "/" + path;
}

bool hasPrefixAndSuffix(const std::string& name, const std::string& prefix, const std::string& suffix) {
    // The length test comes first: it keeps the subtraction below from wrapping and stops prefix
    // and suffix from sharing characters. With "lib" (3) and "OrvDevice.so" (12), a name needs at
    // least 15 characters.
    return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> files;
    DIR* directory = opendir(openedPath(folder).c_str());
    if (directory == nullptr) return files;
    while (dirent* entry = readdir(directory)) {
        if (hasPrefixAndSuffix(entry->d_name, "lib", suffix)) files.push_back(folder + "/" + entry->d_name);
    }
    closedir(directory);
    return files;
}

// The handle of an already loaded library, or null; never loads one. Only a
// regular file is looked at, as the library's loader does: opening a FIFO
// would block.
void* loadedModule(const std::string& path) {
    const std::string opened = openedPath(path);
    struct stat status;
    if (stat(opened.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    return dlopen(opened.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// The name a driver library registered under, as the library's loader takes
// it: all three entries exported and a name given; empty otherwise.
std::string driverName(void* module) {
    typedef const char* (*getDeviceName_t)();
    auto getName = reinterpret_cast<getDeviceName_t>(dlsym(module, "getDeviceName"));
    if (getName == nullptr || dlsym(module, "allocateDevice") == nullptr ||
        dlsym(module, "deallocateDevice") == nullptr) {
        return std::string();
    }
    try {
        const char* name = getName();
        return name != nullptr ? name : std::string();
    } catch (...) {
        return std::string();
    }
}

FoundPlugin surveyed(const std::string& path, PluginKind kind) {
    FoundPlugin plugin;
    plugin.path = path;
    if (void* module = loadedModule(path)) {
        plugin.loaded = true;
        // Bindings get no name here, because asking for one means creating a binding; see
        // bindingName.
        if (kind == driverPlugins) plugin.name = driverName(module);
        dlclose(module);
    }
    return plugin;
}

// A later library found under a name replaces the earlier one, as in the
// library's search: only the last file of each name keeps the name here (one
// file found twice keeps it both times).
void keepServingFileOfEachName(std::vector<FoundPlugin>& found) {
    std::vector<std::string> files(found.size());
    std::map<std::string, std::string> servingFile;
    for (std::size_t index = 0; index < found.size(); ++index) {
        if (found[index].name.empty()) continue;
        char* resolved = realpath(openedPath(found[index].path).c_str(), nullptr);
        files[index] = resolved != nullptr ? resolved : found[index].path;
        std::free(resolved);
        servingFile[found[index].name] = files[index];
    }
    for (std::size_t index = 0; index < found.size(); ++index) {
        if (!found[index].name.empty() && servingFile[found[index].name] != files[index]) found[index].name.clear();
    }
}

}  // namespace

std::vector<SearchedPlace> searchedPlaces(PluginKind kind) {
    SearchedPlace current;
    current.source = ".";
    current.value = ".";
    current.isSet = true;
    current.folders = {"."};
    // The order matters: findPlugins reports files in the order of these places.
    std::vector<SearchedPlace> places{current, variablePlace("LD_LIBRARY_PATH")};
    if (kind == controlSystemPlugins) {
        places.push_back(variablePlace("ORV_CONTROL_SYSTEMS"));
    } else {
        places.push_back(variablePlace("ORV_DEVICES"));
        places.push_back(variablePlace("ORV_PLUGIN_PATH"));
    }
    return places;
}

std::vector<FoundPlugin> findPlugins(PluginKind kind, bool nameBindings) {
    std::vector<std::string> suffixes;
    if (kind == controlSystemPlugins) {
        suffixes = {"OrvControlSystem.so", "OrvControlSystem"};
    } else {
        suffixes = {"OrvDevice.so"};
    }
    std::vector<FoundPlugin> found;
    for (const std::string& suffix : suffixes) {
        for (const SearchedPlace& place : searchedPlaces(kind)) {
            for (const std::string& folder : place.folders) {
                for (const std::string& path : filesIn(folder, suffix)) found.push_back(surveyed(path, kind));
            }
        }
    }
    if (kind == controlSystemPlugins && nameBindings) {
        for (FoundPlugin& plugin : found) {
            if (plugin.loaded) plugin.name = bindingName(plugin.path);
        }
    }
    keepServingFileOfEachName(found);
    return found;
}

std::string bindingName(const std::string& path) {
    void* module = loadedModule(path);
    if (module == nullptr) return std::string();
    typedef orv::FactoryBaseImpl* (*allocateControlSystem_t)();
    auto allocate = reinterpret_cast<allocateControlSystem_t>(dlsym(module, "allocateControlSystem"));
    std::string name;
    try {
        // The binding is owned inside the try block, so it is destroyed before dlclose gives up
        // the reference to the library that holds its code.
        std::unique_ptr<orv::FactoryBaseImpl> binding(allocate != nullptr ? allocate() : nullptr);
        if (binding) name = binding->controlSystemName();
    } catch (...) {
        // A binding that cannot be made is shown by its file alone.
    }
    dlclose(module);
    return name;
}

std::string describeSearch(PluginKind kind, bool nameBindings) {
    const bool drivers = kind == driverPlugins;
    std::string text = drivers ? "driver plug-ins (lib*OrvDevice.so) were searched in:\n"
                               : "control-system plug-ins (lib*OrvControlSystem.so, lib*OrvControlSystem) were "
                                 "searched in:\n";
    for (const SearchedPlace& place : searchedPlaces(kind)) {
        if (place.source == ".") {
            text += "  . (the working folder)\n";
        } else if (place.isSet) {
            text += "  " + place.source + "=\"" + place.value + "\"\n";
        } else {
            text += "  " + place.source + " (not set)\n";
        }
    }
    std::vector<FoundPlugin> found = findPlugins(kind, nameBindings);
    text += found.empty() ? "and none was found\n" : "and found:\n";
    for (const FoundPlugin& plugin : found) {
        text += "  " + plugin.path;
        if (!plugin.loaded) {
            text += " (not loaded)";
        } else if (!plugin.name.empty()) {
            text += (drivers ? " (driver " : " (binding ") + plugin.name + ")";
        }
        text += "\n";
    }
    return text;
}

std::string driverOfCaller() {
    void* frames[128];
    const int count = backtrace(frames, 128);
    // Frames run from the innermost call outwards, so the nearest driver that gives a name wins.
    // Callers beyond 128 frames are not seen.
    for (int index = 0; index < count; ++index) {
        Dl_info info{};
        if (dladdr(frames[index], &info) == 0 || info.dli_fname == nullptr) continue;
        const std::string path = info.dli_fname;
        const std::string suffix = "OrvDevice.so";
        if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        void* module = loadedModule(path);
        if (module == nullptr) continue;
        std::string name = driverName(module);
        dlclose(module);
        if (!name.empty()) return name;
    }
    return std::string();
}

bool isModuleOf(const std::string& path, const void* code) {
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_fname == nullptr) return false;
    void* own = loadedModule(info.dli_fname);
    void* other = loadedModule(path);
    // Handles are compared instead of paths, since dlopen returns the same handle for one library
    // reached by different paths. The null test keeps two libraries that are not loaded from
    // counting as the same.
    const bool same = own != nullptr && own == other;
    if (own != nullptr) dlclose(own);
    if (other != nullptr) dlclose(other);
    return same;
}

}  // namespace orvplugins
