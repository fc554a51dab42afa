/*
 * Implements a control system binding that runs no control system but writes down what it is asked
 * to do, so that tests can inspect it. RecordingBinding, its port interfaces and its log stream
 * getter share one Recorder, whose mutex puts calls from different threads into one order.
 * Published values go to the same Recorder as last value and count per PV, while StreamBook
 * tallies log streams separately. Commands, reporters and parsers are kept as callables for a test
 * to run later. The Recorder is called only while the caller's own mutex is free, so those locks
 * do not nest.
 */
#include "support/recordingBinding.h"

#include <algorithm>
#include <utility>

#include "orv/baseImpl.h"

// The PV classes come with their own header; until it exists no PV reaches
// the binding and the name falls back to the object's address.
#if __has_include("orv/pvBaseImpl.h")
#include "orv/pvBaseImpl.h"
#define ORVTEST_HAS_PV_BASE 1
#endif

namespace orvtest {

// ---------------------------------------------------------------- Recorder

void Recorder::record(const std::string& operation, const std::string& object, std::vector<std::string> details) {
    // Calls from different threads are listed in the order in which they obtain this lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{operation, object, std::move(details)});
}

// Hands out a copy, so a caller can walk it while other threads go on recording or clear() runs.
std::vector<Call> Recorder::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// Keeps recorded order and repeats; an empty set selects nothing rather than everything.
std::vector<Call> Recorder::calls(const std::set<std::string>& operations) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Call> selected;
    for (const Call& call : m_calls)
        if (operations.count(call.operation) != 0) selected.push_back(call);
    return selected;
}

std::size_t Recorder::count(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                  [&](const Call& call) { return call.operation == operation; }));
}

std::size_t Recorder::count(const std::string& operation, const std::string& object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& call) {
        return call.operation == operation && call.object == object;
    }));
}

// Takes no lock itself because calls() does, and a std::mutex must not be locked twice by one
// thread. Details are dropped: a publishPV call on P1 becomes "publishPV P1", while a call with an
// empty object, such as runControlSystem, yields the operation alone.
std::vector<std::string> Recorder::summary(const std::set<std::string>& operations) const {
    std::vector<std::string> lines;
    for (const Call& call : calls(operations))
        lines.push_back(call.object.empty() ? call.operation : call.operation + " " + call.object);
    return lines;
}

// Keeps m_interfaces, so interfaces that are still alive can be looked up after a reset.
void Recorder::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_lastValues.clear();
    m_publishCounts.clear();
}

void Recorder::storeValue(const std::string& pv, const timespec& timestamp, Value value, orv::statusPV_t status,
                          bool logIt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The detail is the index of the alternative that Value holds, not the value itself. With
    // logIt false no call is listed, yet the last value and the count below are still updated.
    if (logIt) m_calls.push_back(Call{"publishValue", pv, {std::to_string(value.index())}});
    m_lastValues[pv] = PublishedValue{timestamp, std::move(value), status};
    // A new PV starts at zero, so two publications of one PV leave the second value in
    // m_lastValues and a count of 2.
    ++m_publishCounts[pv];
}

bool Recorder::hasValue(const std::string& pv) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastValues.count(pv) != 0;
}

// Throws std::logic_error for a PV without a value; hasValue() answers the same question without
// throwing.
PublishedValue Recorder::lastValue(const std::string& pv) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_lastValues.find(pv);
    if (found == m_lastValues.end()) throw std::logic_error("No value was published for " + pv);
    return found->second;
}

std::size_t Recorder::publishCount(const std::string& pv) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_publishCounts.find(pv);
    return found == m_publishCounts.end() ? 0 : found->second;
}

void Recorder::addInterface(const std::string& portName, RecordingInterface* interface) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later interface for the same port name replaces the earlier one here. The map does not own
    // either.
    m_interfaces[portName] = interface;
}

// Matches on the pointer, not on the port name. If interface B has replaced A under one name,
// destroying A finds no entry and leaves B registered.
void Recorder::removeInterface(RecordingInterface* interface) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto entry = m_interfaces.begin(); entry != m_interfaces.end();) {
        // erase() invalidates the iterator it is given, so the loop goes on from the one it
        // returns.
        if (entry->second == interface)
            entry = m_interfaces.erase(entry);
        else
            ++entry;
    }
}

// Returns null for a name without a registered interface. The pointer is usable only until that
// interface is destroyed.
RecordingInterface* Recorder::interfaceFor(const std::string& portName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_interfaces.find(portName);
    return found == m_interfaces.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------- helpers

std::string pvName(const orv::PVBaseImpl* pv) {
#ifdef ORVTEST_HAS_PV_BASE
    // A null PV gets an empty name in both branches, so a recorded detail or a value's key can be
    // empty.
    return pv == nullptr ? std::string() : static_cast<const orv::BaseImpl*>(pv)->getFullName();
#else
    if (pv == nullptr) return std::string();
    std::ostringstream address;
    address << "pv@" << static_cast<const void*>(pv);
    return address.str();
#endif
}

std::string severityName(orv::logLevel_t severity) {
    switch (severity) {
        case orv::logLevel_t::debug: return "debug";
        case orv::logLevel_t::info: return "info";
        case orv::logLevel_t::warning: return "warning";
        case orv::logLevel_t::error: return "error";
        case orv::logLevel_t::none: return "none";
    }
    // Reached only by a value outside the enumerators above; an unlisted 9 would read "severity
    // 9".
    return "severity " + std::to_string(static_cast<int>(severity));
}

// ---------------------------------------------------------------- RecordingInterface

RecordingInterface::RecordingInterface(std::shared_ptr<Recorder> recorder, const std::string& portName,
                                       bool logValues)
    : m_recorder(std::move(recorder)), m_portName(portName), m_logValues(logValues) {
    // Registers the raw pointer, which the destructor must take out again before the object is
    // gone.
    m_recorder->addInterface(m_portName, this);
}

RecordingInterface::~RecordingInterface() {
    // Deregisters before recording, so once deleteInterface is listed, interfaceFor() no longer
    // returns this object.
    m_recorder->removeInterface(this);
    m_recorder->record("deleteInterface", m_portName);
}

// The list shares ownership, so a published PV stays alive at least until it is withdrawn or the
// interface is destroyed.
void RecordingInterface::publishPV(std::shared_ptr<orv::PVBaseImpl> pv) {
    m_recorder->record("publishPV", m_portName, {pvName(pv.get())});
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pvs.push_back(std::move(pv));
}

void RecordingInterface::withdrawPV(std::shared_ptr<orv::PVBaseImpl> pv) {
    m_recorder->record("withdrawPV", m_portName, {pvName(pv.get())});
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compares pointers and removes each entry of this PV, repeats included. Withdrawing a PV that
    // is not in the list is still recorded but removes nothing.
    m_pvs.erase(std::remove(m_pvs.begin(), m_pvs.end(), pv), m_pvs.end());
}

void RecordingInterface::completePublishing() { m_recorder->record("completePublishing", m_portName); }

void RecordingInterface::attachReporter(std::function<void(FILE*, int)> report) {
    m_recorder->record("attachReporter", m_portName);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reporters.push_back(std::move(report));
}

void RecordingInterface::store(orv::PVBaseImpl* pv, const timespec& timestamp, Value value,
                               orv::statusPV_t status) {
    m_recorder->storeValue(pvName(pv), timestamp, std::move(value), status, m_logValues);
}

// in_place_type fixes the alternative to the overload's own type, with no conversion choosing
// another, so the index that storeValue() logs tells which overload was called.
#define ORVTEST_PUBLISH_VALUE(TYPE)                                                                      \
    void RecordingInterface::publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const TYPE& value, \
                                          const orv::statusPV_t& status) {                               \
        store(pv, timestamp, Value(std::in_place_type<TYPE>, value), status);                          \
    }

// in_place_type compiles only if the type occurs exactly once among the alternatives of Value, so
// a type added here needs its own alternative there.
ORVTEST_PUBLISH_VALUE(std::int32_t)
ORVTEST_PUBLISH_VALUE(std::int64_t)
ORVTEST_PUBLISH_VALUE(float)
ORVTEST_PUBLISH_VALUE(double)
ORVTEST_PUBLISH_VALUE(std::vector<bool>)
ORVTEST_PUBLISH_VALUE(std::vector<std::uint8_t>)
ORVTEST_PUBLISH_VALUE(std::vector<std::uint16_t>)
ORVTEST_PUBLISH_VALUE(std::vector<std::uint32_t>)
ORVTEST_PUBLISH_VALUE(std::vector<std::int8_t>)
ORVTEST_PUBLISH_VALUE(std::vector<std::int16_t>)
ORVTEST_PUBLISH_VALUE(std::vector<std::int32_t>)
ORVTEST_PUBLISH_VALUE(std::vector<std::int64_t>)
ORVTEST_PUBLISH_VALUE(std::vector<float>)
ORVTEST_PUBLISH_VALUE(std::vector<double>)
ORVTEST_PUBLISH_VALUE(std::string)
ORVTEST_PUBLISH_VALUE(timespec)
ORVTEST_PUBLISH_VALUE(std::vector<timespec>)
ORVTEST_PUBLISH_VALUE(orv::timestamp_t)

#undef ORVTEST_PUBLISH_VALUE

std::vector<std::string> RecordingInterface::publishedPVs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& pv : m_pvs) names.push_back(pvName(pv.get()));
    return names;
}

std::vector<std::shared_ptr<orv::PVBaseImpl>> RecordingInterface::publishedPVObjects() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pvs;
}

// Calls the reporters from a copy, after the lock is released, so a reporter may itself call
// attachReporter() or reporterCount() without deadlocking. One attached during the run is first
// called by the next run.
void RecordingInterface::runReporters(FILE* out, int level) const {
    std::vector<std::function<void(FILE*, int)>> reporters;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reporters = m_reporters;
    }
    for (const auto& report : reporters) report(out, level);
}

std::size_t RecordingInterface::reporterCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reporters.size();
}

// ---------------------------------------------------------------- log streams

namespace {
// Maps a severity to a slot of the StreamBook arrays, which therefore need at least five. Larger
// values share the last slot: 3 stays 3, while 9 becomes 4.
std::size_t severityIndex(orv::logLevel_t severity) {
    return std::min<std::size_t>(static_cast<std::size_t>(severity), 4);
}
}  // namespace

void StreamBook::made(orv::logLevel_t severity) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_made[severityIndex(severity)];
}

// Count and text change under one lock, so the number of texts for a severity matches its deleted
// count.
void StreamBook::deleted(orv::logLevel_t severity, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_deleted[severityIndex(severity)];
    m_deletedTexts[severityIndex(severity)].push_back(text);
}

std::size_t StreamBook::madeCount(orv::logLevel_t severity) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_made[severityIndex(severity)];
}

std::size_t StreamBook::deletedCount(orv::logLevel_t severity) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deleted[severityIndex(severity)];
}

// Sums over all severities; subtracting deletedCount() gives the streams still alive, provided
// none is made or deleted between the two calls.
std::size_t StreamBook::madeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t total = 0;
    for (std::size_t count : m_made) total += count;
    return total;
}

std::size_t StreamBook::deletedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t total = 0;
    for (std::size_t count : m_deleted) total += count;
    return total;
}

// Texts come in the order in which the streams were destroyed.
std::vector<std::string> StreamBook::deletedTexts(orv::logLevel_t severity) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deletedTexts[severityIndex(severity)];
}

RecordedStream::RecordedStream(std::shared_ptr<StreamBook> book, orv::logLevel_t severity)
    : m_book(std::move(book)), m_severity(severity) {
    m_book->made(m_severity);
}

// Saves the final text while the stream's buffer still exists. The shared m_book keeps the book
// alive even for a stream that outlives the getter that made it.
RecordedStream::~RecordedStream() { m_book->deleted(m_severity, str()); }

RecordingLogStreams::RecordingLogStreams(std::shared_ptr<Recorder> recorder)
    : m_recorder(std::move(recorder)), m_book(std::make_shared<StreamBook>()) {}

// Ownership goes to the caller with the raw pointer; the stream's deletion then shows up in
// m_book.
std::ostream* RecordingLogStreams::makeLogStream(orv::logLevel_t severity) {
    m_recorder->record("makeLogStream", "", {severityName(severity)});
    return new RecordedStream(m_book, severity);
}

// The cast holds only because the streams of this getter come from makeLogStream(), which creates
// nothing but RecordedStream.
std::string RecordingLogStreams::threadText(orv::logLevel_t severity) {
    return static_cast<RecordedStream&>(getLogStream(severity)).str();
}

// ---------------------------------------------------------------- RecordingBinding

RecordingBinding::RecordingBinding(const std::string& name)
    : m_recorder(std::make_shared<Recorder>()),
      m_logStreams(new RecordingLogStreams(m_recorder)),
      m_name(name),
      m_defaultSeparator("-"),
      m_separators{{0, ""}},
      m_logValues(true) {}

RecordingBinding::~RecordingBinding() = default;

void RecordingBinding::preDelete() {
    m_recorder->record("preDelete", "");
    orv::FactoryBaseImpl::preDelete();
}

// Recorded before the base class gets the function, so this entry precedes anything the function
// itself records.
orv::ThreadBaseImpl* RecordingBinding::runInThread(const std::string& name, std::function<void()> function) {
    m_recorder->record("runInThread", name);
    return orv::FactoryBaseImpl::runInThread(name, std::move(function));
}

// A level without an entry of its own gets the default. After setSeparator(2, "/") level 2 yields
// "/", while level 3 still yields "-". The reference points into this binding, so it must not
// outlive it.
const std::string& RecordingBinding::separatorForLevel(std::uint32_t level) const {
    m_recorder->record("separatorForLevel", "", {std::to_string(level)});
    auto found = m_separators.find(level);
    return found == m_separators.end() ? m_defaultSeparator : found->second;
}

std::string RecordingBinding::controlSystemName() { return m_name; }

// The interface copies m_logValues, so setLogValues() affects only interfaces created afterwards.
// The caller receives ownership, and interfaceFor() finds the object until it is deleted.
orv::InterfaceBaseImpl* RecordingBinding::createPortInterface(const std::string& portFullName) {
    m_recorder->record("createPortInterface", portFullName);
    return new RecordingInterface(m_recorder, portFullName, m_logValues);
}

// Returns at once instead of running a loop. A null argv gives no arguments and a null entry
// becomes an empty string, so argc 3 with "a", null, "b" is recorded as three details.
void RecordingBinding::runControlSystem(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int index = 0; index < argc && argv != nullptr; ++index)
        arguments.push_back(argv[index] == nullptr ? "" : argv[index]);
    m_recorder->record("runControlSystem", "", arguments);
}

// The binding keeps ownership; the pointer is valid only as long as the binding.
orv::LogStreamGetterImpl* RecordingBinding::logStreamSource() {
    m_recorder->record("logStreamSource", "");
    return m_logStreams.get();
}

void RecordingBinding::publishCommand(orv::BaseImpl& object, const std::string& command, const std::string& usage,
                                      std::uint64_t numParameters, commandHandler_t handler) {
    m_recorder->record("publishCommand", object.getFullName(), {command, usage, std::to_string(numParameters)});
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stores both the address, by which withdrawCommands() finds the entry, and the full name as
    // it is now, by which tests look it up.
    m_commands.push_back(
        PublishedCommand{&object, object.getFullName(), command, usage, numParameters, std::move(handler)});
}

// Drops the commands of this very object; another object with the same full name keeps its own.
void RecordingBinding::withdrawCommands(orv::BaseImpl& object) {
    m_recorder->record("withdrawCommands", object.getFullName());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.erase(std::remove_if(m_commands.begin(), m_commands.end(),
                                    [&](const PublishedCommand& entry) { return entry.object == &object; }),
                     m_commands.end());
}

// The parser is only stored here; dbParsers() hands out copies that a test can call.
void RecordingBinding::registerDBParser(std::function<void()> function) {
    m_recorder->record("registerDBParser", "");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dbParsers.push_back(std::move(function));
}

// Replaces an earlier separator for the level. Unlike the binding's interface calls, the setters
// here leave no entry in the recorder.
void RecordingBinding::setSeparator(std::uint32_t level, const std::string& separator) {
    m_separators[level] = separator;
}

void RecordingBinding::setDefaultSeparator(const std::string& separator) { m_defaultSeparator = separator; }

void RecordingBinding::setName(const std::string& name) { m_name = name; }

void RecordingBinding::setLogValues(bool logValues) { m_logValues = logValues; }

std::vector<PublishedCommand> RecordingBinding::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

// Names come in order of publication, and a command published twice appears twice.
std::vector<std::string> RecordingBinding::commandsOf(const std::string& objectFullName) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const PublishedCommand& entry : m_commands)
        if (entry.objectName == objectFullName) names.push_back(entry.command);
    return names;
}

// Relies on commandsOf() for the locking and so must not hold m_mutex when calling it.
bool RecordingBinding::hasCommand(const std::string& objectFullName, const std::string& command) const {
    std::vector<std::string> names = commandsOf(objectFullName);
    return std::find(names.begin(), names.end(), command) != names.end();
}

// Runs the first published match and returns what its handler returns. The handler is copied under
// the lock and called after its release, so it may publish or withdraw commands, even its own,
// without deadlocking.
std::vector<std::string> RecordingBinding::runCommand(const std::string& objectFullName, const std::string& command,
                                                      const std::vector<std::string>& parameters) {
    commandHandler_t handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const PublishedCommand& entry : m_commands) {
            if (entry.objectName == objectFullName && entry.command == command) {
                handler = entry.handler;
                break;
            }
        }
    }
    // An empty handler is treated like an unknown command. In both cases the throw comes before
    // record(), so the list shows only commands whose handler is about to run.
    if (!handler) throw std::out_of_range("No command " + command + " is offered for " + objectFullName);
    m_recorder->record("runCommand", objectFullName, {command});
    return handler(parameters);
}

// Reads the map that the interfaces' constructors and destructors maintain, so the result is null
// before creation and after deletion.
RecordingInterface* RecordingBinding::interfaceFor(const std::string& portFullName) const {
    return m_recorder->interfaceFor(portFullName);
}

std::vector<std::function<void()>> RecordingBinding::dbParsers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dbParsers;
}

}  // namespace orvtest
