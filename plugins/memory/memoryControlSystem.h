// orvmemory::MemoryControlSystem: an in-memory control-system binding.
//
// Serves every initialized tree from memory: commands and PVs by full external
// name, with the latest value pushed by each PV. Its main loop is a line
// console on standard input (see Console) from which a user lists what is
// served, reads and writes PVs, runs commands and creates or destroys devices;
// it returns at the end of the input, on "quit", or when the host asks for a
// stop through "ORV_HOST_STOP_FD" (see StopRequest).
// Log lines go to standard error. Every new device tree gets the log level
// that "ORV_LOG_LEVEL" names, when it is set (orv-host --log-level sets it).
// The driver of each device is found as its root is published. Lets a driver
// be tried with no control system installed.
//
// Thread safety: the binding operations may be called from any thread; trees
// are initialized under the library's initialization mutex.
#ifndef ORV_PLUGINS_MEMORY_MEMORYCONTROLSYSTEM_H
#define ORV_PLUGINS_MEMORY_MEMORYCONTROLSYSTEM_H

#include <memory>
#include <string>

#include "memoryLogStreams.h"
#include "memoryStore.h"
#include "orv/factoryBaseImpl.h"

namespace orvmemory {

class MemoryControlSystem : public orv::FactoryBaseImpl {
public:
    MemoryControlSystem();
    ~MemoryControlSystem() override;

    void preDelete() override;
    const std::string& separatorForLevel(std::uint32_t level) const override;
    std::string controlSystemName() override;
    orv::InterfaceBaseImpl* createPortInterface(const std::string& portFullName) override;
    void runControlSystem(int argc, char** argv) override;
    orv::LogStreamGetterImpl* logStreamSource() override;
    void publishCommand(orv::BaseImpl& object, const std::string& command, const std::string& usage,
                        std::uint64_t numParameters, commandHandler_t handler) override;
    void withdrawCommands(orv::BaseImpl& object) override;

    MemoryStore& store() { return *m_store; }

private:
    std::shared_ptr<MemoryStore> m_store;
    MemoryLogStreams m_logStreams;
    const std::string m_rootSeparator;
    const std::string m_separator;
};

}  // namespace orvmemory

#endif
