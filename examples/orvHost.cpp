// orv-host: a host process for drivers and control-system bindings.
//
// Takes a factory handle on a binding found by the library's plug-in search,
// optionally loads naming rules, creates the devices named on the command line
// and hands control to the binding's main loop:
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
// them), which wakes the main loop by interrupting its blocking read.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logLevelText.h"
#include "orv/exceptions.h"
#include "orv/factory.h"
#include "pluginSurvey.h"

namespace {

struct DeviceRequest {
    std::string driver;
    std::string device;
    std::map<std::string, std::string> parameters;
};

struct Options {
    std::string controlSystem;
    std::string namingRules;
    std::string namingSection;
    std::string logLevel;
    std::vector<DeviceRequest> devices;
    bool help = false;
};

const char* const usage =
    "usage: orv-host [--control-system NAME] [--naming-rules FILE [--naming-section SECTION]]\n"
    "                [--log-level LEVEL] [DRIVER:DEVICE[:KEY=VALUE,...]]...\n";

// "DRIVER:DEVICE[:KEY=VALUE,...]"
DeviceRequest parseDevice(const std::string& text) {
    DeviceRequest request;
    std::size_t first = text.find(':');
    if (first == std::string::npos) throw std::invalid_argument("'" + text + "' is not DRIVER:DEVICE[:KEY=VALUE,...]");
    std::size_t second = text.find(':', first + 1);
    request.driver = text.substr(0, first);
    request.device = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (request.driver.empty() || request.device.empty()) {
        throw std::invalid_argument("'" + text + "' names no driver or no device");
    }
    if (second == std::string::npos) return request;

    std::string rest = text.substr(second + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t comma = rest.find(',', start);
        std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw std::invalid_argument("the device parameter '" + item + "' is not KEY=VALUE");
        }
        const std::string key = item.substr(0, equals);
        if (!request.parameters.emplace(key, item.substr(equals + 1)).second) {
            throw std::invalid_argument("the device parameter '" + key + "' is given twice");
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
            if (index + 1 >= argc) throw std::invalid_argument(argument + " needs a value");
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
                throw std::invalid_argument("--log-level takes " + std::string(orvplugins::logLevelNames) +
                                            ", not '" + options.logLevel + "'");
            }
        } else if (argument.compare(0, 2, "--") == 0) {
            throw std::invalid_argument("unknown option " + argument);
        } else {
            options.devices.push_back(parseDevice(argument));
        }
    }
    if (!options.namingSection.empty() && options.namingRules.empty()) {
        throw std::invalid_argument("--naming-section needs --naming-rules");
    }
    return options;
}

void loadNamingRules(orv::Factory& factory, const Options& options) {
    if (options.namingRules.empty()) return;
    std::ifstream rules(options.namingRules);
    if (!rules) throw std::runtime_error("cannot open the naming rules " + options.namingRules);
    factory.loadNamingRules(rules);
    if (!options.namingSection.empty()) factory.setNamingRules(options.namingSection);
}

// What the plug-in search saw, for a user whose binding or driver was not
// found; each line after the library's own message.
void reportSearch(orvplugins::PluginKind kind) {
    std::string text = orvplugins::describeSearch(kind);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::cerr << "orv-host: " << text.substr(start, end - start) << "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::cerr << std::flush;
}

// The thread that takes SIGINT and SIGTERM. The first one ends the main loop:
// the binding's loop on this process's main thread is woken by a signal of
// its own (`wakeSignal`, whose handler does nothing) that interrupts a
// blocking read, and woken again until the loop has returned, since it may
// have been busy when a wake came. A second signal ends the process at once.
class ShutdownOnSignal {
public:
    static const int wakeSignal = SIGUSR1;

    // Blocks the two signals for this thread and every thread started after
    // it; call first thing in main.
    ShutdownOnSignal() : m_mainThread(pthread_self()) {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        struct sigaction wake {};
        wake.sa_handler = [](int) {};
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = 0;  // no SA_RESTART: the interrupted read fails
        sigaction(wakeSignal, &wake, nullptr);
        // The watcher lives until the process ends; it is never joined.
        std::thread([this] { watch(); }).detach();
    }

    // Called when the main loop has returned; no wake comes after it.
    void loopEnded() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loopEnded = true;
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
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_loopEnded) break;
                pthread_kill(m_mainThread, wakeSignal);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Stays, the one thread a second signal can reach, while the
        // devices are destroyed.
        for (;;) pause();
    }

    const pthread_t m_mainThread;
    sigset_t m_signals;
    std::mutex m_mutex;
    bool m_loopEnded = false;  // guarded by m_mutex
    int m_signal = 0;          // guarded by m_mutex
};

}  // namespace

int main(int argc, char** argv) {
    // Before any other thread exists, so that all of them inherit the mask.
    // Never destroyed: its thread may still run while the process exits.
    static ShutdownOnSignal* const signals = new ShutdownOnSignal;
    ShutdownOnSignal& shutdown = *signals;
    try {
        Options options = parseOptions(argc, argv);
        if (options.help) {
            std::cout << usage;
            return 0;
        }
        // The memory binding gives every new device tree this level.
        if (!options.logLevel.empty()) setenv("ORV_LOG_LEVEL", options.logLevel.c_str(), 1);
        std::unique_ptr<orv::Factory> factory;
        try {
            factory.reset(new orv::Factory(options.controlSystem));
        } catch (const orv::ControlSystemNotFound& error) {
            std::cerr << "orv-host: " << error.what() << std::endl;
            reportSearch(orvplugins::controlSystemPlugins);
            return 1;
        }
        loadNamingRules(*factory, options);
        for (const DeviceRequest& request : options.devices) {
            if (shutdown.signalReceived() != 0) break;
            try {
                factory->createDevice(request.driver, request.device, request.parameters);
            } catch (const orv::DriverNotFound& error) {
                std::cerr << "orv-host: " << error.what() << std::endl;
                reportSearch(orvplugins::driverPlugins);
                return 1;
            }
        }
        if (shutdown.signalReceived() == 0) factory->run(argc, argv);
        shutdown.loopEnded();
    } catch (const std::exception& error) {
        shutdown.loopEnded();
        std::cerr << "orv-host: " << error.what() << std::endl;
        return 1;
    }
    // Returning destroys the registry, which destroys every device left.
    const int received = shutdown.signalReceived();
    return received == 0 ? 0 : 128 + received;
}
