// orvmemory::StopRequest: the host's request that the binding's main loop end.
//
// The host opens a pipe, names its read end in "ORV_HOST_STOP_FD" and closes
// (or writes to) the other end when it wants the main loop to return, on its
// first SIGINT or SIGTERM; the request stands from then on, since a pipe whose
// writer is gone stays readable. Without the variable nothing ever asks for a
// stop.
//
//   StopRequest stop = StopRequest::fromEnvironment();
//   while (!stop.requested()) serveOneLine();
//   if (stop.waitFor(std::chrono::milliseconds(2))) return;  // instead of a sleep
//
// The descriptor belongs to the host: this class never reads or closes it.
//
// Thread safety: every operation may be called from any thread.
#ifndef ORV_PLUGINS_MEMORY_STOPREQUEST_H
#define ORV_PLUGINS_MEMORY_STOPREQUEST_H

#include <chrono>

namespace orvmemory {

class StopRequest {
public:
    // Never requested.
    StopRequest() = default;
    // Requested once the descriptor is readable or its writer has gone.
    explicit StopRequest(int descriptor) : m_descriptor(descriptor) {}

    // The request named by "ORV_HOST_STOP_FD", or one never made when the
    // variable is unset or empty. Throws std::invalid_argument when it names
    // no open file descriptor.
    static StopRequest fromEnvironment();

    bool requested() const;
    // Waits up to the time for the request; true when it has been made.
    bool waitFor(std::chrono::milliseconds time) const;
    // The descriptor to watch beside others, or -1.
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

}  // namespace orvmemory

#endif
