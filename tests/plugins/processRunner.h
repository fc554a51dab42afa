// Runs a program to its end with a given standard input and environment
// additions, collecting its standard output, standard error and exit status.
#ifndef ORV_TESTS_PLUGINS_PROCESSRUNNER_H
#define ORV_TESTS_PLUGINS_PROCESSRUNNER_H

#include <map>
#include <string>
#include <vector>

namespace orvtest {

struct ProcessResult {
    std::string out;
    std::string err;
    // The exit code, or -1 when the process ended by a signal.
    int exitCode = -1;
    int signal = 0;
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::map<std::string, std::string>& environment);

// As runProcess, with standard output on the descriptor given (a pipe whose
// reader has left, /dev/full); result.out stays empty.
ProcessResult runProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& input, const std::map<std::string, std::string>& environment,
                                   int outputDescriptor);

// A program running with its standard input on a pipe that stays open, so
// that it waits for input until it is signalled or the pipe is closed; or on
// a file that holds all its input.
class RunningProcess {
public:
    RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment);
    // Standard input is a regular file with this content; write() fails.
    RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, const std::string& fileInput);
    // Ends a process still running, by SIGKILL.
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    void write(const std::string& input);
    // Waits up to the timeout until the standard output contains the text.
    bool waitForOutput(const std::string& text, int timeoutMilliseconds);
    // Signals the process; does nothing once it has ended.
    void signal(int signalNumber);
    // Waits up to the timeout for the end; false if the process still runs.
    bool waitForEnd(int timeoutMilliseconds, ProcessResult* result);

private:
    int m_pid = -1;
    int m_input = -1;
    std::string m_inputPath;
    std::string m_outPath;
    std::string m_errPath;
};

}  // namespace orvtest

#endif
