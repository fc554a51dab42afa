// The simulator's health monitor and firmware node through the console: the
// readings come from the simulated board on every read, a self-test reports
// its text, the identity is published at creation, and a firmware path is
// checked by the driver before it is loaded.
#include <gtest/gtest.h>

#include <string>

#include "consoleSession.h"

namespace {

// The expected lines are matched in order, so a reading is judged by its place in the session as
// well as by its text. TestTxtResult relies on this: the same PV must give "No self-test has run"
// before TestEnable is written and "Full-Test passed: 64 of 64 checks" after it.
TEST(SimulatorHealth, ReadingsAndTheSelfTestComeFromTheSimulatedBoard) {
    // TestType has to be written before TestEnable, because the run reports the type selected at
    // that moment. SignalQFlag is read on both sides of the trigger level write, so the change
    // from 0 to 1 can only follow from the new level.
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "read sim0-Health-DevPower\n"
        "read sim0-Health-DevTemperature\n"
        "read sim0-Health-DevVoltage\n"
        "read sim0-Health-DevCurrent\n"
        "read sim0-Health-TestTxtResult\n"
        "write sim0-Health-TestType 1\n"
        "read sim0-Health-TestType_RBV\n"
        "write sim0-Health-TestEnable 1\n"
        "read sim0-Health-TestTxtResult\n"
        "pushed sim0-Health-TestTxtResult\n"
        "read sim0-Health-TestEnable_RBV\n"
        "read sim0-Health-SignalQFlag\n"
        "write sim0-Health-SignalQFlagTrigLevel 0.75\n"
        "read sim0-Health-SignalQFlagTrigLevel_RBV\n"
        "read sim0-Health-SignalQFlag\n"
        "read sim0-Health-Decimation\n");
    // Each of the three writes answers with a bare "ok", and the * stands for a time that differs
    // on every run. The single pushed value is the self-test's result: the earlier read of the
    // same PV did not count as a push. TestEnable_RBV is 0 again although 1 was written.
    EXPECT_TRUE(hasLinesInOrder(
        result.out, {"sim0-Health-DevPower = 9 at *", "sim0-Health-DevTemperature = 38.5 at *",
                     "sim0-Health-DevVoltage = 12 at *", "sim0-Health-DevCurrent = 0.75 at *",
                     "sim0-Health-TestTxtResult = \"No self-test has run\" at *", "ok",
                     "sim0-Health-TestType_RBV = 1 (Full-Test) at *", "ok",
                     "sim0-Health-TestTxtResult = \"Full-Test passed: 64 of 64 checks\" at *",
                     "sim0-Health-TestTxtResult: 1 value pushed, latest \"Full-Test passed: 64 of 64 checks\" at *",
                     "sim0-Health-TestEnable_RBV = 0 at *", "sim0-Health-SignalQFlag = 0 at *", "ok",
                     "sim0-Health-SignalQFlagTrigLevel_RBV = 0.75 at *", "sim0-Health-SignalQFlag = 1 at *",
                     "sim0-Health-Decimation = 1 at *"}));
}

TEST(SimulatorFirmware, PublishesTheIdentityAndLoadsOnlyCheckedPaths) {
    // The two refused paths come before the accepted one, so the readback between them shows
    // whether a refusal left anything behind. The first path breaks both rules, folder and ending;
    // the second ends in .bin and fails for its folder alone.
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "read sim0-Firmware-Version\n"
        "read sim0-Firmware-Status\n"
        "read sim0-Firmware-SerialNumber\n"
        "read sim0-Firmware-Model\n"
        "read sim0-Firmware-SlotNumber\n"
        "write sim0-Firmware-FilePath ../../etc/passwd\n"
        "write sim0-Firmware-FilePath /lib/firmware/board.bin\n"
        "read sim0-Firmware-FilePath_RBV\n"
        "write sim0-Firmware-FilePath board-2.0.bin\n"
        "read sim0-Firmware-FilePath_RBV\n");
    EXPECT_TRUE(hasLinesInOrder(
        result.out,
        {"sim0-Firmware-Version = \"1.4.2\" at *", "sim0-Firmware-Status = 0 (NO_ERROR) at *",
         "sim0-Firmware-SerialNumber = \"SIM-sim0\" at *", "sim0-Firmware-Model = \"ORV Simulator\" at *",
         "sim0-Firmware-SlotNumber = 3 at *",
         "error: The simulator loads only a firmware file name ending in .bin, without a folder, not "
         "'../../etc/passwd'",
         "error: The simulator loads only a firmware file name ending in .bin, without a folder, not "
         "'/lib/firmware/board.bin'",
         "sim0-Firmware-FilePath_RBV = \"\" at *", "ok", "sim0-Firmware-FilePath_RBV = \"board-2.0.bin\" at *"}));
}

}  // namespace
