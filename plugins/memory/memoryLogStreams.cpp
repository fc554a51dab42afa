/*
 * Turns streamed text into prefixed lines on standard error. makeLogStream() creates a LineStream,
 * whose LineBuffer has no put area, so characters arrive through overflow() and gather in m_line.
 * A newline, a flush or destruction calls emit(), which adds the prefix and writes the line.
 */
#include "memoryLogStreams.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <streambuf>
#include <string>

namespace orvmemory {

namespace {

const char* severityName(orv::logLevel_t severity) {
    switch (severity) {
        case orv::logLevel_t::debug: return "debug";
        case orv::logLevel_t::info: return "info";
        case orv::logLevel_t::warning: return "warning";
        case orv::logLevel_t::error: return "error";
        case orv::logLevel_t::none: break;
    }
    return "none";
}

std::string prefix(orv::logLevel_t severity) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char time[32];
    std::strftime(time, sizeof(time), "%Y-%m-%d %H:%M:%S", &local);
    char milliseconds[8];
    // Integer division cuts to whole milliseconds, padded to three digits: 45678 microseconds give
    // ".045".
    std::snprintf(milliseconds, sizeof(milliseconds), ".%03d", static_cast<int>(now.tv_usec / 1000));

    char thread[64] = "";
    pthread_getname_np(pthread_self(), thread, sizeof(thread));
    return std::string(time) + milliseconds + " " + severityName(severity) + " [" + thread + "] ";
}

// Writes every completed line to standard error in one call.
class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(orv::logLevel_t severity) : m_severity(severity) {}
    ~LineBuffer() override { emit(); }

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        if (traits_type::to_char_type(character) == '\n') {
            emit();
        } else {
            m_line += traits_type::to_char_type(character);
        }
        return character;
    }

    int sync() override {
        // A flush in the middle of a line ends it; the text that follows becomes a new line with
        // its own prefix.
        emit();
        return 0;
    }

private:
    void emit() {
        if (m_line.empty()) return;
        // The prefix is made now, so it carries the time at which the line was finished, not
        // begun.
        std::string line = prefix(m_severity) + m_line + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        m_line.clear();
    }

    orv::logLevel_t m_severity;
    std::string m_line;
};

class LineStream : public std::ostream {
public:
    // The base class is built before m_buffer, so it starts with no buffer; rdbuf() then sets the
    // real one and clears the error state.
    explicit LineStream(orv::logLevel_t severity) : std::ostream(nullptr), m_buffer(severity) { rdbuf(&m_buffer); }
    ~LineStream() override { flush(); }

private:
    LineBuffer m_buffer;
};

}  // namespace

std::ostream* MemoryLogStreams::makeLogStream(orv::logLevel_t severity) {
    return new LineStream(severity);
}

}  // namespace orvmemory
