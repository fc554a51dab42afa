// The simulator's waveform generator through the host's console: settings
// echoed into their readbacks, a waveform loaded through "DataAWG" and
// generated from start to stop, with the decimation applied at the start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "consoleSession.h"

namespace {

TEST(SimulatorGenerator, EchoesSettingsAndGeneratesTheLoadedWaveformUntilStop) {
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "read sim0-Generator-Frequency_RBV\n"
        "write sim0-Generator-SignalType 0\n"
        "read sim0-Generator-SignalType_RBV\n"
        "write sim0-Generator-DataAWG [0, 1, 0, -1]\n"
        "write sim0-Generator-Amplitude 2\n"
        "write sim0-Generator-Frequency 250\n"
        "read sim0-Generator-Amplitude_RBV\n"
        "read sim0-Generator-Frequency_RBV\n"
        "write sim0-Generator-Decimation 2\n"
        "run sim0-Generator switchOn\n"
        "run sim0-Generator start\n"
        "read sim0-Generator-StateMachine-getState\n"
        "pushed sim0-Generator-Data 4\n"
        "run sim0-Generator stop\n"
        "read sim0-Generator-StateMachine-getState\n"
        "pushed sim0-Generator-Data\n"
        "read sim0-Generator-NumberOfPushedDataBlocks\n");
    EXPECT_TRUE(hasLinesInOrder(
        result.out,
        {"sim0-Generator-Frequency_RBV = 125 at *", "ok", "sim0-Generator-SignalType_RBV = 0 (WaveForm) at *", "ok",
         "ok", "ok", "sim0-Generator-Amplitude_RBV = 2 at *", "sim0-Generator-Frequency_RBV = 250 at *", "ok", "ok",
         "ok", "sim0-Generator-StateMachine-getState = 7 (RUNNING) at *",
         "sim0-Generator-Data: *", "ok",
         "sim0-Generator-StateMachine-getState = 4 (ON) at *", "sim0-Generator-Data: *"}));

    // Frequency 250 plays the four samples of the period at one per sample.
    EXPECT_THAT(result.out, ::testing::HasSubstr(" values pushed, latest [0, 2, 0, -2, 0, 2, 0, -2] at "));

    // One block in two reached the control system, up to where the countdown
    // stood when the generator stopped.
    const double published = lastNumberAfter(result.out, "sim0-Generator-Data: ");
    const double pushed = lastNumberAfter(result.out, "sim0-Generator-NumberOfPushedDataBlocks = ");
    EXPECT_GE(published, 4);
    EXPECT_LT(std::fabs(pushed / 2 - published), 1.0) << pushed << " pushed";
}

// The hardware takes no NaN or infinite sample: a waveform holding one is
// refused when the channel starts, naming the element, and nothing is played.
TEST(SimulatorGenerator, RefusesToPlayAWaveformWithANonFiniteSample) {
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "write sim0-Generator-DataAWG [1.5, nan, inf, -inf]\n"
        "run sim0-Generator switchOn\n"
        "run sim0-Generator start\n"
        "read sim0-Generator-NumberOfPushedDataBlocks\n");
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> run sim0-Generator start", "ok, state FAULT (the transition failed)",
                                             "sim0-Generator-NumberOfPushedDataBlocks = 0 at *"}));
    EXPECT_THAT(result.err, ::testing::HasSubstr("Error while synchronously changing the state: The simulated "
                                                 "hardware cannot take the DataAWG element 1, nan"));
}

}  // namespace
