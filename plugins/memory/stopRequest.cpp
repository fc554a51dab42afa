/*
 * Answers whether a stop was requested by polling one descriptor without reading it, so asking
 * again gives the same answer. requested() is waitFor() with no time, and without a descriptor
 * waitFor() is just a sleep that returns false.
 */
#include "stopRequest.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace orvmemory {

StopRequest StopRequest::fromEnvironment() {
    const char* text = std::getenv("ORV_HOST_STOP_FD");
    if (text == nullptr || *text == '\0') return StopRequest();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol would skip blanks and take a sign, so the first character must be a digit: "+5" is
    // refused.
    const bool number = *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && value <= INT_MAX;
    if (!number || fcntl(static_cast<int>(value), F_GETFD) == -1) {
        throw std::invalid_argument(std::string("ORV_HOST_STOP_FD names no open file descriptor: '") + text + "'");
    }
    return StopRequest(static_cast<int>(value));
}

bool StopRequest::requested() const {
    return waitFor(std::chrono::milliseconds(0));
}

bool StopRequest::waitFor(std::chrono::milliseconds time) const {
    if (m_descriptor < 0) {
        if (time.count() > 0) poll(nullptr, 0, static_cast<int>(time.count()));
        return false;
    }
    pollfd watched{m_descriptor, POLLIN, 0};
    // An interrupted wait counts as one that saw nothing; callers look again.
    const int ready = poll(&watched, 1, static_cast<int>(time.count()));
    // poll reports the last three flags unasked; each counts as a request.
    return ready > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace orvmemory
