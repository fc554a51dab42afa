// orvsimulator::DigitalPort: a simulated group of eight digital lines, an
// orv::DigitalIO<std::vector<std::int8_t>> node over a simulated port.
//
// The port's output lines count up by one for every sample. While the node
// runs, a thread loops the outputs back to the inputs every 5 ms: it pushes a
// block of eight samples into "DataIn", each the output lines masked by the
// output mask the hardware took (line i is bit i; a masked-off line reads 0),
// and publishes the number of blocks pushed since the port was created in
// "NumberOfPushedDataBlocks". The hardware takes every mask and direction
// written to it ("DataOutMask", "ChannelDir" as their first eight elements,
// missing lines off) and every finite voltage level ("VoltLevelHigh",
// "VoltLevelLow"; a NaN or infinite one is refused through the write delegate
// with the readback unchanged), and reports them through the node's readback
// setters. "DataOut" is only stored by the library; the simulated outputs do
// not follow it.
//
//   DigitalPort port("Digital");
//   root.addNode(port.node());
//   ...                                    // tree initialized
//   port.publishReadbacks();
//
// Thread safety: the delegates and callbacks may run on any thread; the port
// is destroyed after its tree was deinitialized, and stops its thread first.
#ifndef ORV_PLUGINS_SIMULATOR_DIGITALPORT_H
#define ORV_PLUGINS_SIMULATOR_DIGITALPORT_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/digitalIO.h"
#include "periodicTask.h"
#include "simulatedSetting.h"

namespace orvsimulator {

class DigitalPort {
public:
    typedef std::vector<std::int8_t> block_t;

    explicit DigitalPort(const std::string& name);
    ~DigitalPort();

    DigitalPort(const DigitalPort&) = delete;
    DigitalPort& operator=(const DigitalPort&) = delete;

    orv::DigitalIO<block_t>& node() { return m_node; }

    // Stores and publishes the readbacks of the hardware's initial settings;
    // needs the initialized tree.
    void publishReadbacks();

private:
    orv::DigitalIOArgs_t<block_t> makeArgs();
    void loopBackOnce();

    // One bit per line, line 0 the lowest.
    std::atomic<std::uint8_t> m_mask;
    std::atomic<std::uint8_t> m_directions;
    SimulatedSetting<orv::DigitalIO<block_t>, double> m_voltLevelHigh;
    SimulatedSetting<orv::DigitalIO<block_t>, double> m_voltLevelLow;

    // Touched by the loop-back thread only; one run ends before the next
    // begins.
    std::uint8_t m_outputs = 0;
    std::uint64_t m_pushes = 0;
    block_t m_block;

    orv::DigitalIO<block_t> m_node;
    PeriodicTask m_loopBack;
};

}  // namespace orvsimulator

#endif
