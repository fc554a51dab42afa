#include "console.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <stdexcept>

#include "orv/pvBaseImpl.h"
#include "pluginSurvey.h"
#include "pvAccess.h"
#include "valueText.h"

namespace orvmemory {

// One row of the command table. execute() checks the word limits before it calls the handler, so
// handlers index words up to their minimum without a check of their own; lowering a minimum means
// adding one there.
struct Console::Command {
    const char* name;
    const char* usage;
    // How many words a line of the command has, the command included.
    std::size_t minimumWords;
    std::size_t maximumWords;
    const char* summary;
    const char* detail;
    // Handlers get the raw line beside the words because splitting loses the blanks between them,
    // which writePV() needs for string values.
    void (Console::*serve)(const std::vector<std::string>& words, const std::string& line);
};

namespace {

// The carriage return counts as a blank, so a script with CRLF line ends does not leave one on its
// last word; getline() strips only the newline.
const char* const blanks = " \t\r";
// The largest std::size_t, so the test against maximumWords in execute() can't fail for such a
// command.
const std::size_t anyNumber = static_cast<std::size_t>(-1);

// Yields no empty words, which lets execute() look at words[0][0]. For "read  PV1\r", start and
// end are 0 and 4, then 6 and 9; the search from 9 finds only the carriage return and ends the
// loop with "read" and "PV1".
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
    // Each round skips one word and the blanks behind it. For "write PV  1, 2 " and a count of 2,
    // position goes 0, 6, 10; the last non-blank is at 13, so the result is the four characters
    // "1, 2".
    std::size_t position = line.find_first_not_of(blanks);
    for (std::size_t word = 0; word < count && position != std::string::npos; ++word) {
        position = line.find_first_of(blanks, position);
        if (position != std::string::npos) position = line.find_first_not_of(blanks, position);
    }
    // The line has no more than `count` words. Past this test position stands on a non-blank
    // character, so the search for the last one succeeds and the length below is at least 1.
    if (position == std::string::npos) return std::string();
    std::size_t last = line.find_last_not_of(blanks);
    return line.substr(position, last - position + 1);
}

// The names that begin with the optional prefix of a listing command.
std::vector<std::string> namesWithPrefix(const std::vector<std::string>& names,
                                         const std::vector<std::string>& words) {
    if (words.size() < 2) return names;
    std::vector<std::string> selected;
    for (const std::string& name : names) {
        // A name shorter than the prefix compares as different, so "AB" is left out for the prefix
        // "ABC" without a length test.
        if (name.compare(0, words[1].size(), words[1]) == 0) selected.push_back(name);
    }
    return selected;
}

// Zero takes the plural: "0 PVs", "1 PV", "2 PVs".
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Stricter than strtoull(), which would skip leading blanks and accept a sign, turning "-1" into a
// huge count. Demanding a digit first refuses both, the end pointer refuses "5x", and errno
// refuses a number too large for the type.
std::uint64_t parseCount(const std::string& text) {
    char* end = nullptr;
    // strtoull() sets errno on overflow but does not clear it on success, so an old error would
    // make a good count fail.
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || end != text.c_str() + text.size() || errno != 0) {
        throw std::invalid_argument(quotedText(text) + " is not a count");
    }
    return value;
}

// The label of an int32 value of a PV with an enumeration, or empty.
std::string labelOf(const orv::PVBaseImpl& pv, std::int64_t index) {
    const std::list<std::string>& labels = pv.getEnumerations();
    // Labels are numbered from 0 in list order: with the labels OFF and ON, index 1 gives "ON" and
    // index 2 gives an empty string. The range test must come before std::advance(), which checks
    // nothing.
    if (pv.getDataType() != orv::dataTypeInt32 || index < 0 || static_cast<std::uint64_t>(index) >= labels.size()) {
        return std::string();
    }
    auto label = labels.begin();
    std::advance(label, index);
    return *label;
}

// " (LABEL)" for an int32 value of a PV with an enumeration, when the value
// names one of its labels.
std::string enumerationLabel(const orv::PVBaseImpl& pv, const std::string& valueText) {
    // Text that is no number, such as that of a vector, parses as 0 here; the type test in
    // labelOf() keeps it from being given the first label.
    const std::string label = labelOf(pv, std::strtol(valueText.c_str(), nullptr, 10));
    return label.empty() ? std::string() : " (" + escapedText(label, 0) + ")";
}

// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The state each state command of a node or a state machine asks for.
bool requestedState(const std::string& command, std::int32_t* state) {
    // "stop" asks for ON, not OFF: it undoes "start" and leaves the machine switched on. Commands
    // outside this map return false and leave *state untouched.
    static const std::map<std::string, orv::state_t> requests{
        {"switchOn", orv::ON}, {"switchOff", orv::OFF}, {"start", orv::RUNNING}, {"stop", orv::ON}};
    auto found = requests.find(command);
    if (found == requests.end()) return false;
    *state = found->second;
    return true;
}

// States of a transition still under way. stateAnswer() takes them as success, since the end state
// is not known yet and a rollback can't be told.
bool isIntermediate(std::int32_t state) {
    return state == orv::SWITCHING_OFF || state == orv::INITIALIZING || state == orv::STOPPING ||
           state == orv::STARTING;
}

// The code of this module, to tell this binding's library among the loaded ones.
void thisModule() {}

// How long "pushed PV COUNT" waits, and how often it looks.
const std::chrono::seconds pushedWaitLimit(10);
// Bounds how late a reached count or the deadline is noticed; a full wait makes at most about 5000
// looks.
const std::chrono::milliseconds pushedPollPeriod(2);

}  // namespace

// Built on the first call and shared by the consoles of the process. The order of the rows is the
// order in which help() lists them, and names must be unique, since execute() would take the last
// match while help() explains the first.
const std::vector<Console::Command>& Console::commandTable() {
    static const std::vector<Command> table{
        {"objects", "objects [PREFIX]", 1, 2, "list the objects that offer commands",
         "Lists the full external names of the objects that offer commands (nodes, ports, state machines, PVs),\n"
         "those that begin with PREFIX when it is given.",
         &Console::listObjects},
        {"commands", "commands OBJECT", 2, 2, "list the commands of an object",
         "Lists the commands of the object with their number of parameters and usage. Every object has\n"
         "setLogLevelDebug, setLogLevelInfo, setLogLevelWarning and setLogLevelError (a node's level is set\n"
         "on its whole subtree); a node with a state machine, and the machine, have switchOn, switchOff,\n"
         "start and stop; an input PV has decimation and replicate, an output PV subscribe.",
         &Console::listCommands},
        {"pvs", "pvs [PREFIX]", 1, 2, "list the PVs with their latest pushed values",
         "Lists the PVs (those whose external name begins with PREFIX when it is given): external name,\n"
         "direction, value type, units, description, read-only or writable, maximum elements, enumeration\n"
         "labels, the internal full name (the name that subscribe and replicate take) and the latest value\n"
         "the PV pushed.",
         &Console::listPVs},
        {"devices", "devices", 1, 1, "list the devices with their driver",
         "Lists the devices served, by name, with the driver that built each.", &Console::listDevices},
        {"drivers", "drivers", 1, 1, "list the registered drivers and bindings",
         "Lists the drivers and the control-system bindings that the library loaded from its plug-in\n"
         "folders, with their files.",
         &Console::listDrivers},
        {"read", "read PV", 2, 2, "read the value of a PV",
         "Reads the PV through its own read operation and shows the value and its timestamp; an enumerated\n"
         "value is followed by its label.",
         &Console::readPV},
        {"write", "write PV VALUE", 3, anyNumber, "write a value to a PV",
         "Writes VALUE to an output PV. Numbers are decimal or hexadecimal (0x...). Vectors are elements\n"
         "separated by blanks or commas, optionally in brackets: [1, 2, 3] or 1 2 3; [] is empty. A string\n"
         "is the rest of the line as typed, or text in double quotes with the escapes \\\" \\\\ \\n \\t \\r\n"
         "and \\xHH (strings are shown with them). An enumerated PV takes one of its labels or its number,\n"
         "an element of a bool vector with labels its first label (0) or its second (1).\n"
         "A time is [-]seconds[.fraction] with up to nine decimals. Refused: a vector longer than the PV's\n"
         "maximum elements, a string with more bytes than a maximum above 1, a non-zero number the type\n"
         "would store as 0, and any write to an input PV.",
         &Console::writePV},
        {"pushed", "pushed PV [COUNT]", 2, 3, "count the values a PV pushed; wait for COUNT",
         "Shows how many values the PV pushed since it was published and the latest one; with COUNT, waits\n"
         "up to 10 seconds until the PV has pushed that many.",
         &Console::showPushed},
        {"run", "run OBJECT COMMAND [PARAMETER...]", 3, anyNumber, "run a command of an object",
         "Runs the command with exactly its number of parameters and shows its answer, each line with the\n"
         "escapes of a string value (a line break inside a line as \\n). A state command whose transition\n"
         "was rolled back or went to FAULT answers with the state the machine ended in.",
         &Console::runCommand},
        {"create", "create DRIVER DEVICE [KEY=VALUE...]", 3, anyNumber, "create a device",
         "Asks the driver for a device of that name with the parameters, each given once. The name may not\n"
         "hold quotes, control characters or bytes that are not UTF-8.",
         &Console::createDevice},
        {"destroy", "destroy DEVICE", 2, 2, "destroy a device",
         "Withdraws the device's PVs and commands (waiting for calls still running on them) and has its\n"
         "driver deallocate it. No state transition runs: the driver stops the hardware itself.",
         &Console::destroyDevice},
        {"help", "help [COMMAND]", 1, 2, "list the commands, or explain one", "Lists the commands, or explains one.",
         &Console::help},
        {"quit", "quit", 1, 1, "leave the console", "Leaves the console (also: exit, or the end of the input).",
         &Console::quit},
        {"exit", "exit", 1, 1, "leave the console", "Leaves the console (also: quit, or the end of the input).",
         &Console::quit},
    };
    return table;
}

// The control system, the store and both streams are kept as references, so they must outlive the
// console.
Console::Console(orv::FactoryBaseImpl& controlSystem, MemoryStore& store, std::istream& in, std::ostream& out,
                 bool prompt, StopRequest stop)
    : m_controlSystem(controlSystem), m_store(store), m_in(in), m_out(out), m_prompt(prompt), m_stop(stop) {}

void Console::run() {
    std::string line;
    // The request is looked at before and after each read: lines already
    // buffered, or read as it came, are not taken.
    while (!m_quit && !m_stop.requested()) {
        if (m_prompt) m_out << "orv> " << std::flush;
        if (!std::getline(m_in, line) || m_stop.requested()) break;
        // Scripted input is echoed, so the answers read like a session; the
        // echo goes out first, before log lines the command may write. Control
        // characters typed in the line are echoed escaped, never raw.
        if (!m_prompt) m_out << "orv> " << shownText(line) << std::endl;
        execute(line);
        checkOutput();
    }
    if (m_prompt) m_out << std::endl;
    checkOutput();
}

void Console::checkOutput() {
    // Answers nobody can read would let a script go on blind: a failed write
    // (a reader that left, a full disk) ends the session as the end of the
    // input does, and the caller reports it.
    if (!m_out.good()) throw std::runtime_error("the console's output cannot be written: the session ends");
}

bool Console::execute(const std::string& line) {
    std::vector<std::string> words = splitWords(line);
    if (words.empty() || words[0][0] == '#') return true;
    // Whatever a line does, its failure is reported and the console goes on.
    try {
        const Command* command = nullptr;
        for (const Command& known : commandTable()) {
            if (words[0] == known.name) command = &known;
        }
        if (command == nullptr) {
            throw std::invalid_argument("unknown command " + quotedText(words[0]) + " (type help for the list)");
        }
        if (words.size() < command->minimumWords || words.size() > command->maximumWords) {
            throw std::invalid_argument(std::string("usage: ") + command->usage);
        }
        (this->*command->serve)(words, line);
    } catch (const std::exception& error) {
        m_out << "error: " << shownMessage(error.what()) << std::endl;
    } catch (...) {
        m_out << "error: the command failed with an unknown error" << std::endl;
    }
    m_out << std::flush;
    return !m_quit;
}

void Console::quit(const std::vector<std::string>&, const std::string&) {
    m_quit = true;
}

void Console::help(const std::vector<std::string>& words, const std::string&) {
    for (const Command& command : commandTable()) {
        if (words.size() == 1) {
            // "exit" is left out of the list because it does the same as "quit"; "help exit" still
            // explains it.
            if (std::string(command.name) == "exit") continue;
            std::string usage = command.usage;
            // Pads the usage to 37 columns, or to two blanks beyond its end if that is longer. The
            // usage of "create" has 35 characters, so it just fits; "read PV" gets 30 blanks.
            usage.resize(std::max<std::size_t>(usage.size() + 2, 37), ' ');
            m_out << usage << command.summary << "\n";
        } else if (words[1] == command.name) {
            m_out << "usage: " << command.usage << "\n" << command.detail << "\n";
            return;
        }
    }
    // A match has returned from inside the loop, so getting here with two words means the name is
    // unknown.
    if (words.size() == 2) {
        throw std::invalid_argument("unknown command " + quotedText(words[1]) + " (type help for the list)");
    }
}

void Console::listObjects(const std::vector<std::string>& words, const std::string&) {
    std::vector<std::string> names = namesWithPrefix(m_store.objectNames(), words);
    for (const std::string& name : names) m_out << shownText(name) << "\n";
    m_out << counted(names.size(), "object", "objects") << "\n";
}

void Console::listCommands(const std::vector<std::string>& words, const std::string&) {
    if (!m_store.hasObject(words[1])) throw std::invalid_argument("unknown object " + quotedText(words[1]));
    for (const auto& command : m_store.commandsOf(words[1])) {
        m_out << shownText(command.first) << " (" << counted(command.second.numParameters, "parameter", "parameters")
              << ")";
        if (!command.second.usage.empty()) m_out << ": " << shownText(command.second.usage);
        m_out << "\n";
    }
}

void Console::listPVs(const std::vector<std::string>& words, const std::string&) {
    std::size_t listed = 0;
    for (const std::string& name : namesWithPrefix(m_store.pvNames(), words)) {
        PVCall call = m_store.callPV(name);
        // The names are a snapshot, and a device may be withdrawn before its PV is reached. Such a
        // PV is skipped, and the total counts the printed lines rather than the names.
        if (!call) continue;
        m_out << shownText(name) << "  " << describePV(*call.pv) << "  internal " << shownText(call.internalName);
        PushedValue last;
        if (m_store.lastValue(name, &last)) m_out << "  last pushed " << last.text;
        m_out << "\n";
        ++listed;
    }
    m_out << counted(listed, "PV", "PVs") << "\n";
}

void Console::listDevices(const std::vector<std::string>&, const std::string&) {
    std::vector<ServedDevice> devices = m_store.devices();
    for (const ServedDevice& device : devices) {
        m_out << shownText(device.name) << "  driver "
              << (device.driver.empty() ? "(not known)" : shownText(device.driver)) << "\n";
    }
    m_out << counted(devices.size(), "device", "devices") << "\n";
}

void Console::listDrivers(const std::vector<std::string>&, const std::string&) {
    // A folder searched twice shows its files once.
    std::set<std::string> shown;
    auto firstTime = [&shown](const std::string& path) {
        char* resolved = realpath(path.c_str(), nullptr);
        const std::string key = resolved != nullptr ? resolved : path;
        std::free(resolved);
        return shown.insert(key).second;
    };
    std::size_t drivers = 0;
    for (const orvplugins::FoundPlugin& plugin : orvplugins::findPlugins(orvplugins::driverPlugins)) {
        if (plugin.name.empty() || !firstTime(plugin.path)) continue;
        m_out << "driver " << shownText(plugin.name) << "  " << shownText(plugin.path) << "\n";
        ++drivers;
    }
    std::size_t bindings = 0;
    for (const orvplugins::FoundPlugin& plugin : orvplugins::findPlugins(orvplugins::controlSystemPlugins, true)) {
        if (plugin.name.empty() || !firstTime(plugin.path)) continue;
        m_out << "binding " << shownText(plugin.name);
        if (orvplugins::isModuleOf(plugin.path, reinterpret_cast<const void*>(&thisModule))) m_out << " (this console)";
        m_out << "  " << shownText(plugin.path) << "\n";
        ++bindings;
    }
    m_out << counted(drivers, "driver", "drivers") << ", " << counted(bindings, "binding", "bindings") << "\n";
}

void Console::readPV(const std::vector<std::string>& words, const std::string&) {
    PVCall call = m_store.callPV(words[1]);
    if (!call) throw std::invalid_argument("unknown PV " + quotedText(words[1]));
    timespec timestamp{};
    // The qualified name is needed: inside the class, plain readPV means this member function and
    // hides the free one.
    std::string value = orvmemory::readPV(*call.pv, &timestamp);
    m_out << shownText(words[1]) << " = " << value << enumerationLabel(*call.pv, value) << " at "
          << formatValue(timestamp) << "\n";
}

void Console::showPushed(const std::vector<std::string>& words, const std::string&) {
    // Without COUNT this is 0, so the first look already satisfies the loop below and nothing is
    // waited for.
    const std::uint64_t wanted = words.size() == 3 ? parseCount(words[2]) : 0;
    // A steady clock, so setting the system time neither shortens nor extends the wait.
    const auto deadline = std::chrono::steady_clock::now() + pushedWaitLimit;
    PushedValue last;
    for (;;) {
        // The device may go while the console waits.
        if (!m_store.callPV(words[1])) throw std::invalid_argument("unknown PV " + quotedText(words[1]));
        // Without a stored value the result is reset, so a count from an earlier round can't
        // linger.
        if (!m_store.lastValue(words[1], &last)) last = PushedValue();
        // Tested before the deadline, so a count reached by the last look still succeeds.
        if (last.count >= wanted) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("the PV " + quotedText(words[1]) + " pushed " + std::to_string(last.count) +
                                     " of " + std::to_string(wanted) + " values within " +
                                     std::to_string(pushedWaitLimit.count()) + " seconds");
        }
        // Sleeps for one poll period but wakes on a stop request, so the wait holds up a shutdown
        // only briefly.
        if (m_stop.waitFor(pushedPollPeriod)) {
            throw std::runtime_error("the wait for the PV " + quotedText(words[1]) + " was cut short by a stop after " +
                                     counted(last.count, "value", "values"));
        }
    }
    m_out << shownText(words[1]) << ": " << counted(last.count, "value", "values") << " pushed";
    if (last.count != 0) m_out << ", latest " << last.text << " at " << formatValue(last.timestamp);
    m_out << "\n";
}

void Console::writePV(const std::vector<std::string>& words, const std::string& line) {
    PVCall call = m_store.callPV(words[1]);
    if (!call) throw std::invalid_argument("unknown PV " + quotedText(words[1]));
    // Cut from the raw line instead of joined from words, so a string keeps its inner blanks:
    // "write PV a  b" gives "a  b" with both.
    const std::string value = textAfterWords(line, 2);
    orvmemory::writePV(*call.pv, value);
    // Cuts "setState" off the end: "A-StateMachine-setState" becomes "A-StateMachine-", ready for
    // "getState". For a name under 8 characters the subtraction wraps and substr() takes the whole
    // name, which goes unused because setsState is then false.
    const std::string machine = call.internalName.substr(0, call.internalName.size() - std::string("setState").size());
    const bool setsState = endsWith(call.internalName, "-setState") && call.pv->getDataType() == orv::dataTypeInt32;
    if (!setsState) {
        m_out << "ok\n";
        return;
    }
    // Parses the text once more to get the number behind it, since the user may have typed a
    // label.
    const std::int32_t requested = parseInt32For(*call.pv, value);
    // Lets go of the setState PV before the getState PV is looked up; machine and requested are
    // copies and stay valid.
    call = PVCall();
    m_out << stateAnswer(machine + "getState", requested) << "\n";
}

void Console::runCommand(const std::vector<std::string>& words, const std::string&) {
    if (!m_store.hasObject(words[1])) throw std::invalid_argument("unknown object " + quotedText(words[1]));
    CommandCall call = m_store.callCommand(words[1], words[2]);
    if (!call) {
        throw std::invalid_argument("the object " + quotedText(words[1]) + " has no command " + quotedText(words[2]));
    }
    std::vector<std::string> parameters(words.begin() + 3, words.end());
    if (parameters.size() != call.command.numParameters) {
        std::string message = words[2] + " takes " + counted(call.command.numParameters, "parameter", "parameters");
        if (!call.command.usage.empty()) message += ": " + call.command.usage;
        throw std::invalid_argument(message);
    }
    const std::string objectName = m_store.internalNameOf(words[1]);
    std::vector<std::string> reply = call.command.handler(parameters);
    call = CommandCall();
    // Each reply line with the escapes of a value: a line break in a reply
    // shows as \n, never as a second line.
    for (const std::string& text : reply) m_out << escapedText(text, 0) << "\n";
    if (!reply.empty()) return;
    std::int32_t requested = 0;
    if (!requestedState(words[2], &requested)) {
        m_out << "ok\n";
    } else if (m_store.callPVByInternalName(objectName + "-StateMachine-getState")) {
        m_out << stateAnswer(objectName + "-StateMachine-getState", requested) << "\n";
    } else {
        m_out << stateAnswer(objectName + "-getState", requested) << "\n";
    }
}

std::string Console::stateAnswer(const std::string& getStateInternalName, std::int32_t requested) {
    PVCall call = m_store.callPVByInternalName(getStateInternalName);
    // With no state to compare, the command counts as done. The type test also protects the read
    // below, which writes into a std::int32_t.
    if (!call || call.pv->getDataType() != orv::dataTypeInt32) return "ok";
    timespec timestamp{};
    std::int32_t state = 0;
    call.pv->read(&timestamp, &state);
    // After "start", RUNNING or STARTING gives "ok"; ON gives the rolled-back answer and FAULT the
    // failed one.
    if (state == requested || isIntermediate(state)) return "ok";
    std::string name = escapedText(labelOf(*call.pv, state), 0);
    // A state without a label is shown by its number.
    if (name.empty()) name = std::to_string(state);
    return "ok, state " + name + (state == orv::FAULT ? " (the transition failed)" : " (rolled back)");
}

void Console::createDevice(const std::vector<std::string>& words, const std::string&) {
    orvplugins::checkDeviceName(words[2]);
    std::map<std::string, std::string> parameters;
    for (std::size_t index = 3; index < words.size(); ++index) {
        std::size_t equals = words[index].find('=');
        if (equals == std::string::npos || equals == 0) {
            throw std::invalid_argument("the parameter " + quotedText(words[index]) + " is not KEY=VALUE");
        }
        const std::string key = words[index].substr(0, equals);
        if (!parameters.emplace(key, words[index].substr(equals + 1)).second) {
            throw std::invalid_argument("the parameter " + quotedText(key) + " is given twice");
        }
    }
    m_controlSystem.createDevice(words[1], words[2], parameters);
    m_out << "created " << shownText(words[2]) << "\n";
}

void Console::destroyDevice(const std::vector<std::string>& words, const std::string&) {
    // A failure leaves by exception, so the confirmation below is printed only after the call has
    // returned.
    m_controlSystem.destroyDevice(words[1]);
    m_out << "destroyed " << shownText(words[1]) << "\n";
}

}  // namespace orvmemory
