// orvsimulator::ChannelMultiplexer: an orv::DataMultiplexing node over copies
// of the simulator's block channels.
//
// Input channel k of the node "Multiplexer" is subscribed to the data of
// block channel CH<k>, so it holds a copy of the channel's latest block. The
// driver triggers the node: the command "trigger" of "Multiplexer" counts the
// trigger and pushes the count on the driver's PV "MultiplexerTriggers",
// which the node's "Trigger" is subscribed to; a read of it answers the
// count. A client switches the node on,
// writes "SamplesPerChannel", starts it, and then every trigger publishes the
// first N samples of each channel as one block on "Multiplexer-DataOut_0"; a
// failing trigger (a channel with fewer than N samples) is the command's
// error.
//
//   ChannelMultiplexer multiplexer(channelCount);
//   multiplexer.addTo(root);
//   root.initialize(device, factory);
//   multiplexer.connect(factory, channelDataNames);
//
// Thread safety: the trigger command may run on any thread of the binding.
#ifndef ORV_PLUGINS_SIMULATOR_CHANNELMULTIPLEXER_H
#define ORV_PLUGINS_SIMULATOR_CHANNELMULTIPLEXER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "orv/dataMultiplexing.h"
#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvDelegateIn.h"

namespace orvsimulator {

class ChannelMultiplexer {
public:
    explicit ChannelMultiplexer(unsigned channels);

    ChannelMultiplexer(const ChannelMultiplexer&) = delete;
    ChannelMultiplexer& operator=(const ChannelMultiplexer&) = delete;

    // Adds the node and the trigger count to the root, before initialization.
    void addTo(orv::Port& root);
    // Subscribes input channel k to the PV of full name channelData[k] and
    // the trigger to the count; needs the initialized tree.
    void connect(orv::Factory& factory, const std::vector<std::string>& channelData);

private:
    std::vector<std::string> trigger(const std::vector<std::string>& parameters);

    std::atomic<std::int32_t> m_count{0};
    orv::DataMultiplexing<std::vector<std::int16_t>> m_node;
    orv::PVDelegateIn<std::int32_t> m_triggers;
};

}  // namespace orvsimulator

#endif
