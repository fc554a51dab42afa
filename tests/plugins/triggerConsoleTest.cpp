// The simulator's trigger-and-clock unit and its routing child through the
// host's console: settings are only stored until a load command applies them,
// and every command is answered with a status text and code, or a readback.
#include <gtest/gtest.h>

#include <string>

#include "consoleSession.h"

namespace {

// The device is given to the host at its start, so the session needs no create command. For the
// trigger, PLL and clock routing loads, the session first provokes a refusal and then corrects the
// settings, so both answers come from the same device.
TEST(SimulatorTrigger, LoadCommandsAnswerWithAStatusTextAndCode) {
    // The first LoadTrigConf is refused because ClkDivider is still 0, and succeeds once it is 4.
    // The PLL load likewise needs both dividers. For the routing, ClkSrc 9 lies outside 0 to 7;
    // after 3 is routed to 5, writing 5 to ClkDstRead selects the destination whose source
    // ClkSrcRead reports. TermInvertSet is written before TermSet so that it is part of the
    // terminal route.
    orvtest::ProcessResult result = runHost(
        {"Simulator:sim0:channels=1"},
        "write sim0-Trigger-LoadTrigConf 1\n"
        "read sim0-Trigger-TrigLoadStatus\n"
        "read sim0-Trigger-TrigLoadCode\n"
        "write sim0-Trigger-ClkDivider 4\n"
        "read sim0-Trigger-ClkDivider_RBV\n"
        "write sim0-Trigger-LoadTrigConf 1\n"
        "read sim0-Trigger-TrigLoadStatus\n"
        "read sim0-Trigger-TrigLoadCode\n"
        "read sim0-Trigger-ClkDivider_RBV\n"
        "write sim0-Trigger-PLLSyncSET 1\n"
        "read sim0-Trigger-PLLLoadCode\n"
        "write sim0-Trigger-PLLRefDiv 2\n"
        "write sim0-Trigger-PLLRefDivALL 2\n"
        "write sim0-Trigger-PLLSyncSET 1\n"
        "read sim0-Trigger-PLLLoadStatus\n"
        "read sim0-Trigger-PLLRefDiv_RBV\n"
        "write sim0-Trigger-EnableDisablePLL 5\n"
        "read sim0-Trigger-EnableDisablePLL_RBV\n"
        "write sim0-Trigger-Routing-ClkSrc 9\n"
        "write sim0-Trigger-Routing-ClkSet 1\n"
        "read sim0-Trigger-Routing-ClkSetStatus\n"
        "read sim0-Trigger-Routing-ClkSetCode\n"
        "write sim0-Trigger-Routing-ClkSrc 3\n"
        "write sim0-Trigger-Routing-ClkDst 5\n"
        "write sim0-Trigger-Routing-ClkSet 1\n"
        "read sim0-Trigger-Routing-ClkSetStatus\n"
        "read sim0-Trigger-Routing-ClkSetCode\n"
        "write sim0-Trigger-Routing-ClkDstRead 5\n"
        "read sim0-Trigger-Routing-ClkSrcRead\n"
        "write sim0-Trigger-Routing-TermSrc 1\n"
        "write sim0-Trigger-Routing-TermDst 2\n"
        "write sim0-Trigger-Routing-TermInvertSet 1\n"
        "write sim0-Trigger-Routing-TermSet 1\n"
        "read sim0-Trigger-Routing-TermSetStatus\n"
        "write sim0-Trigger-Routing-TermDstRead 2\n"
        "read sim0-Trigger-Routing-TermSrcRead\n"
        "read sim0-Trigger-Routing-TermInvertRead\n"
        "objects sim0-Trigger-Routing-StateMachine\n");
    // A crash or an error exit is reported apart from wrong lines, together with what the host
    // wrote to its error stream.
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Only the answers to reads and to the objects command are listed; the answers to the writes
    // lie between them and are passed over. The order carries meaning: ClkDivider_RBV must be 0
    // after the setting is stored and 4 only after the load. EnableDisablePLL reads back as 1
    // although 5 was written.
    EXPECT_TRUE(hasLinesInOrder(
        result.out,
        {"sim0-Trigger-TrigLoadStatus = \"Trigger configuration refused: ClkDivider must be at least 1 and the "
         "delay, the period and the sample counts must not be negative\" at *",
         "sim0-Trigger-TrigLoadCode = 1 at *",
         // A setting is only stored: the readback follows at the next load.
         "sim0-Trigger-ClkDivider_RBV = 0 at *",
         "sim0-Trigger-TrigLoadStatus = \"Trigger configuration loaded\" at *",
         "sim0-Trigger-TrigLoadCode = 0 at *",
         "sim0-Trigger-ClkDivider_RBV = 4 at *",
         "sim0-Trigger-PLLLoadCode = 2 at *",
         "sim0-Trigger-PLLLoadStatus = \"PLL configuration written\" at *",
         "sim0-Trigger-PLLRefDiv_RBV = 2 at *",
         "sim0-Trigger-EnableDisablePLL_RBV = 1 at *",
         "sim0-Trigger-Routing-ClkSetStatus = \"Clock routing refused: the lines are 0 to 7\" at *",
         "sim0-Trigger-Routing-ClkSetCode = 1 at *",
         "sim0-Trigger-Routing-ClkSetStatus = \"Clock source 3 routed to destination 5\" at *",
         "sim0-Trigger-Routing-ClkSetCode = 0 at *",
         "sim0-Trigger-Routing-ClkSrcRead = 3 at *",
         "sim0-Trigger-Routing-TermSetStatus = \"Terminal source 1 routed to destination 2\" at *",
         "sim0-Trigger-Routing-TermSrcRead = 1 at *",
         "sim0-Trigger-Routing-TermInvertRead = 1 at *",
         "sim0-Trigger-Routing-StateMachine", "4 objects"}));
}

}  // namespace
