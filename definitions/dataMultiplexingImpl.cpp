#include "definitions/dataMultiplexingImpl.h"

#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/errorMessage.h"
#include "core/runningCall.h"
#include "statemachine/stateMachineImpl.h"

namespace orv {

template <typename T>
DataMultiplexingImpl<T>::DataMultiplexingImpl(const std::string& name, std::uint64_t numChannels)
    : DataSchedulingImpl<T>(
          name, numChannels, 1, [] {}, [] {}, [] {}, [] {}, [] {},
          [this](state_t local, state_t global, state_t requested) {
              return allowStateChange(local, global, requested);
          },
          [this](const timespec& timestamp, const std::int32_t& value) { multiplex(timestamp, value); }) {
    m_samplesPerChannelRBV =
        this->template addStoredInput<std::int32_t>({"SamplesPerChannel_RBV", "Current Samples per channel", interrupt});
    // The setting's scan type is left at the PV's default.
    m_samplesPerChannel = this->template addDelegateOutput<std::int32_t>(
        {"SamplesPerChannel", "Samples per channel", std::nullopt},
        [this](const timespec& timestamp, const std::int32_t& value) { setSamplesPerChannel(timestamp, value); },
        nullptr);
}

template <typename T>
DataMultiplexingImpl<T>::~DataMultiplexingImpl() = default;

template <typename T>
void DataMultiplexingImpl<T>::setSamplesPerChannel(const timespec& timestamp, const std::int32_t& value) {
    // On the chain for the whole setter: the publisher goes on after a push
    // whose receiver may destroy the device.
    RunningCall setter(*this, RunningCall::onChainOnly);
    bool taken = false;
    typename ReadbackPublisher::Ticket ticket(m_readbackPublisher);
    {
        // A start checks N under the same mutex and leaves ON before it
        // releases it, so no start can pass with a value taken after its check.
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        taken = this->getState() == ON;
        if (taken) {
            m_samplesInForce = value;
            m_readbackPublisher.enqueue({timestamp, value}, ticket);
        }
    }
    if (!taken) {
        this->logLine(logLevel_t::error, "The number of samples per channel can only be modified in ON state.");
        return;
    }
    // The readback's receivers may ask for a state (the trigger does).
    m_readbackPublisher.publish(
        ticket,
        [this](const Setting& setting) { storeAndPush(*m_samplesPerChannelRBV, setting.first, setting.second); },
        [this](const Setting& setting, const std::exception_ptr& error) {
            // Its setting has returned (it was inside a hand-out): only the
            // log can tell.
            std::string text = "Error while pushing " + std::to_string(setting.second) + " to " +
                               m_samplesPerChannelRBV->getFullExternalName();
            if (const std::optional<std::string> message = errorMessage(error)) text += ": " + *message;
            this->logLine(logLevel_t::error, text);
        });
}

template <typename T>
std::int32_t DataMultiplexingImpl<T>::getSamplesPerChannel() const {
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    return m_samplesInForce;
}

template <typename T>
std::size_t DataMultiplexingImpl<T>::blockSize(std::size_t samplesPerChannel, std::uint64_t numChannels,
                                               std::size_t maxSamples) {
    if (numChannels != 0 && samplesPerChannel > maxSamples / numChannels)
        throw std::length_error("DataMultiplexing: " + std::to_string(samplesPerChannel) + " samples from each of " +
                                std::to_string(numChannels) + " channels exceed the largest block of " +
                                std::to_string(maxSamples) + " samples");
    return samplesPerChannel * static_cast<std::size_t>(numChannels);
}

template <typename T>
void DataMultiplexingImpl<T>::multiplex(const timespec&, const std::int32_t& value) {
    if (value == 0) return;
    std::int32_t samplesPerChannel = 0;
    {
        // In RUNNING the setting is at least 1: it changes only in ON, and the
        // start is refused below 1, both under this mutex.
        std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
        if (this->getState() != RUNNING) return;
        samplesPerChannel = m_samplesInForce;
    }
    const std::size_t perChannel = static_cast<std::size_t>(samplesPerChannel);

    typename OutputPublisher::Ticket ticket(m_outputPublisher);
    {
        std::lock_guard<std::mutex> lock(m_triggerMutex);
        const auto tooFew = [&](const PVVariableOutImpl<T>& channel, std::size_t held) {
            return std::runtime_error(m_samplesPerChannelRBV->getFullExternalName() + " greater than " +
                                      channel.getFullExternalName() + " (" + std::to_string(samplesPerChannel) +
                                      " > " + std::to_string(held) + ")");
        };
        // Only once the first channel has shown that it holds the samples
        // asked for is the block reserved: a setting far beyond what the
        // channels hold is refused without asking for memory of its size.
        // That look is let go before the block is allocated, so that the
        // block's memory is taken first, as the copies come and go.
        if (!this->m_dataInPVs.empty()) {
            const std::size_t held = valueOf(*this->m_dataInPVs.front()).size();
            if (held < perChannel) throw tooFew(*this->m_dataInPVs.front(), held);
        }
        // Allocated once at its final size; the channels' samples are appended.
        T block;
        block.reserve(blockSize(perChannel, this->m_numInputs, block.max_size()));
        for (const auto& channel : this->m_dataInPVs) {
            const T samples = valueOf(*channel);
            if (samples.size() < perChannel) throw tooFew(*channel, samples.size());
            block.insert(block.end(), samples.begin(), samples.begin() + samplesPerChannel);
        }
        const timespec stored = this->getTimestamp();
        const timespec pushed = this->getTimestamp();
        m_outputPublisher.enqueue(Block{stored, pushed, std::move(block)}, ticket);
    }
    PVVariableInImpl<T>& output = *this->m_dataOutPVs.front();
    m_outputPublisher.publish(
        ticket,
        [&output](const Block& next) {
            output.setValue(next.stored, next.samples);
            output.push(next.pushed, next.samples, statusOk);
        },
        [this, &output](const Block&, const std::exception_ptr& error) {
            // Its trigger has returned (it was inside a hand-out): only the
            // log can tell.
            std::string text = "Error while pushing a block to " + output.getFullExternalName();
            if (const std::optional<std::string> message = errorMessage(error)) text += ": " + *message;
            this->logLine(logLevel_t::error, text);
        });
}

template <typename T>
bool DataMultiplexingImpl<T>::allowStateChange(state_t local, state_t, state_t requested) {
    if (local != ON || requested != RUNNING) return true;
    // Asked under the mutex by setState, without it by canChange.
    if (getSamplesPerChannel() > 0) return true;
    std::cout << "DataMultiplexing: State cannot be changed. SamplesPerChannel must be greater than 0." << std::endl;
    return false;
}

#define ORV_INSTANTIATE_MULTIPLEXING(T) template class DataMultiplexingImpl<T>;
ORV_VECTOR_SAMPLE_TYPES(ORV_INSTANTIATE_MULTIPLEXING)
#undef ORV_INSTANTIATE_MULTIPLEXING

}  // namespace orv
