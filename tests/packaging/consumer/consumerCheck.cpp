// Creates a device of the out-of-tree driver "Consumer", which the library's
// plug-in search finds in "ORV_DEVICES", on a minimal binding of its own.
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <orv/orv.h>

namespace {

class NullInterface : public orv::InterfaceBaseImpl {
public:
    void publishPV(std::shared_ptr<orv::PVBaseImpl>) override {}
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
};

class StringStreams : public orv::LogStreamGetterImpl {
public:
    std::ostream* makeLogStream(orv::logLevel_t) override { return new std::ostringstream(); }
};

class CountingBinding : public orv::FactoryBaseImpl {
public:
    const std::string& separatorForLevel(std::uint32_t) const override { return m_separator; }
    std::string controlSystemName() override { return "consumer"; }
    orv::InterfaceBaseImpl* createPortInterface(const std::string&) override { return new NullInterface(); }
    void runControlSystem(int, char**) override {}
    orv::LogStreamGetterImpl* logStreamSource() override { return &m_streams; }
    void publishCommand(orv::BaseImpl&, const std::string&, const std::string&, std::uint64_t,
                        commandHandler_t) override {
        ++commands;
    }
    void withdrawCommands(orv::BaseImpl&) override {}

    int commands = 0;

private:
    std::string m_separator = "-";
    StringStreams m_streams;
};

}  // namespace

int main() {
    try {
        auto binding = std::make_shared<CountingBinding>();
        orv::Factory factory(binding);
        factory.createDevice("Consumer", "c0", {});
        std::cout << "device c0 of driver Consumer served with " << binding->commands << " commands" << std::endl;
        factory.destroyDevice("c0");
    } catch (const std::exception& error) {
        std::cerr << "consumerCheck: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
