#include "simulatorDevice.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "orv/node.h"
#include "shownText.h"

namespace orvsimulator {

namespace {

const unsigned maximumChannels = 64;

unsigned parseChannels(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > static_cast<long>(maximumChannels)) {
        throw std::invalid_argument("The simulator parameter channels must be a number from 1 to " +
                                    std::to_string(maximumChannels) + ", not " + orvplugins::quotedText(text));
    }
    return static_cast<unsigned>(value);
}

}  // namespace

SimulatorSettings settingsFromParameters(const std::map<std::string, std::string>& parameters) {
    SimulatorSettings settings;
    for (const auto& parameter : parameters) {
        if (parameter.first == "channels") {
            settings.channels = parseChannels(parameter.second);
        } else {
            throw std::invalid_argument("The simulator has no parameter " + orvplugins::quotedText(parameter.first));
        }
    }
    return settings;
}

SimulatorDevice::SimulatorDevice(orv::Factory& factory, const std::string& deviceName,
                                 const std::map<std::string, std::string>& parameters)
    : m_settings(settingsFromParameters(parameters)), m_root(deviceName, orv::genericNode), m_monitor("Monitor"),
      m_generator("Generator"),
      m_multiplexer(m_settings.channels),
      m_digital("Digital"),
      m_health("Health"),
      m_firmware("Firmware", deviceName) {
    m_root.addNode(m_frontend.node());
    orv::Node channels = m_root.addChild(orv::Node("Channels", orv::genericNode));
    for (unsigned index = 0; index < m_settings.channels; ++index) {
        // Held by pointer, so a channel keeps its address when the vector grows.
        m_channels.emplace_back(new BlockChannel("CH" + std::to_string(index)));
        channels.addNode(m_channels.back()->node());
    }
    channels.addNode(m_monitor.node());
    m_root.addNode(m_generator.node());
    m_multiplexer.addTo(m_root);
    m_root.addNode(m_time.node());
    m_root.addNode(m_triggerClock.node());
    m_root.addNode(m_digital.node());
    m_root.addNode(m_health.node());
    m_root.addNode(m_firmware.node());

    m_root.initialize(this, factory);

    // With 2 channels the multiplexer gets the data names of CH0 and CH1, in that order; the
    // monitor is not among its inputs.
    std::vector<std::string> channelData;
    for (const auto& channel : m_channels) channelData.push_back(channel->node().getFullName() + "-Data");
    m_multiplexer.connect(factory, channelData);

    m_frontend.publishReadbacks();
    for (const auto& channel : m_channels) channel->publishSettings();
    m_monitor.publishSettings();
    m_generator.publishSettings();
    m_time.publishReadbacks();
    m_digital.publishReadbacks();
    m_health.publishReadbacks();
    m_firmware.publishIdentity();
}

}  // namespace orvsimulator
