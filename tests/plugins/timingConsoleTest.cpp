// The simulator's time source through the host's console: "Time" is the
// host's clock, "HTime" its UTC text, and while the node runs both are pushed
// every 100 ms, "Time" with the decimation written before the start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <string>

#include "processRunner.h"

namespace {

orvtest::ProcessResult runSession(const std::string& input) {
    orvtest::ProcessResult result = orvtest::runProcess(
        ORV_HOST, {}, input,
        {{"ORV_CONTROL_SYSTEMS", CONTROL_SYSTEMS_DIR}, {"ORV_DEVICES", DEVICES_DIRS}, {"ORV_PLUGIN_PATH", ""}});
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
}

// The rest of the first line that begins with `prefix`; empty when none does.
std::string afterPrefix(const std::string& text, const std::string& prefix) {
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    return std::string();
}

// The UTC texts of every second from `first` to `last`, without the newline.
std::set<std::string> utcTextsBetween(std::time_t first, std::time_t last) {
    std::set<std::string> texts;
    for (std::time_t second = first; second <= last; ++second) {
        std::tm calendar{};
        gmtime_r(&second, &calendar);
        char text[64];
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &calendar);
        texts.insert(text);
    }
    return texts;
}

TEST(SimulatorTiming, TimeIsTheHostClockAndHTimeItsUtcText) {
    const std::time_t before = std::time(nullptr);
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "read sim0-Timing-Time\n"
        "read sim0-Timing-HTime\n"
        "read sim0-Timing-SyncStatus\n"
        "pvs sim0-Timing-HTime\n");
    const std::time_t after = std::time(nullptr);

    const double time = std::strtod(afterPrefix(result.out, "sim0-Timing-Time = ").c_str(), nullptr);
    EXPECT_GE(time, static_cast<double>(before));
    EXPECT_LE(time, static_cast<double>(after + 1));

    // The text ends in a newline, which the console shows escaped, so the
    // value and its time stay on one line.
    const std::string shown = afterPrefix(result.out, "sim0-Timing-HTime = \"");
    const std::size_t end = shown.find("\\n\" at ");
    ASSERT_NE(end, std::string::npos) << result.out;
    const std::string text = shown.substr(0, end);
    EXPECT_THAT(utcTextsBetween(before, after), ::testing::Contains(text)) << result.out;
    EXPECT_THAT(result.out, ::testing::HasSubstr("last pushed \"" + text + "\\n\"\n"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("sim0-Timing-SyncStatus = 2 (SYNCED) at "));
}

TEST(SimulatorTiming, RunningPushesTimesWithTheDecimationOfTheStart) {
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "write sim0-Timing-Decimation 4\n"
        "run sim0-Timing switchOn\n"
        "run sim0-Timing start\n"
        "read sim0-Timing-StateMachine-getState\n"
        "pushed sim0-Timing-HTime 10\n"
        "run sim0-Timing stop\n"
        "read sim0-Timing-StateMachine-getState\n"
        "pushed sim0-Timing-HTime\n"
        "pushed sim0-Timing-Time\n");
    EXPECT_THAT(result.out, ::testing::HasSubstr("sim0-Timing-StateMachine-getState = 7 (RUNNING) at "));
    EXPECT_THAT(result.out, ::testing::HasSubstr("sim0-Timing-StateMachine-getState = 4 (ON) at "));

    // One push of each at the creation, then one per tick; "Time" forwards
    // every fourth tick.
    std::istringstream counts(result.out);
    long humanTimes = -1;
    long times = -1;
    for (std::string line; std::getline(counts, line);) {
        if (line.compare(0, 19, "sim0-Timing-HTime: ") == 0) humanTimes = std::strtol(line.c_str() + 19, nullptr, 10);
        if (line.compare(0, 18, "sim0-Timing-Time: ") == 0) times = std::strtol(line.c_str() + 18, nullptr, 10);
    }
    ASSERT_GE(humanTimes, 10) << result.out;
    EXPECT_EQ(times, 1 + (humanTimes - 1) / 4) << result.out;
}

}  // namespace
