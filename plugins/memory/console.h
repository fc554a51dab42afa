// orvmemory::Console: the memory binding's line console.
//
// Reads one command per line and answers on the output stream; a line that
// fails is answered with "error: " and the reason, and the console goes on.
// Commands (type "help" for the list):
//   objects [PREFIX] | commands OBJECT | pvs [PREFIX] | read PV | write PV VALUE
//   pushed PV [COUNT] | run OBJECT COMMAND [PARAMETER...]
//   create DRIVER DEVICE [KEY=VALUE...] | destroy DEVICE | help | quit
// Objects and PVs are named by their full external names. "pushed" with a
// count waits until the PV has pushed that many values, so a script can let
// a driver thread produce data before it goes on.
//
// Thread safety: one thread runs a console.
#ifndef ORV_PLUGINS_MEMORY_CONSOLE_H
#define ORV_PLUGINS_MEMORY_CONSOLE_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "memoryStore.h"
#include "orv/factoryBaseImpl.h"

namespace orvmemory {

class Console {
public:
    Console(orv::FactoryBaseImpl& controlSystem, MemoryStore& store, std::istream& in, std::ostream& out,
            bool prompt);

    // Serves lines until "quit" or the end of the input.
    void run();
    // Serves one line; false when it asks to quit.
    bool execute(const std::string& line);

private:
    void dispatch(const std::string& command, const std::vector<std::string>& words, const std::string& line);
    void help();
    void listObjects(const std::vector<std::string>& words);
    void listCommands(const std::vector<std::string>& words);
    void listPVs(const std::vector<std::string>& words);
    void readPV(const std::vector<std::string>& words);
    void showPushed(const std::vector<std::string>& words);
    void writePV(const std::vector<std::string>& words, const std::string& line);
    void runCommand(const std::vector<std::string>& words);
    void createDevice(const std::vector<std::string>& words);
    void destroyDevice(const std::vector<std::string>& words);

    orv::FactoryBaseImpl& m_controlSystem;
    MemoryStore& m_store;
    std::istream& m_in;
    std::ostream& m_out;
    bool m_prompt;
};

}  // namespace orvmemory

#endif
