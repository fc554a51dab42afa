// Running the host with the memory binding and the simulator as a user does,
// and reading what its console printed. The test target defines ORV_HOST,
// CONTROL_SYSTEMS_DIR and DEVICES_DIRS.
#ifndef ORV_TESTS_PLUGINS_HOSTSESSION_H
#define ORV_TESTS_PLUGINS_HOSTSESSION_H

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "processRunner.h"

namespace orvtest {

inline ProcessResult runHost(const std::vector<std::string>& arguments, const std::string& input) {
    return runProcess(ORV_HOST, arguments, input,
                      {{"ORV_CONTROL_SYSTEMS", CONTROL_SYSTEMS_DIR}, {"ORV_DEVICES", DEVICES_DIRS},
                       {"ORV_PLUGIN_PATH", ""}});
}

inline bool matchesLine(const std::string& line, const std::string& expected) {
    if (expected.empty() || expected.back() != '*') return line == expected;
    return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
}

// Every expected line occurs as a whole line, in this order; an expected line
// ending in '*' is a prefix.
inline ::testing::AssertionResult hasLinesInOrder(const std::string& text, const std::vector<std::string>& expected) {
    std::istringstream stream(text);
    std::size_t next = 0;
    for (std::string line; next < expected.size() && std::getline(stream, line);) {
        if (matchesLine(line, expected[next])) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing line \"" << expected[next] << "\" (in order) in:\n" << text;
}

}  // namespace orvtest

#endif
