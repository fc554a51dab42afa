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

}  // namespace orvtest

#endif
