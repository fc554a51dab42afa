// The simulator's multiplexer through the host's console, as a user drives
// it: the refused start, the failing trigger before the channels hold data,
// and one block made of the first samples of both channels.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "processRunner.h"

namespace {

// The bracketed list on the last line that begins with prefix, without the
// brackets; empty when no line does.
std::string lastListAfter(const std::string& text, const std::string& prefix) {
    std::istringstream stream(text);
    std::string list;
    for (std::string line; std::getline(stream, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']', open);
        if (open != std::string::npos && close != std::string::npos) list = line.substr(open + 1, close - open - 1);
    }
    return list;
}

// The first n elements of a list "a, b, c, ...".
std::string firstElements(const std::string& list, int n) {
    std::size_t end = 0;
    for (int i = 0; i < n && end != std::string::npos; ++i) end = list.find(", ", end == 0 ? 0 : end + 2);
    return end == std::string::npos ? list : list.substr(0, end);
}

TEST(SimulatorMultiplexer, ConcatenatesTheFirstSamplesOfEachChannelOnTheDriversTrigger) {
    orvtest::ProcessResult result = orvtest::runProcess(
        ORV_HOST, {},
        "create Simulator sim0 channels=2\n"
        "run sim0-Multiplexer switchOn\n"
        "run sim0-Multiplexer start\n"
        "write sim0-Multiplexer-SamplesPerChannel 4\n"
        "run sim0-Multiplexer start\n"
        "run sim0-Multiplexer trigger\n"
        "run sim0-Channels-CH0 switchOn\n"
        "run sim0-Channels-CH0 start\n"
        "run sim0-Channels-CH1 switchOn\n"
        "run sim0-Channels-CH1 start\n"
        "pushed sim0-Channels-CH0-Data 2\n"
        "pushed sim0-Channels-CH1-Data 2\n"
        "run sim0-Channels-CH0 stop\n"
        "run sim0-Channels-CH1 stop\n"
        "pushed sim0-Channels-CH0-Data\n"
        "pushed sim0-Channels-CH1-Data\n"
        "run sim0-Multiplexer trigger\n"
        "read sim0-MultiplexerTriggers\n"
        "pushed sim0-Multiplexer-DataOut_0\n"
        "read sim0-Multiplexer-StateMachine-getState\n",
        {{"ORV_CONTROL_SYSTEMS", CONTROL_SYSTEMS_DIR}, {"ORV_DEVICES", DEVICES_DIRS}, {"ORV_PLUGIN_PATH", ""}});
    ASSERT_EQ(result.signal, 0) << result.err;
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string out = result.out;
    const std::string refused =
        "DataMultiplexing: State cannot be changed. SamplesPerChannel must be greater than 0.\n"
        "error: The transition from state ON to state RUNNING has been denied\n";
    EXPECT_NE(out.find(refused), std::string::npos) << out;
    EXPECT_NE(out.find("error: sim0-Multiplexer-SamplesPerChannel_RBV greater than sim0-Multiplexer-DataIn_0 (4 > 0)\n"),
              std::string::npos)
        << out;
    // Both triggers are counted; the read of the count triggered nothing.
    EXPECT_NE(out.find("sim0-MultiplexerTriggers = 2 at "), std::string::npos) << out;
    EXPECT_NE(out.find("sim0-Multiplexer-DataOut_0: 1 value pushed, latest ["), std::string::npos) << out;
    EXPECT_NE(out.find("sim0-Multiplexer-StateMachine-getState = 7 (RUNNING) at "), std::string::npos) << out;

    const std::string first = lastListAfter(out, "sim0-Channels-CH0-Data: ");
    const std::string second = lastListAfter(out, "sim0-Channels-CH1-Data: ");
    ASSERT_FALSE(first.empty()) << out;
    EXPECT_EQ(lastListAfter(out, "sim0-Multiplexer-DataOut_0: "),
              firstElements(first, 4) + ", " + firstElements(second, 4));
}

// A client subscribes the setting to its own readback. The write is answered
// with the readback's feedback guard at once (the host neither hangs nor
// grows), and the console goes on.
TEST(SimulatorMultiplexer, SettingSubscribedToItsReadbackIsAnsweredWithTheFeedbackGuard) {
    orvtest::RunningProcess host(
        ORV_HOST, {}, {{"ORV_CONTROL_SYSTEMS", CONTROL_SYSTEMS_DIR}, {"ORV_DEVICES", DEVICES_DIRS}, {"ORV_PLUGIN_PATH", ""}});
    host.write("create Simulator sim0\n"
               "run sim0-Multiplexer switchOn\n"
               "run sim0-Multiplexer-SamplesPerChannel subscribe sim0-Multiplexer-SamplesPerChannel_RBV\n"
               "write sim0-Multiplexer-SamplesPerChannel 4\n"
               "read sim0-Multiplexer-SamplesPerChannel_RBV\n"
               "quit\n");
    orvtest::ProcessResult result;
    // Without the guard the write never returns and the host grows by about
    // 120 MB a second: a few seconds tell.
    ASSERT_TRUE(host.waitForEnd(5000, &result)) << "the write did not return";
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("orv> write sim0-Multiplexer-SamplesPerChannel 4\n"
                              "error: A value handed out by sim0-Multiplexer-SamplesPerChannel_RBV came back to it 8 "
                              "times on one thread: the feedback loop through its receivers or replicas is stopped\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("sim0-Multiplexer-SamplesPerChannel_RBV = 4 at "), std::string::npos) << result.out;
}

}  // namespace
