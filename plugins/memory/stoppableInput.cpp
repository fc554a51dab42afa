/*
 * Feeds a std::istream from a descriptor one buffer at a time. underflow() calls waitForInput()
 * before each read(), so a stop request shows up as the end of the stream.
 */
#include "stoppableInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvmemory {

StoppableInput::StoppableInput(int descriptor, const StopRequest& stop) : m_descriptor(descriptor), m_stop(stop) {
    // An empty get area makes the first extraction call underflow().
    setg(m_buffer, m_buffer, m_buffer);
}

bool StoppableInput::waitForInput() {
    pollfd watched[2] = {{m_descriptor, POLLIN, 0}, {m_stop.descriptor(), POLLIN, 0}};
    const nfds_t count = m_stop.descriptor() < 0 ? 1 : 2;
    for (;;) {
        watched[0].revents = 0;
        watched[1].revents = 0;
        if (poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            // Nothing to wait with: let read() decide.
            return !m_stop.requested();
        }
        // Checked first, so a request wins over input that is ready as well.
        if (count == 2 && watched[1].revents != 0) return false;
        // Readable, at its end or failed: read() tells which.
        if (watched[0].revents != 0) return true;
    }
}

StoppableInput::int_type StoppableInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
        if (!waitForInput()) return traits_type::eof();
        const ssize_t count = read(m_descriptor, m_buffer, sizeof(m_buffer));
        // On a non-blocking descriptor EAGAIN means no data yet; going back to poll keeps it from
        // ending the stream.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) return traits_type::eof();
        setg(m_buffer, m_buffer, m_buffer + count);
        return traits_type::to_int_type(*gptr());
    }
}

}  // namespace orvmemory
