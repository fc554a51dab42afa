// orvmemory::MemoryLogStreams: the memory binding's log streams.
//
// Each stream collects text up to the end of a line (or a flush) and writes it
// to standard error as one line:
//   2024-05-01 12:00:00.123 warning [Sim0-Ch1] text
// with the local time, the severity and the name of the writing thread (the
// library names threads after the object that started them).
//
// Thread safety: makeLogStream may run on any thread; a stream belongs to the
// thread that asked for it, and lines of several threads never interleave.
#ifndef ORV_PLUGINS_MEMORY_MEMORYLOGSTREAMS_H
#define ORV_PLUGINS_MEMORY_MEMORYLOGSTREAMS_H

#include <ostream>

#include "orv/logStreamGetterImpl.h"

namespace orvmemory {

class MemoryLogStreams : public orv::LogStreamGetterImpl {
public:
    std::ostream* makeLogStream(orv::logLevel_t severity) override;
};

}  // namespace orvmemory

#endif
