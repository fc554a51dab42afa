// Creates a device of the README's driver "My", which the library's plug-in
// search finds in "ORV_DEVICES", on a minimal binding of its own, and calls
// the device's commands as a binding does.
#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <orv/orv.h>

namespace {

// Counts the PVs handed to it and drops the values: each publishValue() overload has an empty
// body, one for each value type.
class NullInterface : public orv::InterfaceBaseImpl {
public:
    // Borrows the counter, which belongs to the CountingBinding; the binding has to outlive the
    // interface.
    explicit NullInterface(int* published) : m_published(published) {}
    void publishPV(std::shared_ptr<orv::PVBaseImpl>) override { ++*m_published; }
    void withdrawPV(std::shared_ptr<orv::PVBaseImpl>) override {}
    void completePublishing() override {}
    void attachReporter(std::function<void(FILE*, int)>) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::int32_t&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::int64_t&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const float&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const double&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<bool>&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::uint8_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::uint16_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::uint32_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::int8_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::int16_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::int32_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<std::int64_t>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<float>&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<double>&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::string&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const timespec&, const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const std::vector<timespec>&,
                      const orv::statusPV_t&) override {}
    void publishValue(orv::PVBaseImpl*, const timespec&, const orv::timestamp_t&, const orv::statusPV_t&) override {}

private:
    int* m_published;
};

class StringStreams : public orv::LogStreamGetterImpl {
public:
    // Nothing here keeps the pointer, so the stream belongs to the caller; what is logged to it is
    // not read here.
    std::ostream* makeLogStream(orv::logLevel_t) override { return new std::ostringstream(); }
};

class CountingBinding : public orv::FactoryBaseImpl {
public:
    // Returns a reference, so the separator has to be a member and not a temporary; it is the same
    // at each level.
    const std::string& separatorForLevel(std::uint32_t) const override { return m_separator; }
    std::string controlSystemName() override { return "consumer"; }
    // Each interface is a new object for the caller to own, and they share one counter, so pvs is
    // the total over the ports.
    orv::InterfaceBaseImpl* createPortInterface(const std::string&) override { return new NullInterface(&pvs); }
    // Nothing to run: main() calls the commands itself through run().
    void runControlSystem(int, char**) override {}
    orv::LogStreamGetterImpl* logStreamSource() override { return &m_streams; }
    void publishCommand(orv::BaseImpl& object, const std::string& command, const std::string&, std::uint64_t,
                        commandHandler_t handler) override {
        // Counts publications, not distinct commands: a second one under the same key replaces the
        // handler and still adds one.
        ++commands;
        // The key is full name, blank, command, such as "dev0 select"; run() builds the same one.
        handlers[object.getFullName() + " " + command] = handler;
    }
    // The handlers stay in the map after a device is withdrawn, so run() may be used only while
    // the device exists.
    void withdrawCommands(orv::BaseImpl&) override {}

    // Runs a published command as a client would, by object and name.
    std::vector<std::string> run(const std::string& object, const std::string& command,
                                 const std::vector<std::string>& parameters) {
        auto found = handlers.find(object + " " + command);
        if (found == handlers.end()) throw std::runtime_error("no command " + command + " on " + object);
        // An exception thrown by the handler passes through to the caller; expectRefusal() depends
        // on it.
        return found->second(parameters);
    }

    int commands = 0;
    int pvs = 0;
    std::map<std::string, commandHandler_t> handlers;

private:
    std::string m_separator = "-";
    StringStreams m_streams;
};

// Brackets show where lines begin and end: {"a", "b"} becomes "[a][b]", an empty reply "" and a
// single empty line "[]".
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "[" + line + "]";
    return text;
}

// Compares the whole reply, line by line and in order; an empty expected list demands that nothing
// is answered.
void expectReply(CountingBinding& binding, const std::string& command, const std::vector<std::string>& parameters,
                 const std::vector<std::string>& expected) {
    const std::vector<std::string> reply = binding.run("dev0", command, parameters);
    if (reply != expected) {
        throw std::runtime_error(command + " replied " + joined(reply) + ", expected " + joined(expected));
    }
}

void expectRefusal(CountingBinding& binding, const std::string& command, const std::vector<std::string>& parameters,
                   const std::string& expected) {
    try {
        binding.run("dev0", command, parameters);
    } catch (const std::exception& error) {
        // The one way to succeed. Throwing from this catch block is not caught by its own try, so
        // a wrong text reaches main().
        if (error.what() == expected) return;
        throw std::runtime_error(command + " was refused with '" + error.what() + "', expected '" + expected + "'");
    }
    // Reached only when the command ran without an exception.
    throw std::runtime_error(command + " " + joined(parameters) + " was not refused");
}

}  // namespace

int main() {
    try {
        // Declared before the factory, so it is destroyed after it.
        auto binding = std::make_shared<CountingBinding>();
        orv::Factory factory(binding);
        factory.createDevice("My", "dev0", {});
        std::cout << "device dev0 of driver My served with " << binding->commands << " commands and "
                  << binding->pvs << " PVs" << std::endl;
        expectReply(*binding, "identify", {}, {"model MyBoard", "serial 0042"});
        expectReply(*binding, "select", {"2"}, {});
        expectRefusal(*binding, "select", {"7"}, "no channel 7");
        // Here 2 is a channel that select has just accepted, so the refusal is about the number of
        // parameters.
        expectRefusal(*binding, "select", {"2", "3"},
                      "The command select expects 1 parameter(s) but received 2");
        // Destroys the device inside the try, so a failure here also ends in exit code 1.
        factory.destroyDevice("dev0");
    } catch (const std::exception& error) {
        std::cerr << "consumerCheck: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
