/*
 * Forwards the calls made on a handle, which itself holds just a shared pointer to a control
 * system binding. Devices, the main loop, threads and naming rules go to that binding through
 * bindingOf, which throws std::logic_error when the handle is empty. Driver registration,
 * subscriptions and replications go to the shared OrvFactoryImpl instance and need no binding.
 */
#include "orv/factory.h"

#include <stdexcept>

#include "core/orvFactoryImpl.h"
#include "orv/factoryBaseImpl.h"
#include "orv/thread.h"
#include "orv/threadBaseImpl.h"

namespace orv {

namespace {

// The handle's binding; a handle made from an empty pointer has none.
FactoryBaseImpl& bindingOf(const std::shared_ptr<FactoryBaseImpl>& controlSystem) {
    if (!controlSystem) throw std::logic_error("The ORV object has not been allocated");
    return *controlSystem;
}

}  // namespace

// An empty pointer is accepted here; the error comes later, from the first call that needs the
// binding.
Factory::Factory(std::shared_ptr<FactoryBaseImpl> controlSystem) : m_controlSystem(std::move(controlSystem)) {}

// The name is looked up once, at construction; later calls use the stored binding.
Factory::Factory(const std::string& controlSystem)
    : m_controlSystem(OrvFactoryImpl::getInstance().getControlSystem(controlSystem)) {}

// Copies share one binding, so a device created through one handle can be destroyed through
// another.
Factory::Factory(const Factory& other) = default;

Factory& Factory::operator=(const Factory& other) = default;

Factory::~Factory() = default;

void Factory::registerDriver(const std::string& driverName, allocateDevice_t allocateFunction,
                             deallocateDevice_t deallocateFunction) {
    OrvFactoryImpl::getInstance().registerDriver(driverName, std::move(allocateFunction),
                                                 std::move(deallocateFunction));
}

void Factory::registerControlSystem(Factory& factory) {
    // Called for its check alone: an empty handle throws before its null pointer could reach the
    // registry.
    bindingOf(factory.m_controlSystem);
    OrvFactoryImpl::getInstance().registerControlSystem(factory.m_controlSystem);
}

void* Factory::createDevice(const std::string& driver, const std::string& device,
                            const std::map<std::string, std::string>& parameters) {
    return bindingOf(m_controlSystem).createDevice(driver, device, parameters);
}

void Factory::destroyDevice(const std::string& device) {
    bindingOf(m_controlSystem).destroyDevice(device);
}

void Factory::run(int argc, char** argv) {
    bindingOf(m_controlSystem).runControlSystem(argc, argv);
}

void Factory::registerDBParser(std::function<void()> function) {
    bindingOf(m_controlSystem).registerDBParser(std::move(function));
}

Thread Factory::runInThread(const std::string& name, std::function<void()> function) {
    // The binding returns a raw pointer; the shared pointer takes ownership at once, and the
    // returned Thread is built from it.
    std::shared_ptr<ThreadBaseImpl> thread(bindingOf(m_controlSystem).runInThread(name, std::move(function)));
    return Thread(thread);
}

void Factory::loadNamingRules(std::istream& rules) {
    bindingOf(m_controlSystem).loadNamingRules(rules);
}

void Factory::setNamingRules(const std::string& section) {
    bindingOf(m_controlSystem).setNamingRules(section);
}

void Factory::subscribe(const std::string& inputPV, const std::string& outputPV) {
    OrvFactoryImpl::getInstance().subscribe(inputPV, outputPV);
}

// The output PV alone identifies the subscription to end, so the input PV is not passed.
void Factory::unsubscribe(const std::string& outputPV) {
    OrvFactoryImpl::getInstance().unsubscribe(outputPV);
}

void Factory::replicate(const std::string& source, const std::string& destination) {
    OrvFactoryImpl::getInstance().replicate(source, destination);
}

// As with unsubscribe, the receiving side is the key: the destination is enough, without its
// source.
void Factory::stopReplicationTo(const std::string& destination) {
    OrvFactoryImpl::getInstance().stopReplicationTo(destination);
}

}  // namespace orv
