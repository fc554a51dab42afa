// orv-host: a host process for drivers and control-system bindings.
//
// Takes a factory handle on a binding found by the library's plug-in search,
// optionally loads naming rules (the section chosen, or the file's only one),
// creates the devices named on the command line and hands control to the
// binding's main loop:
//
//   orv-host [--control-system NAME] [--naming-rules FILE [--naming-section SECTION]]
//            [--log-level LEVEL] [DRIVER:DEVICE[:KEY=VALUE,...]]...
//
// The empty control-system name (the default) selects the first binding by
// name. Devices still alive when the main loop returns are released as the
// process exits, through the registry: each driver's "deallocateDevice" runs.
//
// SIGINT and SIGTERM end the main loop the same way, and the process then
// exits with 128 plus the signal's number; a second signal ends it at once.
// The signals are taken by a thread of their own (every other thread blocks
// them), which asks the binding to stop through the descriptor it names in
// "ORV_HOST_STOP_FD" (see ShutdownOnSignal).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logLevelText.h"
#include "namingRulesLayout.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "pluginSurvey.h"
#include "shownText.h"

namespace {

using orvplugins::quotedText;
using orvplugins::shownMessage;
using orvplugins::shownText;

struct DeviceRequest {
    std::string driver;
    std::string device;
    std::map<std::string, std::string> parameters;
};

struct Options {
    std::string controlSystem;
    // Given, even as an empty text, or not.
    std::optional<std::string> namingRules;
    std::optional<std::string> namingSection;
    std::string logLevel;
    std::vector<DeviceRequest> devices;
    bool help = false;
};

const char* const usage =
    "usage: orv-host [--control-system NAME] [--naming-rules FILE [--naming-section SECTION]]\n"
    "                [--log-level LEVEL] [DRIVER:DEVICE[:KEY=VALUE,...]]...\n";

const char* const helpText =
    "Takes a handle on a control-system binding, creates the devices named (each by its driver, with the\n"
    "driver's parameters) and runs the binding's main loop. SIGINT or SIGTERM ends the loop: every device\n"
    "is destroyed and the host exits with 128 plus the signal's number; a second signal ends it at once.\n"
    "\n"
    "options:\n"
    "  --control-system NAME     the binding of that name (default: the first binding by name)\n"
    "  --naming-rules FILE       INI naming rules for the external names of the devices' objects\n"
    "  --naming-section SECTION  the section of the naming rules to use (with --naming-rules); by default\n"
    "                            the file's only section: a file of several sections needs it, and keys\n"
    "                            before the first section are refused\n"
    "  --log-level LEVEL         debug, info, warning, error or none: the initial log level of every\n"
    "                            device tree (through the memory binding; sets ORV_LOG_LEVEL)\n"
    "  -h, --help                this text\n"
    "\n"
    "environment (folder lists are separated by ':', ';' or a blank):\n"
    "  LD_LIBRARY_PATH           folders searched for bindings and drivers, after the working folder\n"
    "  ORV_CONTROL_SYSTEMS       folders searched for bindings (lib*OrvControlSystem.so), after\n"
    "                            LD_LIBRARY_PATH\n"
    "  ORV_DEVICES               folders searched for drivers (lib*OrvDevice.so), after LD_LIBRARY_PATH\n"
    "  ORV_PLUGIN_PATH           more folders searched for drivers, after ORV_DEVICES\n"
    "  ORV_LOG_LEVEL             the initial log level of every device tree, read by the memory binding\n"
    "                            when --log-level is not given\n"
    "  ORV_HOST_STOP_FD          not read: set by the host for the binding, the descriptor that tells its\n"
    "                            main loop to return\n";

// A command line the host cannot use: reported with the usage.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "DRIVER:DEVICE[:KEY=VALUE,...]"
DeviceRequest parseDevice(const std::string& text) {
    DeviceRequest request;
    std::size_t first = text.find(':');
    if (first == std::string::npos) throw UsageError(quotedText(text) + " is not DRIVER:DEVICE[:KEY=VALUE,...]");
    std::size_t second = text.find(':', first + 1);
    request.driver = text.substr(0, first);
    request.device = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (request.driver.empty() || request.device.empty()) {
        throw UsageError(quotedText(text) + " names no driver or no device");
    }
    // The console takes the device by its name: one it could not type is
    // refused here as it is there.
    try {
        orvplugins::checkDeviceName(request.device);
    } catch (const std::invalid_argument& error) {
        throw UsageError(error.what());
    }
    if (second == std::string::npos) return request;

    std::string rest = text.substr(second + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t comma = rest.find(',', start);
        std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw UsageError("the device parameter " + quotedText(item) + " is not KEY=VALUE");
        }
        const std::string key = item.substr(0, equals);
        if (!request.parameters.emplace(key, item.substr(equals + 1)).second) {
            throw UsageError("the device parameter " + quotedText(key) + " is given twice");
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return request;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        auto value = [&]() -> std::string {
            if (index + 1 >= argc) throw UsageError(argument + " needs a value");
            return argv[++index];
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--control-system") {
            options.controlSystem = value();
        } else if (argument == "--naming-rules") {
            options.namingRules = value();
        } else if (argument == "--naming-section") {
            options.namingSection = value();
        } else if (argument == "--log-level") {
            options.logLevel = value();
            orv::logLevel_t level;
            if (!orvplugins::parseLogLevel(options.logLevel, &level)) {
                throw UsageError("--log-level takes " + std::string(orvplugins::logLevelNames) +
                                            ", not " + quotedText(options.logLevel));
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw UsageError("unknown option " + argument);
        } else {
            options.devices.push_back(parseDevice(argument));
        }
    }
    if (options.namingSection && !options.namingRules) {
        throw UsageError("--naming-section needs --naming-rules");
    }
    return options;
}

// Every message of the host is shown with the console's escapes
// (shownMessage), so a name or a value given on the command line never
// reaches the terminal raw.
//
// The library applies a section only when one is selected, and selects a
// text's only section by itself: a file of several sections with none chosen,
// or keys before the first section, would be applied silently not at all.
// The host refuses those, naming the sections it found.
void loadNamingRules(orv::Factory& factory, const Options& options) {
    if (!options.namingRules) return;
    const std::string& path = *options.namingRules;
    const std::string rulesName = "the naming rules " + path;
    if (path.empty()) throw std::runtime_error("cannot open the naming rules '': no file is named");
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot open " + rulesName);
    // Read once, so that a pipe serves as well as a file.
    std::string text;
    for (std::string line; std::getline(file, line);) text += line + "\n";
    if (file.bad() || !file.eof()) throw std::runtime_error("cannot read " + rulesName);
    const orvhost::NamingRulesLayout layout = orvhost::namingRulesLayout(text);
    if (options.namingSection && options.namingSection->empty()) {
        throw std::runtime_error(rulesName + " have no section '': name a section");
    }
    // The library's own refusals (a syntax error, a rule it cannot use) name
    // the line or the rule; the file is named here.
    std::string section;
    try {
        std::istringstream rules(text);
        factory.loadNamingRules(rules);
    } catch (const std::exception& error) {
        throw std::runtime_error(rulesName + ": " + error.what());
    }
    section = orvhost::sectionToApply(layout, options.namingSection.value_or(""), path);
    try {
        factory.setNamingRules(section);
    } catch (const std::exception& error) {
        throw std::runtime_error(rulesName + ", section " + section + ": " + error.what());
    }
}

// The names of the bindings the library loaded, which --control-system takes,
// in name order: the first is the one the empty name selects.
void reportBindings() {
    std::set<std::string> names;
    for (const orvplugins::FoundPlugin& plugin : orvplugins::findPlugins(orvplugins::controlSystemPlugins, true)) {
        if (!plugin.name.empty()) names.insert(shownText(plugin.name));
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    std::cerr << "orv-host: " << (names.empty() ? "no binding was found" : "bindings found: " + list) << "\n";
}

// What the plug-in search saw, for a user whose binding or driver was not
// found; each line after the library's own message.
void reportSearch(orvplugins::PluginKind kind) {
    std::string text = orvplugins::describeSearch(kind, true);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::cerr << "orv-host: " << shownText(text.substr(start, end - start)) << "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::cerr << std::flush;
}

// The thread that takes SIGINT and SIGTERM. The first one asks the binding's
// main loop to return: the host holds a pipe whose read end it names in
// "ORV_HOST_STOP_FD", and closes the write end, which leaves the read end
// readable for good. A binding that watches it ends its loop; the memory
// binding's console takes no further line and cuts a "pushed" wait short. A
// second signal ends the process at once.
class ShutdownOnSignal {
public:
    // Blocks the two signals for this thread and every thread started after
    // it; call first thing in main, before any other thread exists.
    ShutdownOnSignal() {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        // Close-on-exec, so that no program the drivers start holds it.
        if (pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the stop pipe");
        // Standard streams the host was started without must stay closed:
        // the binding would take the pipe for its input.
        for (int& end : m_stopPipe) {
            if (end > STDERR_FILENO) continue;
            const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) throw std::runtime_error("cannot make the stop pipe");
            close(end);
            end = moved;
        }
        setenv("ORV_HOST_STOP_FD", std::to_string(m_stopPipe[0]).c_str(), 1);
        // The watcher lives until the process ends; it is never joined.
        std::thread([this] { watch(); }).detach();
    }

    // 0, or the signal that asked for the shutdown.
    int signalReceived() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_signal;
    }

private:
    void watch() {
        int received = 0;
        if (sigwait(&m_signals, &received) != 0) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signal = received;
        }
        // From now on a signal has its default effect on this thread: it
        // ends the process at once.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
        close(m_stopPipe[1]);
        // Stays, the one thread a second signal can reach, while the
        // devices are destroyed.
        for (;;) pause();
    }

    sigset_t m_signals;
    // The read end stays open for the process's life: the binding watches it.
    int m_stopPipe[2] = {-1, -1};
    std::mutex m_mutex;
    int m_signal = 0;  // guarded by m_mutex
};

}  // namespace

int main(int argc, char** argv) {
    // Before any other thread exists, so that all of them inherit the mask.
    // Never destroyed: its thread may still run while the process exits.
    static ShutdownOnSignal* signals = nullptr;
    try {
        signals = new ShutdownOnSignal;
    } catch (const std::exception& error) {
        std::cerr << "orv-host: " << error.what() << std::endl;
        return 1;
    }
    ShutdownOnSignal& shutdown = *signals;
    // A reader that leaves early must not end the host before its devices are
    // released: a write to the closed pipe fails, and the binding says so.
    signal(SIGPIPE, SIG_IGN);
    try {
        Options options = parseOptions(argc, argv);
        if (options.help) {
            std::cout << usage << "\n" << helpText;
            return 0;
        }
        // The memory binding gives every new device tree this level.
        if (!options.logLevel.empty()) setenv("ORV_LOG_LEVEL", options.logLevel.c_str(), 1);
        std::unique_ptr<orv::Factory> factory;
        try {
            factory.reset(new orv::Factory(options.controlSystem));
        } catch (const orv::ControlSystemNotFound& error) {
            std::cerr << "orv-host: " << shownMessage(error.what()) << std::endl;
            reportBindings();
            reportSearch(orvplugins::controlSystemPlugins);
            return 1;
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            // The plug-in search runs here, with the plug-ins' entries.
            throw std::runtime_error("the plug-in search failed with an exception that is no std::exception");
        }
        loadNamingRules(*factory, options);
        for (const DeviceRequest& request : options.devices) {
            if (shutdown.signalReceived() != 0) break;
            try {
                factory->createDevice(request.driver, request.device, request.parameters);
            } catch (const orv::DriverNotFound& error) {
                std::cerr << "orv-host: " << shownMessage(error.what()) << std::endl;
                reportSearch(orvplugins::driverPlugins);
                return 1;
            } catch (const std::exception& error) {
                // A rule is checked when a name is made with it: the file is
                // named here, as for the other faults of the rules.
                const std::string text = error.what();
                if (options.namingRules && text.compare(0, 16, "The naming rule ") == 0) {
                    throw std::runtime_error("the naming rules " + *options.namingRules + ": " + text);
                }
                throw;
            } catch (...) {
                throw std::runtime_error("the driver " + request.driver + " failed to create " + request.device +
                                         " with an exception that is no std::exception");
            }
        }
        if (shutdown.signalReceived() == 0) {
            try {
                factory->run(argc, argv);
            } catch (const std::exception&) {
                throw;
            } catch (...) {
                throw std::runtime_error("the binding's main loop failed with an exception that is no "
                                         "std::exception");
            }
        }
    } catch (const UsageError& error) {
        std::cerr << "orv-host: " << shownMessage(error.what()) << "\n"
                  << usage << "(orv-host --help tells more)" << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "orv-host: " << shownMessage(error.what()) << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "orv-host: failed with an exception that is no std::exception" << std::endl;
        return 1;
    }
    // Returning destroys the registry, which destroys every device left.
    const int received = shutdown.signalReceived();
    return received == 0 ? 0 : 128 + received;
}
