/*
 * Simulates eight digital lines by feeding a masked counter back as input blocks. Client writes
 * pass through the delegates of makeArgs into two atomic bit sets and two voltage settings, and
 * what was taken is echoed as the readback. While the node runs, the m_loopBack thread calls
 * loopBackOnce, which reads the mask and alone touches the counters and the block.
 */
#include "digitalPort.h"

#include <chrono>
#include <cstdint>

#include "idleCallback.h"
#include "settingChecks.h"

namespace orvsimulator {

namespace {

const std::chrono::milliseconds loopBackPeriod(5);
const std::size_t lines = 8;

// The lines the hardware takes from a written vector: the first eight
// elements; missing ones are off.
std::uint8_t linesOf(const std::vector<bool>& bits) {
    // {true, false, true} sets bits 0 and 2 and gives 5; a ninth element is ignored.
    std::uint8_t value = 0;
    for (std::size_t line = 0; line < lines && line < bits.size(); ++line) {
        if (bits[line]) value = static_cast<std::uint8_t>(value | (1u << line));
    }
    return value;
}

std::vector<bool> bitsOf(std::uint8_t value) {
    std::vector<bool> bits(lines);
    // The result has eight elements whatever length was written: 5 gives on, off, on and five
    // times off.
    for (std::size_t line = 0; line < lines; ++line) bits[line] = ((value >> line) & 1u) != 0;
    return bits;
}

// The readback of the push count is an int32: it wraps to 0 instead of
// overflowing.
std::int32_t pushCountReadback(std::uint64_t pushes) {
    return static_cast<std::int32_t>(pushes % (static_cast<std::uint64_t>(INT32_MAX) + 1));
}

}  // namespace

// Both bit sets start with all eight lines on. m_block gets its eight samples here and keeps that
// size, since loopBackOnce overwrites the elements in place.
DigitalPort::DigitalPort(const std::string& name)
    : m_mask(0xFF),
      m_directions(0xFF),
      m_voltLevelHigh("VoltLevelHigh", 3.3, &orv::DigitalIO<block_t>::setVoltLevelHigh, finite),
      m_voltLevelLow("VoltLevelLow", 0.0, &orv::DigitalIO<block_t>::setVoltLevelLow, finite),
      m_block(lines),
      m_node(name, lines, makeArgs()) {}

DigitalPort::~DigitalPort() {
    // The thread pushes through the node and reads the mask: it ends before
    // they go.
    m_loopBack.stop();
}

orv::DigitalIOArgs_t<DigitalPort::block_t> DigitalPort::makeArgs() {
    const IdleCallback idle{this};
    const orv::StateMachineArgs_t::transition_t start = [this] {
        m_loopBack.start(m_node, loopBackPeriod, [this] { loopBackOnce(); });
    };
    const orv::StateMachineArgs_t::transition_t stop = [this] { m_loopBack.stop(); };
    // The readback is built from the stored bits, not from the client's vector: writing {true}
    // stores 1 and reads back as one line on and seven off.
    auto writeMask = [this](const timespec& timestamp, const std::vector<bool>& mask) {
        m_mask.store(linesOf(mask));
        m_node.setDataOutMask(timestamp, bitsOf(m_mask.load()));
    };
    auto writeDirections = [this](const timespec& timestamp, const std::vector<bool>& directions) {
        m_directions.store(linesOf(directions));
        m_node.setChannelDir(timestamp, bitsOf(m_directions.load()));
    };
    orv::DigitalIOArgs_t<block_t> args(idle, idle, start, stop, stop, idle, writeMask,
                                       applying(m_node, m_voltLevelHigh), applying(m_node, m_voltLevelLow),
                                       writeDirections, orv::OFF);
    args.readDataOutMask = [this](timespec* timestamp, std::vector<bool>* mask) {
        *timestamp = m_node.getTimestamp();
        *mask = bitsOf(m_mask.load());
    };
    args.readChannelDir = [this](timespec* timestamp, std::vector<bool>* directions) {
        *timestamp = m_node.getTimestamp();
        *directions = bitsOf(m_directions.load());
    };
    args.readVoltLevelHigh = reporting(m_node, m_voltLevelHigh);
    args.readVoltLevelLow = reporting(m_node, m_voltLevelLow);
    return args;
}

void DigitalPort::publishReadbacks() {
    const timespec now = m_node.getTimestamp();
    m_node.setDataOutMask(now, bitsOf(m_mask.load()));
    m_node.setChannelDir(now, bitsOf(m_directions.load()));
    echo(m_node, m_voltLevelHigh, now);
    echo(m_node, m_voltLevelLow, now);
}

void DigitalPort::loopBackOnce() {
    // Loaded once, so all samples of a block use the same mask; a mask written meanwhile acts from
    // the next block.
    const std::uint8_t mask = m_mask.load();
    for (std::int8_t& sample : m_block) {
        sample = static_cast<std::int8_t>(m_outputs & mask);
        // Counts on under any mask and wraps from 255 to 0, so the pattern repeats after 32
        // blocks.
        ++m_outputs;
    }
    const timespec now = m_node.getTimestamp();
    m_node.push(now, m_block);
    ++m_pushes;
    m_node.setNumberOfPushedDataBlocks(now, pushCountReadback(m_pushes));
}

}  // namespace orvsimulator
