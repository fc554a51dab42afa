#include "orv/factory.h"

#include "core/orvFactoryImpl.h"
#include "orv/factoryBaseImpl.h"
#include "orv/thread.h"
#include "orv/threadBaseImpl.h"

namespace orv {

Factory::Factory(std::shared_ptr<FactoryBaseImpl> controlSystem) : m_controlSystem(std::move(controlSystem)) {}

Factory::Factory(const std::string& controlSystem)
    : m_controlSystem(OrvFactoryImpl::getInstance().getControlSystem(controlSystem)) {}

Factory::Factory(const Factory& other) = default;

Factory& Factory::operator=(const Factory& other) = default;

Factory::~Factory() = default;

void Factory::registerDriver(const std::string& driverName, allocateDevice_t allocateFunction,
                             deallocateDevice_t deallocateFunction) {
    OrvFactoryImpl::getInstance().registerDriver(driverName, std::move(allocateFunction),
                                                 std::move(deallocateFunction));
}

void Factory::registerControlSystem(Factory& factory) {
    OrvFactoryImpl::getInstance().registerControlSystem(factory.m_controlSystem);
}

void* Factory::createDevice(const std::string& driver, const std::string& device,
                            const std::map<std::string, std::string>& parameters) {
    return m_controlSystem->createDevice(driver, device, parameters);
}

void Factory::destroyDevice(const std::string& device) {
    m_controlSystem->destroyDevice(device);
}

void Factory::run(int argc, char** argv) {
    m_controlSystem->runControlSystem(argc, argv);
}

void Factory::registerDBParser(std::function<void()> function) {
    m_controlSystem->registerDBParser(std::move(function));
}

Thread Factory::runInThread(const std::string& name, std::function<void()> function) {
    std::shared_ptr<ThreadBaseImpl> thread(m_controlSystem->runInThread(name, std::move(function)));
    return Thread(thread);
}

void Factory::loadNamingRules(std::istream& rules) {
    m_controlSystem->loadNamingRules(rules);
}

void Factory::setNamingRules(const std::string& section) {
    m_controlSystem->setNamingRules(section);
}

void Factory::subscribe(const std::string& inputPV, const std::string& outputPV) {
    OrvFactoryImpl::getInstance().subscribe(inputPV, outputPV);
}

void Factory::unsubscribe(const std::string& outputPV) {
    OrvFactoryImpl::getInstance().unsubscribe(outputPV);
}

void Factory::replicate(const std::string& source, const std::string& destination) {
    OrvFactoryImpl::getInstance().replicate(source, destination);
}

void Factory::stopReplicationTo(const std::string& destination) {
    OrvFactoryImpl::getInstance().stopReplicationTo(destination);
}

}  // namespace orv
