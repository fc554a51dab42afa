// orvmemory::Console: the memory binding's line console.
//
// Reads one command per line and answers on the output stream; a line that
// fails is answered with "error: " and the reason (for a malformed line, the
// command's usage), nothing is changed by it, and the console goes on.
// Commands (type "help" for the list, "help COMMAND" for one of them):
//   objects [PREFIX] | commands OBJECT | pvs [PREFIX] | devices | drivers
//   read PV | write PV VALUE | pushed PV [COUNT]
//   run OBJECT COMMAND [PARAMETER...]
//   create DRIVER DEVICE [KEY=VALUE...] | destroy DEVICE | help [COMMAND] | quit
// Objects and PVs are named by their full external names. "pushed" with a
// count waits until the PV has pushed that many values, so a script can let
// a driver thread produce data before it goes on. Once the stop request given
// at construction is made (the host's first signal), the console takes no
// further line and a "pushed" wait is cut short; a command already running
// finishes first. A state command, or a write
// to a state machine's "setState", whose transition was rolled back or went
// to FAULT says so with the state the machine ended in.
// Nothing is shown raw that a terminal could take for a control sequence:
// values and command replies carry the escapes of valueText.h, names and
// messages have their control characters and bytes outside UTF-8 escaped,
// and an error quotes at most about 200 bytes of a word, with its length.
//
// Thread safety: one thread runs a console; several consoles may share one
// binding and store.
#ifndef ORV_PLUGINS_MEMORY_CONSOLE_H
#define ORV_PLUGINS_MEMORY_CONSOLE_H

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "memoryStore.h"
#include "orv/factoryBaseImpl.h"
#include "stopRequest.h"

namespace orvmemory {

class Console {
public:
    Console(orv::FactoryBaseImpl& controlSystem, MemoryStore& store, std::istream& in, std::ostream& out,
            bool prompt, StopRequest stop = StopRequest());

    // Serves lines until "quit", the end of the input or the stop request.
    // Throws std::runtime_error once the output stream fails.
    void run();
    // Serves one line; false when it asks to quit.
    bool execute(const std::string& line);

    struct Command;

private:
    static const std::vector<Command>& commandTable();
    void checkOutput();

    void help(const std::vector<std::string>& words, const std::string& line);
    void listObjects(const std::vector<std::string>& words, const std::string& line);
    void listCommands(const std::vector<std::string>& words, const std::string& line);
    void listPVs(const std::vector<std::string>& words, const std::string& line);
    void listDevices(const std::vector<std::string>& words, const std::string& line);
    void listDrivers(const std::vector<std::string>& words, const std::string& line);
    void readPV(const std::vector<std::string>& words, const std::string& line);
    void showPushed(const std::vector<std::string>& words, const std::string& line);
    void writePV(const std::vector<std::string>& words, const std::string& line);
    void runCommand(const std::vector<std::string>& words, const std::string& line);
    void createDevice(const std::vector<std::string>& words, const std::string& line);
    void destroyDevice(const std::vector<std::string>& words, const std::string& line);
    void quit(const std::vector<std::string>& words, const std::string& line);

    // "ok", or the state the machine ended in when it is not the one asked.
    std::string stateAnswer(const std::string& getStateInternalName, std::int32_t requested);

    orv::FactoryBaseImpl& m_controlSystem;
    MemoryStore& m_store;
    std::istream& m_in;
    std::ostream& m_out;
    bool m_prompt;
    const StopRequest m_stop;
    bool m_quit = false;
};

}  // namespace orvmemory

#endif
