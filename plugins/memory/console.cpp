#include "console.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>
#include <stdexcept>
#include <thread>

#include "orv/pvBaseImpl.h"

#include "pvAccess.h"
#include "valueText.h"

namespace orvmemory {

namespace {

const char* const blanks = " \t\r";

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = line.find_first_not_of(blanks);
    while (start != std::string::npos) {
        std::size_t end = line.find_first_of(blanks, start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : line.find_first_not_of(blanks, end);
    }
    return words;
}

// The text after the first `count` words, with its inner blanks kept.
std::string textAfterWords(const std::string& line, std::size_t count) {
    std::size_t position = line.find_first_not_of(blanks);
    for (std::size_t word = 0; word < count && position != std::string::npos; ++word) {
        position = line.find_first_of(blanks, position);
        if (position != std::string::npos) position = line.find_first_not_of(blanks, position);
    }
    if (position == std::string::npos) return std::string();
    std::size_t last = line.find_last_not_of(blanks);
    return line.substr(position, last - position + 1);
}

void requireWords(const std::vector<std::string>& words, std::size_t minimum, const std::string& usage) {
    if (words.size() < minimum) throw std::invalid_argument("usage: " + usage);
}

void allowWords(const std::vector<std::string>& words, std::size_t maximum, const std::string& usage) {
    if (words.size() > maximum) throw std::invalid_argument("usage: " + usage);
}

// The names that begin with the optional prefix of a listing command.
std::vector<std::string> namesWithPrefix(const std::vector<std::string>& names,
                                         const std::vector<std::string>& words) {
    if (words.size() < 2) return names;
    std::vector<std::string> selected;
    for (const std::string& name : names) {
        if (name.compare(0, words[1].size(), words[1]) == 0) selected.push_back(name);
    }
    return selected;
}

std::uint64_t parseCount(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0) {
        throw std::invalid_argument("'" + text + "' is not a count");
    }
    return value;
}

// " (LABEL)" for an int32 value of a PV with an enumeration, when the value
// names one of its labels.
std::string enumerationLabel(const orv::PVBaseImpl& pv, const std::string& valueText) {
    const std::list<std::string>& labels = pv.getEnumerations();
    if (pv.getDataType() != orv::dataTypeInt32 || labels.empty()) return std::string();
    long index = std::strtol(valueText.c_str(), nullptr, 10);
    if (index < 0 || static_cast<unsigned long>(index) >= labels.size()) return std::string();
    auto label = labels.begin();
    std::advance(label, index);
    return " (" + *label + ")";
}

// How long "pushed PV COUNT" waits, and how often it looks.
const std::chrono::seconds pushedWaitLimit(10);
const std::chrono::milliseconds pushedPollPeriod(2);

}  // namespace

Console::Console(orv::FactoryBaseImpl& controlSystem, MemoryStore& store, std::istream& in, std::ostream& out,
                 bool prompt)
    : m_controlSystem(controlSystem), m_store(store), m_in(in), m_out(out), m_prompt(prompt) {}

void Console::run() {
    std::string line;
    while (true) {
        if (m_prompt) m_out << "orv> " << std::flush;
        if (!std::getline(m_in, line)) break;
        // Scripted input is echoed, so the answers read like a session; the
        // echo goes out first, before log lines the command may write.
        if (!m_prompt) m_out << "orv> " << line << std::endl;
        if (!execute(line)) break;
    }
    if (m_prompt) m_out << std::endl;
}

bool Console::execute(const std::string& line) {
    std::vector<std::string> words = splitWords(line);
    if (words.empty() || words[0][0] == '#') return true;
    const std::string& command = words[0];
    if (command == "quit" || command == "exit") return false;
    // Whatever a line does, its failure is reported and the console goes on.
    try {
        dispatch(command, words, line);
    } catch (const std::exception& error) {
        m_out << "error: " << error.what() << std::endl;
    } catch (...) {
        m_out << "error: the command failed with an unknown error" << std::endl;
    }
    m_out << std::flush;
    return true;
}

void Console::dispatch(const std::string& command, const std::vector<std::string>& words, const std::string& line) {
    if (command == "help") {
        help();
    } else if (command == "objects") {
        listObjects(words);
    } else if (command == "commands") {
        listCommands(words);
    } else if (command == "pvs") {
        listPVs(words);
    } else if (command == "read") {
        readPV(words);
    } else if (command == "pushed") {
        showPushed(words);
    } else if (command == "write") {
        writePV(words, line);
    } else if (command == "run") {
        runCommand(words);
    } else if (command == "create") {
        createDevice(words);
    } else if (command == "destroy") {
        destroyDevice(words);
    } else {
        throw std::invalid_argument("unknown command '" + command + "' (type help for the list)");
    }
}

void Console::help() {
    m_out << "objects [PREFIX]                     list the objects that offer commands\n"
             "commands OBJECT                      list the commands of an object\n"
             "pvs [PREFIX]                         list the PVs with their latest pushed values\n"
             "read PV                              read the value of a PV\n"
             "write PV VALUE                       write a value to a PV\n"
             "pushed PV [COUNT]                    count the values a PV pushed; wait for COUNT\n"
             "run OBJECT COMMAND [PARAMETER...]    run a command of an object\n"
             "create DRIVER DEVICE [KEY=VALUE...]  create a device\n"
             "destroy DEVICE                       destroy a device\n"
             "quit                                 leave the console\n";
}

void Console::listObjects(const std::vector<std::string>& words) {
    allowWords(words, 2, "objects [PREFIX]");
    std::vector<std::string> names = namesWithPrefix(m_store.objectNames(), words);
    for (const std::string& name : names) m_out << name << "\n";
    m_out << names.size() << (names.size() == 1 ? " object" : " objects") << "\n";
}

void Console::listCommands(const std::vector<std::string>& words) {
    requireWords(words, 2, "commands OBJECT");
    if (!m_store.hasObject(words[1])) throw std::invalid_argument("unknown object '" + words[1] + "'");
    for (const auto& command : m_store.commandsOf(words[1])) {
        m_out << command.first << " (" << command.second.numParameters << " parameters)";
        if (!command.second.usage.empty()) m_out << ": " << command.second.usage;
        m_out << "\n";
    }
}

void Console::listPVs(const std::vector<std::string>& words) {
    allowWords(words, 2, "pvs [PREFIX]");
    std::vector<std::string> names = namesWithPrefix(m_store.pvNames(), words);
    for (const std::string& name : names) {
        std::shared_ptr<orv::PVBaseImpl> pv = m_store.findPV(name);
        if (!pv) continue;
        m_out << name << "  " << describePV(*pv);
        PushedValue last;
        if (m_store.lastValue(name, &last)) m_out << "  last pushed " << last.text;
        m_out << "\n";
    }
    m_out << names.size() << (names.size() == 1 ? " PV" : " PVs") << "\n";
}

void Console::readPV(const std::vector<std::string>& words) {
    requireWords(words, 2, "read PV");
    std::shared_ptr<orv::PVBaseImpl> pv = m_store.findPV(words[1]);
    if (!pv) throw std::invalid_argument("unknown PV '" + words[1] + "'");
    timespec timestamp{};
    std::string value = orvmemory::readPV(*pv, &timestamp);
    m_out << words[1] << " = " << value << enumerationLabel(*pv, value) << " at " << formatValue(timestamp) << "\n";
}

void Console::showPushed(const std::vector<std::string>& words) {
    requireWords(words, 2, "pushed PV [COUNT]");
    allowWords(words, 3, "pushed PV [COUNT]");
    const std::uint64_t wanted = words.size() == 3 ? parseCount(words[2]) : 0;
    const auto deadline = std::chrono::steady_clock::now() + pushedWaitLimit;
    PushedValue last;
    for (;;) {
        // The device may go while the console waits.
        if (!m_store.findPV(words[1])) throw std::invalid_argument("unknown PV '" + words[1] + "'");
        if (!m_store.lastValue(words[1], &last)) last = PushedValue();
        if (last.count >= wanted) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("the PV '" + words[1] + "' pushed " + std::to_string(last.count) + " of " +
                                     std::to_string(wanted) + " values within " +
                                     std::to_string(pushedWaitLimit.count()) + " seconds");
        }
        std::this_thread::sleep_for(pushedPollPeriod);
    }
    m_out << words[1] << ": " << last.count << (last.count == 1 ? " value" : " values") << " pushed";
    if (last.count != 0) m_out << ", latest " << last.text << " at " << formatValue(last.timestamp);
    m_out << "\n";
}

void Console::writePV(const std::vector<std::string>& words, const std::string& line) {
    requireWords(words, 2, "write PV VALUE");
    std::shared_ptr<orv::PVBaseImpl> pv = m_store.findPV(words[1]);
    if (!pv) throw std::invalid_argument("unknown PV '" + words[1] + "'");
    orvmemory::writePV(*pv, textAfterWords(line, 2));
    m_out << "ok\n";
}

void Console::runCommand(const std::vector<std::string>& words) {
    requireWords(words, 3, "run OBJECT COMMAND [PARAMETER...]");
    if (!m_store.hasObject(words[1])) throw std::invalid_argument("unknown object '" + words[1] + "'");
    std::map<std::string, CommandEntry> commands = m_store.commandsOf(words[1]);
    auto found = commands.find(words[2]);
    if (found == commands.end()) {
        throw std::invalid_argument("the object '" + words[1] + "' has no command '" + words[2] + "'");
    }
    std::vector<std::string> parameters(words.begin() + 3, words.end());
    if (parameters.size() != found->second.numParameters) {
        std::string message = words[2] + " takes " + std::to_string(found->second.numParameters) + " parameters";
        if (!found->second.usage.empty()) message += ": " + found->second.usage;
        throw std::invalid_argument(message);
    }
    std::vector<std::string> reply = found->second.handler(parameters);
    for (const std::string& text : reply) m_out << text << "\n";
    if (reply.empty()) m_out << "ok\n";
}

void Console::createDevice(const std::vector<std::string>& words) {
    requireWords(words, 3, "create DRIVER DEVICE [KEY=VALUE...]");
    std::map<std::string, std::string> parameters;
    for (std::size_t index = 3; index < words.size(); ++index) {
        std::size_t equals = words[index].find('=');
        if (equals == std::string::npos || equals == 0) {
            throw std::invalid_argument("the parameter '" + words[index] + "' is not KEY=VALUE");
        }
        parameters[words[index].substr(0, equals)] = words[index].substr(equals + 1);
    }
    m_controlSystem.createDevice(words[1], words[2], parameters);
    m_out << "created " << words[2] << "\n";
}

void Console::destroyDevice(const std::vector<std::string>& words) {
    requireWords(words, 2, "destroy DEVICE");
    m_controlSystem.destroyDevice(words[1]);
    m_out << "destroyed " << words[1] << "\n";
}

}  // namespace orvmemory
