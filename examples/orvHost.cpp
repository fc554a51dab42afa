// orv-host: a host process for drivers and control-system bindings.
//
// Takes a factory handle on a binding found by the library's plug-in search,
// optionally loads naming rules, creates the devices named on the command line
// and hands control to the binding's main loop:
//
//   orv-host [--control-system NAME] [--naming-rules FILE [--naming-section SECTION]]
//            [DRIVER:DEVICE[:KEY=VALUE,...]]...
//
// The empty control-system name (the default) selects the first binding by
// name. Devices still alive when the main loop returns are released as the
// process exits.
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "orv/factory.h"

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
    std::vector<DeviceRequest> devices;
    bool help = false;
};

const char* const usage =
    "usage: orv-host [--control-system NAME] [--naming-rules FILE [--naming-section SECTION]]\n"
    "                [DRIVER:DEVICE[:KEY=VALUE,...]]...\n";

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
        request.parameters[item.substr(0, equals)] = item.substr(equals + 1);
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

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options = parseOptions(argc, argv);
        if (options.help) {
            std::cout << usage;
            return 0;
        }
        orv::Factory factory(options.controlSystem);
        loadNamingRules(factory, options);
        for (const DeviceRequest& request : options.devices) {
            factory.createDevice(request.driver, request.device, request.parameters);
        }
        factory.run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "orv-host: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
