#include "channelMultiplexer.h"

namespace orvsimulator {

ChannelMultiplexer::ChannelMultiplexer(unsigned channels)
    : m_node("Multiplexer", channels), m_triggers("MultiplexerTriggers") {
    m_triggers.setDescription("Triggers sent to the multiplexer");
    m_node.defineCommand("trigger", "", 0,
                         [this](const std::vector<std::string>& parameters) { return trigger(parameters); });
}

void ChannelMultiplexer::addTo(orv::Port& root) {
    root.addNode(m_node);
    root.addPV(m_triggers);
}

void ChannelMultiplexer::connect(orv::Factory& factory, const std::vector<std::string>& channelData) {
    for (std::size_t k = 0; k < channelData.size(); ++k)
        factory.subscribe(channelData[k], m_node.getFullName() + "-DataIn_" + std::to_string(k));
    factory.subscribe(m_triggers.getFullName(), m_node.getFullName() + "-Trigger");
}

std::vector<std::string> ChannelMultiplexer::trigger(const std::vector<std::string>&) {
    const timespec now = m_node.getTimestamp();
    const std::int32_t count = ++m_count;
    // Pushed only: a stored value would reach the subscribed trigger too.
    m_triggers.push(now, count, orv::statusOk);
    return {};
}

}  // namespace orvsimulator
