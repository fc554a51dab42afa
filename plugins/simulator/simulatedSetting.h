// orvsimulator::SimulatedSetting<Node, V>: one setting of simulated hardware
// behind a node type's setting PV, with the node's setter that echoes it into
// the readback.
//
//   SimulatedSetting<orv::WaveformGeneration<T>, double> amplitude(1.0, &orv::WaveformGeneration<T>::setAmplitude);
//   args.writeAmplitude = applying(node, amplitude);   // takes and echoes a client's write
//   args.readAmplitude = reporting(node, amplitude);   // the initial value
//   ...
//   echo(node, amplitude, node.getTimestamp());        // publishes the readback
//
// The hardware takes every value as it is.
//
// Thread safety: the value is atomic; the delegates may run on any thread.
#ifndef ORV_PLUGINS_SIMULATOR_SIMULATEDSETTING_H
#define ORV_PLUGINS_SIMULATOR_SIMULATEDSETTING_H

#include <atomic>
#include <ctime>
#include <functional>

namespace orvsimulator {

template <typename Node, typename V>
struct SimulatedSetting {
    typedef void (Node::*echo_t)(const timespec&, const V&);
    SimulatedSetting(V initial, echo_t echoSetter) : value(initial), echo(echoSetter) {}
    std::atomic<V> value;
    echo_t echo;
};

template <typename Node, typename V>
void echo(Node& node, SimulatedSetting<Node, V>& setting, const timespec& timestamp) {
    (node.*setting.echo)(timestamp, setting.value.load());
}

// The write delegate: the hardware takes the value, the readback shows it.
template <typename Node, typename V>
std::function<void(const timespec&, const V&)> applying(Node& node, SimulatedSetting<Node, V>& setting) {
    return [&node, &setting](const timespec& timestamp, const V& value) {
        setting.value.store(value);
        (node.*setting.echo)(timestamp, value);
    };
}

// The read delegate: the hardware's current value, stamped now.
template <typename Node, typename V>
std::function<void(timespec*, V*)> reporting(Node& node, SimulatedSetting<Node, V>& setting) {
    return [&node, &setting](timespec* timestamp, V* value) {
        *timestamp = node.getTimestamp();
        *value = setting.value.load();
    };
}

}  // namespace orvsimulator

#endif
