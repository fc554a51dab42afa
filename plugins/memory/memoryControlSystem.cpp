#include "memoryControlSystem.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "console.h"
#include "logLevelText.h"
#include "memoryInterface.h"
#include "orv/baseImpl.h"
#include "pluginSurvey.h"
#include "stopRequest.h"
#include "stoppableInput.h"

namespace orvmemory {

namespace {

// The log level that "ORV_LOG_LEVEL" asks for every new device tree, if any.
bool initialLogLevel(orv::logLevel_t* level) {
    const char* text = std::getenv("ORV_LOG_LEVEL");
    if (text == nullptr || *text == '\0') return false;
    if (!orvplugins::parseLogLevel(text, level)) {
        throw std::invalid_argument(std::string("ORV_LOG_LEVEL names no log level: '") + text + "' (" +
                                    orvplugins::logLevelNames + ")");
    }
    return true;
}

}  // namespace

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
    // Standard input is read through a buffer of our own, not std::cin, so
    // that the host's stop request ends a read that waits for a line.
    const StopRequest stop = StopRequest::fromEnvironment();
    StoppableInput input(STDIN_FILENO, stop);
    std::istream in(&input);
    Console console(*this, *m_store, in, std::cout, isatty(STDIN_FILENO) != 0, stop);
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
    std::string driver;
    // A root's first command is published while its driver builds the device.
    if (object.getNodeLevel() == 0 && !m_store->servesObject(&object)) {
        driver = orvplugins::driverOfCaller();
        orv::logLevel_t level = orv::logLevel_t::warning;
        if (initialLogLevel(&level)) object.setLogLevel(level);
    }
    m_store->addCommand(object, command, std::move(entry), driver);
}

void MemoryControlSystem::withdrawCommands(orv::BaseImpl& object) {
    m_store->withdrawCommands(&object);
}

}  // namespace orvmemory
