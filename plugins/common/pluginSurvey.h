// orvplugins: a look at the plug-ins the library found, from outside it.
//
// The library searches fixed folders for plug-in files and keeps what it
// loaded to itself; a host or a binding that wants to tell a user what is
// there (or why nothing is) looks at the same folders and asks the dynamic
// loader which of the files are loaded:
//
//   for (const orvplugins::FoundPlugin& driver : orvplugins::findPlugins(orvplugins::driverPlugins))
//       std::cout << driver.name << " " << driver.path << "\n";
//
// Thread safety: the functions hold no state; they read the environment.
#ifndef ORV_PLUGINS_COMMON_PLUGINSURVEY_H
#define ORV_PLUGINS_COMMON_PLUGINSURVEY_H

#include <string>
#include <vector>

namespace orvplugins {

enum PluginKind { controlSystemPlugins, driverPlugins };

// One place searched: "." or an environment variable with its value and the
// folders it names.
struct SearchedPlace {
    std::string source;
    std::string value;
    bool isSet = false;
    std::vector<std::string> folders;
};

struct FoundPlugin {
    std::string path;
    // Whether the library loaded the file.
    bool loaded = false;
    // The name the file serves: a loaded driver's (from its "getDeviceName"),
    // or, where asked for, a loaded binding's (see bindingName). Empty for a
    // file that serves no name, also for one whose name a file found later
    // took over: the later plug-in of a name replaces the earlier.
    std::string name;
};

// The places searched for a kind of plug-in, in search order.
std::vector<SearchedPlace> searchedPlaces(PluginKind kind);
// The files of that kind in those places, in search order; with
// `nameBindings`, loaded binding files are named through bindingName.
std::vector<FoundPlugin> findPlugins(PluginKind kind, bool nameBindings = false);
// The places searched and the files found, as lines for a user; with
// `nameBindings`, each binding file shows the binding name it serves.
std::string describeSearch(PluginKind kind, bool nameBindings = false);
// The controlSystemName() of the binding in a loaded binding file, or empty
// when the file is not loaded or makes no binding. Asks a binding object of
// its own for the name and destroys it again, as the library does when it
// loads the file: for a listing a user asked for, or a program about to
// report and end.
std::string bindingName(const std::string& path);
// The name of the loaded driver library whose code is on the calling
// thread's stack (the driver building a device), or empty.
std::string driverOfCaller();
// Whether the plug-in file is the loaded module that contains `code`.
bool isModuleOf(const std::string& path, const void* code);

}  // namespace orvplugins

#endif
