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
// The hardware takes every value as it is, unless the setting has a check:
//
//   SimulatedSetting<orv::DataAcquisition<T>, double> gain("Gain", 1.0, &orv::DataAcquisition<T>::setGain, finite);
//
// (the checks are in settingChecks.h); then a value the check refuses reaches
// the client's write as the check's std::invalid_argument, and neither the
// hardware nor the readback changes.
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
    // Throws std::invalid_argument for a value the hardware cannot take.
    typedef void (*check_t)(const char* name, const V& value);
    SimulatedSetting(V initial, echo_t echoSetter) : value(initial), echo(echoSetter) {}
    SimulatedSetting(const char* settingName, V initial, echo_t echoSetter, check_t checkValue)
        : name(settingName), value(initial), echo(echoSetter), check(checkValue) {}
    const char* name = "";
    std::atomic<V> value;
    echo_t echo;
    check_t check = nullptr;
};

template <typename Node, typename V>
void echo(Node& node, SimulatedSetting<Node, V>& setting, const timespec& timestamp) {
    (node.*setting.echo)(timestamp, setting.value.load());
}

// The write delegate: the hardware takes the value, the readback shows it.
template <typename Node, typename V>
std::function<void(const timespec&, const V&)> applying(Node& node, SimulatedSetting<Node, V>& setting) {
    return [&node, &setting](const timespec& timestamp, const V& value) {
        if (setting.check != nullptr) setting.check(setting.name, value);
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
