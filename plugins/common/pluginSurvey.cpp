/*
 * Looks for driver and control-system plug-in files in the working folder and in the folders named
 * by environment variables, and turns the result into text for a user. The list of places drives
 * the file search, and the description prints both. The lookups only ask for libraries the process
 * has already loaded, so searching never brings a plug-in in. Nothing is kept between calls: the
 * environment and the folders are read again each time, so two calls can differ.
 */
#include "pluginSurvey.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

SearchedPlace variablePlace(const char* variable) {
    SearchedPlace place;
    place.source = variable;
    const char* value = std::getenv(variable);
    // An unset variable and an empty one both give no folders; this flag lets describeSearch tell
    // them apart.
    place.isSet = value != nullptr;
    if (value != nullptr) place.value = value;
    place.folders = foldersOf(place.value);
    return place;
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
    DIR* directory = opendir(folder.c_str());
    // A folder that is missing or cannot be read counts as one without plug-ins.
    if (directory == nullptr) return files;
    while (dirent* entry = readdir(directory)) {
        if (hasPrefixAndSuffix(entry->d_name, "lib", suffix)) files.push_back(folder + "/" + entry->d_name);
    }
    closedir(directory);
    return files;
}

// The handle of an already loaded library, or null; never loads one.
void* loadedModule(const std::string& path) {
    // A handle that is returned holds one more reference to the library, so every caller must pass
    // it to dlclose.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::string driverName(void* module) {
    typedef const char* (*getDeviceName_t)();
    auto getName = reinterpret_cast<getDeviceName_t>(dlsym(module, "getDeviceName"));
    const char* name = getName != nullptr ? getName() : nullptr;
    // The text is copied into a string here, while the caller still holds the module; the pointer
    // may lead into the library's own memory.
    return name != nullptr ? name : std::string();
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

std::vector<FoundPlugin> findPlugins(PluginKind kind) {
    std::vector<std::string> suffixes;
    if (kind == controlSystemPlugins) {
        suffixes = {"OrvControlSystem.so", "OrvControlSystem"};
    } else {
        suffixes = {"OrvDevice.so"};
    }
    std::vector<FoundPlugin> found;
    // With the suffix as the outer loop, the ".so" bindings of all places come before those
    // without an extension. A folder listed twice has its files reported twice.
    for (const std::string& suffix : suffixes) {
        for (const SearchedPlace& place : searchedPlaces(kind)) {
            for (const std::string& folder : place.folders) {
                for (const std::string& path : filesIn(folder, suffix)) found.push_back(surveyed(path, kind));
            }
        }
    }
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
    std::vector<FoundPlugin> found = findPlugins(kind);
    text += found.empty() ? "and none was found\n" : "and found:\n";
    for (const FoundPlugin& plugin : found) {
        text += "  " + plugin.path;
        if (!plugin.loaded) {
            text += " (not loaded)";
        } else if (!plugin.name.empty()) {
            // A loaded driver that gives no name is listed by its path alone.
            text += " (driver " + plugin.name + ")";
        } else if (nameBindings && kind == controlSystemPlugins) {
            const std::string name = bindingName(plugin.path);
            if (!name.empty()) text += " (binding " + name + ")";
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
