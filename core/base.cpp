/*
 * Forwards calls on a light handle to the tree object behind it. The handle holds only a shared
 * pointer, so copies of it act on one object: a log level set through one copy holds for the
 * others. Forwarded calls pass through implementation(), while getPort() and runInThread() also
 * wrap what comes back in a handle of its own.
 */
#include "orv/base.h"

#include <stdexcept>
#include <utility>

#include "core/portImpl.h"
#include "orv/baseImpl.h"
#include "orv/port.h"
#include "orv/thread.h"
#include "orv/threadBaseImpl.h"

namespace orv {

Base::Base() = default;

Base::Base(std::shared_ptr<BaseImpl> implementation) : m_implementation(std::move(implementation)) {}

Base::Base(const Base& other) = default;

Base& Base::operator=(const Base& other) = default;

Base::~Base() = default;

BaseImpl& Base::implementation() const {
    // The one check for an empty handle: a default-constructed Base can be copied and destroyed,
    // but a forwarded call on it ends here with std::logic_error instead of dereferencing null.
    if (!m_implementation) throw std::logic_error("The ORV object has not been allocated");
    return *m_implementation;
}

Port Base::getPort() { return Port(implementation().getPort()); }

void Base::setExternalName(const std::string& name) { implementation().setExternalName(name); }

const std::string& Base::getComponentName() const { return implementation().getComponentName(); }

const std::string& Base::getFullName() const { return implementation().getFullName(); }

const std::string& Base::getFullExternalName() const { return implementation().getFullExternalName(); }

const std::string& Base::getFullNameFromPort() const { return implementation().getFullNameFromPort(); }

timespec Base::getTimestamp() const { return implementation().getTimestamp(); }

void Base::setTimestampDelegate(std::function<timespec()> delegate) {
    implementation().setTimestampDelegate(std::move(delegate));
}

std::ostream& Base::getLogger(logLevel_t severity) { return implementation().getLogger(severity); }

bool Base::isLogLevelEnabled(logLevel_t severity) const { return implementation().isLogLevelEnabled(severity); }

void Base::setLogLevel(logLevel_t level) { implementation().setLogLevel(level); }

void Base::defineCommand(const std::string& command, const std::string& usage, std::uint64_t numParameters,
                         commandHandler_t handler) {
    implementation().defineCommand(command, usage, numParameters, std::move(handler));
}

Thread Base::runInThread(const std::string& name, std::function<void()> function) {
    // Owned from the moment the binding hands it over.
    std::shared_ptr<ThreadBaseImpl> thread(implementation().runInThread(name, std::move(function)));
    return Thread(thread);
}

// Names the thread after the object's full name. An object that has not been initialized still has
// a name here, but the call then throws because there is no factory to start the thread.
Thread Base::runInThread(std::function<void()> function) {
    return runInThread(implementation().getFullName(), std::move(function));
}

}  // namespace orv
