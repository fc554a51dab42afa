// orv::LogStreamGetterImpl: the binding's source of log streams.
//
// A binding derives from it and implements makeLogStream, which makes one new
// output stream. The library asks getLogStream for the calling thread's stream
// of a severity; the first request of a thread makes the stream, later ones
// return the same object with one thread-specific look-up (no lock, no
// allocation). A thread's streams are deleted when the thread ends; destroying
// the source deletes the destroying thread's streams only.
//
// Thread safety: getLogStream may be called from any thread; a stream is used
// only by its own thread. makeLogStream may run concurrently on several threads.
#ifndef ORV_LOGSTREAMGETTERIMPL_H
#define ORV_LOGSTREAMGETTERIMPL_H

#include <pthread.h>

#include <ostream>

#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class ORV_API LogStreamGetterImpl {
public:
    LogStreamGetterImpl();
    virtual ~LogStreamGetterImpl();

    LogStreamGetterImpl(const LogStreamGetterImpl&) = delete;
    LogStreamGetterImpl& operator=(const LogStreamGetterImpl&) = delete;

    // A new stream for the severity; the library deletes it through its
    // virtual destructor when the owning thread ends.
    virtual std::ostream* makeLogStream(logLevel_t severity) = 0;

    // The calling thread's stream for a severity from debug to error. Inline,
    // so that a stream already made costs one thread-specific look-up.
    std::ostream& getLogStream(logLevel_t severity) {
        const unsigned int index = static_cast<unsigned int>(severity);
        if (index < keyCount) {
            if (void* stream = pthread_getspecific(m_keys[index])) return *static_cast<std::ostream*>(stream);
        }
        return firstLogStream(severity);
    }

    // Destructor function of the thread-specific keys.
    static void deleteLogger(void* stream);

private:
    static constexpr unsigned int keyCount = 4;

    // Makes and keeps the calling thread's stream; refuses "none".
    std::ostream& firstLogStream(logLevel_t severity);

    pthread_key_t m_keys[keyCount];
};

}  // namespace orv

#endif
