// orvmemory::StoppableInput: a stream buffer over a file descriptor whose
// reads end when a stop is requested.
//
// A console that reads standard input through std::cin blocks in read() and
// can only be woken by a signal; this buffer waits for the input and for the
// stop request together, so a request ends a read that waits for a line at
// once, and the stream then shows the end of the input:
//
//   StoppableInput buffer(STDIN_FILENO, stop);
//   std::istream in(&buffer);
//   while (!stop.requested() && std::getline(in, line)) serve(line);
//
// Text already read into the buffer is still handed out after a request: the
// reader checks the request before each line it takes. The descriptor stays
// open; an interrupted read is retried.
//
// Thread safety: one thread reads a buffer.
#ifndef ORV_PLUGINS_MEMORY_STOPPABLEINPUT_H
#define ORV_PLUGINS_MEMORY_STOPPABLEINPUT_H

#include <streambuf>

#include "stopRequest.h"

namespace orvmemory {

class StoppableInput : public std::streambuf {
public:
    StoppableInput(int descriptor, const StopRequest& stop);
    StoppableInput(const StoppableInput&) = delete;
    StoppableInput& operator=(const StoppableInput&) = delete;

protected:
    int_type underflow() override;

private:
    // Waits until the input has something to read; false on a stop request.
    bool waitForInput();

    const int m_descriptor;
    const StopRequest m_stop;
    char m_buffer[4096];
};

}  // namespace orvmemory

#endif
