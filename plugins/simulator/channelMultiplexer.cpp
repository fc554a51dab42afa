#include "channelMultiplexer.h"

namespace orvsimulator {

ChannelMultiplexer::ChannelMultiplexer(unsigned channels)
    : m_node("Multiplexer", channels),
      m_triggers("MultiplexerTriggers", [this](timespec* timestamp, std::int32_t* count) {
          *timestamp = m_node.getTimestamp();
          *count = m_count.load();
      }) {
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
    // Pushed once, which also triggers the node; reads are answered from the
    // count, since storing it (setValue) would hand it to the trigger again.
    m_triggers.push(now, count, orv::statusOk);
    return {};
}

}  // namespace orvsimulator
