// The simulator's digital port through the console: the output mask reaches
// the hardware and its readback, and while the port runs its outputs, masked,
// come back in "DataIn", decimated as "Decimation" said at the start.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "consoleSession.h"

namespace {

// The elements of the last "latest [...]" block of a "pushed" answer.
std::vector<long> lastPushedBlock(const std::string& text, const std::string& pv) {
    std::istringstream stream(text);
    std::vector<long> block;
    for (std::string line; std::getline(stream, line);) {
        if (line.compare(0, pv.size() + 2, pv + ": ") != 0) continue;
        const std::size_t open = line.find("latest [");
        const std::size_t close = line.find(']', open);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream elements(line.substr(open + 8, close - open - 8));
        block.clear();
        for (std::string element; std::getline(elements, element, ',');) block.push_back(std::stol(element));
    }
    return block;
}

TEST(SimulatorDigital, MaskedOutputsLoopBackIntoTheInputsWhileRunning) {
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "read sim0-Digital-DataOutMask_RBV\n"
        "write sim0-Digital-DataOutMask 1 1 1 1 0 0 0 0\n"
        "read sim0-Digital-DataOutMask_RBV\n"
        "write sim0-Digital-VoltLevelHigh 5\n"
        "read sim0-Digital-VoltLevelHigh_RBV\n"
        "write sim0-Digital-Decimation 2\n"
        "run sim0-Digital switchOn\n"
        "run sim0-Digital start\n"
        "read sim0-Digital-StateMachine-getState\n"
        "pushed sim0-Digital-DataIn 3\n"
        "run sim0-Digital stop\n"
        "pushed sim0-Digital-DataIn\n"
        "read sim0-Digital-NumberOfPushedDataBlocks\n");
    EXPECT_TRUE(hasLinesInOrder(
        result.out, {"sim0-Digital-DataOutMask_RBV = [1, 1, 1, 1, 1, 1, 1, 1] at *", "ok",
                     "sim0-Digital-DataOutMask_RBV = [1, 1, 1, 1, 0, 0, 0, 0] at *", "ok",
                     "sim0-Digital-VoltLevelHigh_RBV = 5 at *", "ok", "ok", "ok",
                     "sim0-Digital-StateMachine-getState = 7 (RUNNING) at *", "sim0-Digital-DataIn: *", "ok",
                     "sim0-Digital-DataIn: *", "sim0-Digital-NumberOfPushedDataBlocks = *"}));

    // Eight samples of the counting outputs, the upper four lines masked off.
    const std::vector<long> block = lastPushedBlock(result.out, "sim0-Digital-DataIn");
    ASSERT_EQ(block.size(), 8u) << result.out;
    for (std::size_t n = 1; n < block.size(); ++n) EXPECT_EQ(block[n], (block[n - 1] + 1) % 16) << n;

    // Every second block reached the console, up to the countdown at the stop.
    const double published = lastNumberAfter(result.out, "sim0-Digital-DataIn: ");
    const double pushed = lastNumberAfter(result.out, "sim0-Digital-NumberOfPushedDataBlocks = ");
    EXPECT_GE(published, 3);
    EXPECT_LT(std::fabs(pushed / 2 - published), 1.0) << pushed << " pushed";
}

}  // namespace
