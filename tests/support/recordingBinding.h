// A recording control-system binding for tests.
//
// RecordingBinding implements the three abstract binding classes
// (orv::FactoryBaseImpl, orv::InterfaceBaseImpl through RecordingInterface,
// orv::LogStreamGetterImpl through RecordingLogStreams) and writes every call
// it receives, in order and with its arguments, into one event log shared by
// the binding, its port interfaces and its log streams. A test builds a tree,
// initializes it on the binding and then checks what the binding saw:
//
//   auto binding = std::make_shared<orvtest::RecordingBinding>();
//   orv::Factory factory(binding);
//   root.initialize(nullptr, factory);
//   EXPECT_EQ(binding->calls().count("publishCommand"), 4u);
//   binding->runCommand("Dev", "setLogLevelError");
//   EXPECT_EQ(binding->lastValue<std::int32_t>("Dev-P-Data"), 7);
//
// Besides the event log the binding keeps the published commands (so a test
// can run them like a client would), the last value pushed per PV with a count
// of pushes, the interfaces by port name, and the text written to every log
// stream. Separators are configurable per node level (default: "" at level 0,
// "-" below) and the control-system name is settable.
//
// Only the exported interface is used, so the same code serves tests linking
// the static library and tests linking liborv.so.
//
// Extending it: derive from RecordingBinding (or RecordingInterface) and
// override an operation; call record() to put your own entries in the log.
//
// Thread safety: every recording and every query takes the log's mutex, so
// publishValue, log streams and queries may run on any thread. Configure the
// separators and the name before trees are initialized on the binding.
#ifndef ORV_TESTS_SUPPORT_RECORDINGBINDING_H
#define ORV_TESTS_SUPPORT_RECORDINGBINDING_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "orv/factoryBaseImpl.h"
#include "orv/interfaceBaseImpl.h"
#include "orv/logStreamGetterImpl.h"
#include "orv/types.h"

namespace orvtest {

// One call received by the binding, an interface or the log-stream source.
// `object` is the tree object's full name for object calls, the port's full
// name for interface calls and the PV's full name for PV calls.
struct Call {
    std::string operation;
    std::string object;
    std::vector<std::string> details;
};

// Every PV value type, in the fixed order of the value types.
typedef std::variant<std::int32_t, std::int64_t, float, double, std::vector<bool>, std::vector<std::uint8_t>,
                     std::vector<std::uint16_t>, std::vector<std::uint32_t>, std::vector<std::int8_t>,
                     std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                     std::vector<float>, std::vector<double>, std::string, timespec, std::vector<timespec>,
                     orv::timestamp_t>
    Value;

// The last value a PV pushed to the control system.
struct PublishedValue {
    timespec timestamp;
    Value value;
    orv::statusPV_t status;
};

class RecordingInterface;

// The ordered, thread-safe event log and the stores built from it. Shared by
// the binding, its interfaces and its streams, so each may outlive the others.
class Recorder {
public:
    void record(const std::string& operation, const std::string& object, std::vector<std::string> details = {});

    // Every call so far, in order.
    std::vector<Call> calls() const;
    // The calls of the named operations only, in order.
    std::vector<Call> calls(const std::set<std::string>& operations) const;
    std::size_t count(const std::string& operation) const;
    std::size_t count(const std::string& operation, const std::string& object) const;
    // "operation object" per call of the named operations, for compact checks.
    std::vector<std::string> summary(const std::set<std::string>& operations) const;
    void clear();

    void storeValue(const std::string& pv, const timespec& timestamp, Value value, orv::statusPV_t status,
                    bool logIt);
    bool hasValue(const std::string& pv) const;
    PublishedValue lastValue(const std::string& pv) const;
    std::size_t publishCount(const std::string& pv) const;

    // Interfaces alive, by the port name they were made with; an interface
    // enters itself when made and leaves when deleted.
    void addInterface(const std::string& portName, RecordingInterface* interface);
    void removeInterface(RecordingInterface* interface);
    RecordingInterface* interfaceFor(const std::string& portName) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<std::string, RecordingInterface*> m_interfaces;
    std::map<std::string, PublishedValue> m_lastValues;
    std::map<std::string, std::size_t> m_publishCounts;
};

// The recorder's name of a PV the library handed over: its full name.
std::string pvName(const orv::PVBaseImpl* pv);

// Text of a severity: "debug", "info", "warning", "error", "none".
std::string severityName(orv::logLevel_t severity);

// One interface per port; records every call under the port's full name.
class RecordingInterface : public orv::InterfaceBaseImpl {
public:
    RecordingInterface(std::shared_ptr<Recorder> recorder, const std::string& portName, bool logValues);
    ~RecordingInterface() override;

    void publishPV(std::shared_ptr<orv::PVBaseImpl> pv) override;
    void withdrawPV(std::shared_ptr<orv::PVBaseImpl> pv) override;
    void completePublishing() override;
    void attachReporter(std::function<void(FILE*, int)> report) override;

    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int32_t& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::int64_t& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const float& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const double& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<bool>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint8_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint16_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::uint32_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int8_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int16_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int32_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<std::int64_t>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<float>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<double>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::string& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const timespec& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const std::vector<timespec>& value,
                      const orv::statusPV_t& status) override;
    void publishValue(orv::PVBaseImpl* pv, const timespec& timestamp, const orv::timestamp_t& value,
                      const orv::statusPV_t& status) override;

    const std::string& portName() const { return m_portName; }
    // Full names of the PVs currently published on this interface, in
    // publication order.
    std::vector<std::string> publishedPVs() const;
    std::vector<std::shared_ptr<orv::PVBaseImpl>> publishedPVObjects() const;
    // Runs every attached reporter with the arguments.
    void runReporters(FILE* out, int level) const;
    std::size_t reporterCount() const;

protected:
    // Records one publishValue call and stores the value.
    void store(orv::PVBaseImpl* pv, const timespec& timestamp, Value value, orv::statusPV_t status);

    std::shared_ptr<Recorder> m_recorder;
    std::string m_portName;
    bool m_logValues;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<orv::PVBaseImpl>> m_pvs;
    std::vector<std::function<void(FILE*, int)>> m_reporters;
};

// Book of the streams a RecordingLogStreams made; shared with the streams so a
// stream deleted at its thread's end, or by the base class destructor, never
// reaches a destroyed source.
class StreamBook {
public:
    void made(orv::logLevel_t severity);
    void deleted(orv::logLevel_t severity, const std::string& text);
    std::size_t madeCount(orv::logLevel_t severity) const;
    std::size_t deletedCount(orv::logLevel_t severity) const;
    std::size_t madeCount() const;
    std::size_t deletedCount() const;
    // Text of the deleted streams of a severity, in order of deletion.
    std::vector<std::string> deletedTexts(orv::logLevel_t severity) const;

private:
    mutable std::mutex m_mutex;
    std::size_t m_made[5] = {};
    std::size_t m_deleted[5] = {};
    std::vector<std::string> m_deletedTexts[5];
};

// A log stream into a string; reports its deletion and final text to the book.
class RecordedStream : public std::ostringstream {
public:
    RecordedStream(std::shared_ptr<StreamBook> book, orv::logLevel_t severity);
    ~RecordedStream() override;

private:
    std::shared_ptr<StreamBook> m_book;
    orv::logLevel_t m_severity;
};

// Log-stream source: one RecordedStream per thread and severity.
class RecordingLogStreams : public orv::LogStreamGetterImpl {
public:
    explicit RecordingLogStreams(std::shared_ptr<Recorder> recorder);

    std::ostream* makeLogStream(orv::logLevel_t severity) override;

    // Text written so far by the calling thread at the severity; makes the
    // stream if the thread has none yet.
    std::string threadText(orv::logLevel_t severity);
    const StreamBook& book() const { return *m_book; }
    std::shared_ptr<StreamBook> sharedBook() const { return m_book; }

private:
    std::shared_ptr<Recorder> m_recorder;
    std::shared_ptr<StreamBook> m_book;
};

// A command the binding offers: what publishCommand received.
struct PublishedCommand {
    const orv::BaseImpl* object;
    std::string objectName;
    std::string command;
    std::string usage;
    std::uint64_t numParameters;
    orv::FactoryBaseImpl::commandHandler_t handler;
};

class RecordingBinding : public orv::FactoryBaseImpl {
public:
    explicit RecordingBinding(const std::string& name = "recording");
    ~RecordingBinding() override;

    void preDelete() override;
    orv::ThreadBaseImpl* runInThread(const std::string& name, std::function<void()> function) override;
    const std::string& separatorForLevel(std::uint32_t level) const override;
    std::string controlSystemName() override;
    orv::InterfaceBaseImpl* createPortInterface(const std::string& portFullName) override;
    void runControlSystem(int argc, char** argv) override;
    orv::LogStreamGetterImpl* logStreamSource() override;
    void publishCommand(orv::BaseImpl& object, const std::string& command, const std::string& usage,
                        std::uint64_t numParameters, commandHandler_t handler) override;
    void withdrawCommands(orv::BaseImpl& object) override;
    void registerDBParser(std::function<void()> function) override;

    // Configuration (before trees are initialized on the binding).
    void setSeparator(std::uint32_t level, const std::string& separator);
    // Separator of every level without its own (default "-"; level 0 has "").
    void setDefaultSeparator(const std::string& separator);
    void setName(const std::string& name);
    // Whether publishValue calls go into the event log too (default true);
    // the last value and the count are kept either way.
    void setLogValues(bool logValues);

    // Queries.
    Recorder& recorder() { return *m_recorder; }
    std::vector<Call> calls() const { return m_recorder->calls(); }
    std::vector<std::string> summary(const std::set<std::string>& operations) const {
        return m_recorder->summary(operations);
    }
    std::size_t count(const std::string& operation) const { return m_recorder->count(operation); }
    std::size_t count(const std::string& operation, const std::string& object) const {
        return m_recorder->count(operation, object);
    }

    // Commands currently offered, in publication order.
    std::vector<PublishedCommand> commands() const;
    // Names of the commands currently offered for an object (by full name).
    std::vector<std::string> commandsOf(const std::string& objectFullName) const;
    bool hasCommand(const std::string& objectFullName, const std::string& command) const;
    // Runs a command as a client would, passing the parameters unchanged.
    // Throws std::out_of_range when the object offers no such command.
    std::vector<std::string> runCommand(const std::string& objectFullName, const std::string& command,
                                        const std::vector<std::string>& parameters = {});

    // The interface made for a port (by the full name it was made with), or
    // null once the port deleted it or when none was made.
    RecordingInterface* interfaceFor(const std::string& portFullName) const;

    bool hasValue(const std::string& pv) const { return m_recorder->hasValue(pv); }
    PublishedValue lastPublished(const std::string& pv) const { return m_recorder->lastValue(pv); }
    std::size_t publishCount(const std::string& pv) const { return m_recorder->publishCount(pv); }
    // The last value pushed by a PV; throws when there is none or it has
    // another type.
    template <typename T>
    T lastValue(const std::string& pv) const {
        PublishedValue published = m_recorder->lastValue(pv);
        const T* value = std::get_if<T>(&published.value);
        if (value == nullptr) throw std::logic_error("The last value of " + pv + " has another type");
        return *value;
    }

    RecordingLogStreams& logStreams() { return *m_logStreams; }
    std::vector<std::function<void()>> dbParsers() const;

protected:
    std::shared_ptr<Recorder> m_recorder;
    std::unique_ptr<RecordingLogStreams> m_logStreams;
    std::string m_name;
    std::string m_defaultSeparator;
    std::map<std::uint32_t, std::string> m_separators;
    bool m_logValues;

    mutable std::mutex m_mutex;
    std::vector<PublishedCommand> m_commands;
    std::vector<std::function<void()>> m_dbParsers;
};

}  // namespace orvtest

#endif
