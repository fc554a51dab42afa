#include "orv/logStreamGetterImpl.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace orv {

LogStreamGetterImpl::LogStreamGetterImpl() {
    for (unsigned int severity = 0; severity < keyCount; ++severity) {
        const int result = pthread_key_create(&m_keys[severity], &LogStreamGetterImpl::deleteLogger);
        if (result != 0) {
            // A key that was not made must never be used: it could be another
            // owner's. Give back the ones already made.
            while (severity-- > 0) pthread_key_delete(m_keys[severity]);
            throw std::system_error(result, std::generic_category(),
                                    "Cannot create the thread-specific keys of a log-stream source");
        }
    }
}

LogStreamGetterImpl::~LogStreamGetterImpl() {
    // Only the destroying thread's streams can be reached here; those of other
    // threads are left to them, and no destructor function runs for them once
    // the keys are gone.
    for (unsigned int severity = 0; severity < keyCount; ++severity) {
        void* stream = pthread_getspecific(m_keys[severity]);
        if (stream != nullptr) {
            pthread_setspecific(m_keys[severity], nullptr);
            deleteLogger(stream);
        }
        pthread_key_delete(m_keys[severity]);
    }
}

std::ostream& LogStreamGetterImpl::firstLogStream(logLevel_t severity) {
    const unsigned int index = static_cast<unsigned int>(severity);
    if (index >= keyCount) throw std::logic_error("Should not ask for a log stream for severity \"none\"");

    std::unique_ptr<std::ostream> made(makeLogStream(severity));
    if (!made) throw std::logic_error("The control system made no log stream");
    const int result = pthread_setspecific(m_keys[index], made.get());
    if (result != 0) throw std::system_error(result, std::generic_category(), "Cannot keep the thread's log stream");
    return *made.release();
}

void LogStreamGetterImpl::deleteLogger(void* stream) { delete static_cast<std::ostream*>(stream); }

}  // namespace orv
