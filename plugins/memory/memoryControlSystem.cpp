#include "memoryControlSystem.h"

#include <unistd.h>

#include <iostream>
#include <utility>

#include "console.h"
#include "memoryInterface.h"
#include "orv/baseImpl.h"

namespace orvmemory {

MemoryControlSystem::MemoryControlSystem()
    : m_store(std::make_shared<MemoryStore>()), m_rootSeparator(""), m_separator("-") {}

MemoryControlSystem::~MemoryControlSystem() = default;

void MemoryControlSystem::preDelete() {
    try {
        orv::FactoryBaseImpl::preDelete();
    } catch (...) {
        m_store->clear();
        throw;
    }
    m_store->clear();
}

const std::string& MemoryControlSystem::separatorForLevel(std::uint32_t level) const {
    return level == 0 ? m_rootSeparator : m_separator;
}

std::string MemoryControlSystem::controlSystemName() {
    return "memory";
}

orv::InterfaceBaseImpl* MemoryControlSystem::createPortInterface(const std::string& portFullName) {
    return new MemoryInterface(m_store, portFullName);
}

void MemoryControlSystem::runControlSystem(int /* argc */, char** /* argv */) {
    Console console(*this, *m_store, std::cin, std::cout, isatty(STDIN_FILENO) != 0);
    console.run();
}

orv::LogStreamGetterImpl* MemoryControlSystem::logStreamSource() {
    return &m_logStreams;
}

void MemoryControlSystem::publishCommand(orv::BaseImpl& object, const std::string& command, const std::string& usage,
                                         std::uint64_t numParameters, commandHandler_t handler) {
    CommandEntry entry;
    entry.usage = usage;
    entry.numParameters = numParameters;
    entry.handler = std::move(handler);
    m_store->addCommand(&object, object.getFullExternalName(), command, std::move(entry));
}

void MemoryControlSystem::withdrawCommands(orv::BaseImpl& object) {
    m_store->withdrawCommands(&object);
}

}  // namespace orvmemory
