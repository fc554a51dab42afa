// Scripted sessions of the host with the memory binding and the plug-ins of
// the build, through the real plug-in search: run the host with arguments and
// standard input, and check its answers line by line. The test target defines
// ORV_HOST, CONTROL_SYSTEMS_DIR and DEVICES_DIRS.
#ifndef ORV_TESTS_PLUGINS_CONSOLESESSION_H
#define ORV_TESTS_PLUGINS_CONSOLESESSION_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "processRunner.h"

namespace orvtest {

inline ProcessResult runHost(const std::vector<std::string>& arguments, const std::string& input) {
    return runProcess(
        ORV_HOST, arguments, input,
        {{"ORV_CONTROL_SYSTEMS", CONTROL_SYSTEMS_DIR}, {"ORV_DEVICES", DEVICES_DIRS}, {"ORV_PLUGIN_PATH", ""}});
}

inline bool matches(const std::string& line, const std::string& expected) {
    if (expected.empty() || expected.back() != '*') return line == expected;
    return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
}

// Every expected line occurs as a whole line, in this order; an expected line
// ending in '*' is a prefix.
inline ::testing::AssertionResult hasLinesInOrder(const std::string& text, const std::vector<std::string>& expected) {
    std::istringstream stream(text);
    std::size_t next = 0;
    for (std::string line; next < expected.size() && std::getline(stream, line);) {
        if (matches(line, expected[next])) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing line \"" << expected[next] << "\" (in order) in:\n" << text;
}

// The number that follows `prefix` on the last line beginning with it; NaN
// when no line does.
inline double lastNumberAfter(const std::string& text, const std::string& prefix) {
    std::istringstream stream(text);
    double number = std::nan("");
    for (std::string line; std::getline(stream, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) number = std::strtod(line.c_str() + prefix.size(), nullptr);
    }
    return number;
}

// Runs a scripted session that must end cleanly.
inline ProcessResult runSession(const std::string& input) {
    ProcessResult result = runHost({}, input);
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
}

}  // namespace orvtest

#endif
