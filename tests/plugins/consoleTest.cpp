// The host with the memory binding and the simulator driver, as a user runs
// them: scripted console sessions through the real plug-in search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "consoleSession.h"
#include "processRunner.h"

namespace {

// Starts the host as a separate process, feeds it console lines and checks its standard output,
// standard error and exit status. Most cases are rows of a table: a struct holds the input and the
// expected answers, a parameterized test replays it, and the row's name becomes the test's name.
// Expected answers are matched as a subsequence of the output, so a test that must tie an answer
// to its command also lists the echoed "orv> ..." line before it. Scripts that run to their end go
// through runHost or runSession, while tests that signal the host or close its input drive a
// RunningProcess and first wait for output that proves how far the host has come. Naming rules are
// passed through temporary files that must exist until the host has read them.
struct Session {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    // Whole lines that must occur in this order, with other lines allowed between them; an entry
    // ending in '*' matches by prefix. Because gaps are allowed, a line that must not appear goes
    // unnoticed here and needs a check of its own.
    std::vector<std::string> expected;
};

class ConsoleSession : public ::testing::TestWithParam<Session> {};

// Calls runHost rather than runSession because a row may bring command-line arguments, which
// runSession has no way to pass. The input ends with the script, so a row without "quit" also
// checks that the end of input closes the host with exit code 0.
TEST_P(ConsoleSession, AnswersEveryLineAndEndsCleanly) {
    orvtest::ProcessResult result = runHost(GetParam().arguments, GetParam().input);
    // Signal and exit code are checked apart so that a crash is told from an orderly exit with an
    // error; either failure prints the host's standard error, where the reason is likely to be.
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLinesInOrder(result.out, GetParam().expected));
}

// The totals (306 objects, 280 PVs, 578 objects, 15 PVs) count whole device trees, so adding a
// node or PV to a test driver changes them. "dev2" is given no parameters and still shows CH0 and
// CH1. In the bad-input session "unknown PV 'nope'" is listed twice because the read and the write
// each answer it, and the line of 100000 'x' has no expected answer: the closing "0 objects" shows
// the console survived it. In ReadAndWritePVs three refused writes to Taps are followed by a read
// that still gives [1, -2, 3].
INSTANTIATE_TEST_SUITE_P(
    Sessions, ConsoleSession,
    ::testing::Values(Session{"CreateListAndDestroy",
                              {},
                              "create Simulator sim0 channels=2\n"
                              "objects\n"
                              "commands sim0-Channels-CH1\n"
                              "run sim0 setLogLevelDebug\n"
                              "pvs\n"
                              "destroy sim0\n"
                              "objects\n"
                              "quit\n"
                              "objects\n",
                              {"created sim0", "sim0", "sim0-Channels", "sim0-Channels-CH0",
                               "sim0-Channels-CH0-Data", "sim0-Channels-CH1", "sim0-Channels-Monitor",
                               "sim0-Frontend", "sim0-Frontend-Gain", "sim0-Frontend-StateMachine", "306 objects",
                               "setLogLevelDebug (0 parameters)", "setLogLevelError (0 parameters)",
                               "setLogLevelInfo (0 parameters)", "setLogLevelWarning (0 parameters)",
                               "start (0 parameters)", "stop (0 parameters)", "switchOff (0 parameters)",
                               "switchOn (0 parameters)", "ok",
                               "sim0-Channels-CH1-Data  input int16[] \"Data Acquired\"  read-only  max elements 8  "
                               "internal sim0-Channels-CH1-Data",
                               "sim0-Channels-Monitor-Data  input int32 \"Data Acquired\"  read-only  max elements 1  "
                               "internal sim0-Channels-Monitor-Data",
                               "sim0-Frontend-Temperature  input float64 [degC] \"Sensor temperature\"  read-only  "
                               "max elements 1  internal sim0-Frontend-Temperature  last pushed 20",
                               "280 PVs", "destroyed sim0", "0 objects"}},
                      Session{"DevicesFromTheCommandLine",
                              {"Simulator:dev1:channels=1", "Simulator:dev2"},
                              "objects\n",
                              {"dev1", "dev1-Channels", "dev1-Channels-CH0", "dev1-Channels-Monitor", "dev2",
                               "dev2-Channels", "dev2-Channels-CH0", "dev2-Channels-CH1", "578 objects"}},
                      Session{"DestroyedAndLeftWhileRunning",
                              {},
                              "create Simulator sim0 channels=1\n"
                              "create Simulator sim1 channels=1\n"
                              "write sim0-Frontend-Armed 1\n"
                              "write sim1-Frontend-Armed 1\n"
                              "run sim0-Frontend switchOn\n"
                              "run sim0-Frontend start\n"
                              "run sim0-Channels-CH0 switchOn\n"
                              "run sim0-Channels-CH0 start\n"
                              "run sim1-Frontend switchOn\n"
                              "run sim1-Frontend start\n"
                              "run sim1-Channels-Monitor switchOn\n"
                              "run sim1-Channels-Monitor start\n"
                              "pushed sim0-Channels-CH0-Data 3\n"
                              "pushed sim1-Channels-Monitor-Data 3\n"
                              "destroy sim0\n"
                              "objects sim0\n"
                              "quit\n",
                              {"created sim0", "created sim1", "sim0-Channels-CH0-Data: *",
                               "sim1-Channels-Monitor-Data: *", "destroyed sim0", "0 objects"}},
                      Session{"BadInputIsAnsweredAndNeverEndsTheConsole",
                              {},
                              "bogus\n"
                              "   \n"
                              "# a comment\n"
                              "read\n"
                              "read nope\n"
                              "write nope 1\n"
                              "commands nope\n"
                              "run nope setLogLevelDebug\n"
                              "create\n"
                              "create Nope dev\n"
                              "create Simulator bad channels=abc\n"
                              "create Simulator bad junk\n"
                              "create Simulator bad colour=red\n"
                              "create Simulator bad channels=1\n"
                              "create Simulator bad\n"
                              "run bad nope\n"
                              "run bad setLogLevelDebug extra\n"
                              "pushed\n"
                              "pushed nope\n"
                              "pushed bad-Frontend-Gain_RBV -1\n"
                              "pushed bad-Frontend-Gain_RBV 1 2\n"
                              "pvs bad extra\n"
                              "objects bad extra\n"
                              "run bad-Channels-CH0-Gain subscribe bad-Frontend-Power\n"
                              "run bad-Channels-CH0-Data replicate bad-Channels-CH0-Data\n"
                              "run bad-Channels-CH0-Gain subscribe bad-Nope\n"
                              "run bad-Frontend start\n"
                              "destroy\n"
                              "destroy nope\n"
                              "destroy bad\n"
                              "destroy bad\n"
                              "\x01\x7f\xff garbage\n" +
                                  std::string(100000, 'x') + "\n" + "objects\n",
                              {"error: unknown command 'bogus' (type help for the list)",
                               "error: usage: read PV",
                               "error: unknown PV 'nope'",
                               "error: unknown PV 'nope'",
                               "error: unknown object 'nope'",
                               "error: unknown object 'nope'",
                               "error: usage: create DRIVER DEVICE [KEY=VALUE...]",
                               "error: The driver Nope has not been registered",
                               "error: The simulator parameter channels must be a number from 1 to 64, not 'abc'",
                               "error: the parameter 'junk' is not KEY=VALUE",
                               "error: The simulator has no parameter 'colour'",
                               "created bad",
                               "error: A device with named bad for the control system memory has already been created",
                               "error: the object 'bad' has no command 'nope'",
                               "error: setLogLevelDebug takes 0 parameters",
                               "error: usage: pushed PV [COUNT]",
                               "error: unknown PV 'nope'",
                               "error: '-1' is not a count",
                               "error: usage: pushed PV [COUNT]",
                               "error: usage: pvs [PREFIX]",
                               "error: usage: objects [PREFIX]",
                               "error: The data type of bad-Channels-CH0-Gain and bad-Frontend-Power does not match.",
                               "error: Cannot replicate bad-Channels-CH0-Data to bad-Channels-CH0-Data because the "
                               "replication would form a cycle",
                               "error: Cannot subscribe bad-Channels-CH0-Gain to bad-Nope because the input PV cannot "
                               "be located",
                               "error: No transition from state OFF to state RUNNING",
                               "error: usage: destroy DEVICE",
                               "error: The device nope was never allocated or has already been destroyed",
                               "destroyed bad",
                               "error: The device bad was never allocated or has already been destroyed",
                               "error: unknown command '\\x01\\x7f\\xff' (type help for the list)",
                               "0 objects"}},
                      Session{"ReadAndWritePVs",
                              {},
                              "create PVTest pv0\n"
                              "pvs\n"
                              "read pv0-Counter\n"
                              "write pv0-Gain 2.5\n"
                              "read pv0-Gain\n"
                              "write pv0-Gain abc\n"
                              "write pv0-Label hello  world \n"
                              "read pv0-Label\n"
                              "write pv0-Taps [1, -2 3]\n"
                              "read pv0-Taps\n"
                              "write pv0-Taps 1 x\n"
                              "write pv0-Taps 99999999999\n"
                              "write pv0-Taps [1\n"
                              "read pv0-Taps\n"
                              "read pv0-Nope\n"
                              "pushed pv0-Counter\n"
                              "pushed pv0-Counter 1\n"
                              "pushed pv0-Gain\n"
                              "pvs pv0-T\n"
                              "destroy pv0\n"
                              "pvs\n",
                              {"created pv0",
                               "pv0-Counter  input int32  read-only  max elements 1  internal pv0-Counter  last pushed 7",
                               "pv0-Gain  output float64 [dB] \"amplifier gain\"  writable  max elements 1  internal "
                               "pv0-Gain",
                               "pv0-Label  output string  writable*",
                               "pv0-Mode  output int32  writable  max elements 1  labels [Idle, Busy]  internal pv0-Mode",
                               "pv0-Taps  output int32[]  writable  max elements 4  internal pv0-Taps",
                               "15 PVs",
                               "pv0-Counter = 7 at 1700000000.000000005",
                               "ok",
                               "pv0-Gain = 2.5 at *",
                               "error: 'abc' is not a number",
                               "ok",
                               "pv0-Label = \"hello  world\" at *",
                               "ok",
                               "pv0-Taps = [1, -2, 3] at *",
                               "error: 'x' is not a 32-bit integer",
                               "error: '99999999999' is out of range for a 32-bit integer",
                               "error: '[1' lacks its closing bracket",
                               "pv0-Taps = [1, -2, 3] at *",
                               "error: unknown PV 'pv0-Nope'",
                               "pv0-Counter: 1 value pushed, latest 7 at 1700000000.000000005",
                               "pv0-Counter: 1 value pushed, latest 7 at 1700000000.000000005",
                               "pv0-Gain: 0 values pushed",
                               "pv0-Taps  output int32[]*",
                               "1 PV",
                               "destroyed pv0",
                               "0 PVs"}},
                      Session{"ADeviceNamedLikeAnObjectOfALiveDeviceIsRefused",
                              {},
                              "create Simulator x channels=1\n"
                              "create Simulator x-Channels-CH0 channels=1\n"
                              "devices\n"
                              "commands x-Channels-CH0\n"
                              "write x-Channels-CH0-Gain 2\n"
                              "read x-Channels-CH0-Gain_RBV\n"
                              "run x-Channels-CH0 switchOn\n"
                              "destroy x\n"
                              "create Simulator x-Channels-CH0 channels=1\n"
                              "objects x-Channels-CH0-Channels-CH0-Gain\n"
                              "destroy x-Channels-CH0\n",
                              {"created x",
                               "error: An object with the full name x-Channels-CH0 has already been initialized",
                               "x  driver Simulator", "1 device", "switchOn (0 parameters)", "ok",
                               "x-Channels-CH0-Gain_RBV = 2 at *", "ok", "destroyed x", "created x-Channels-CH0",
                               "x-Channels-CH0-Channels-CH0-Gain", "destroyed x-Channels-CH0"}}),
    [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// The device comes from the command line and the input is empty, so the one thing logged is the
// driver's message on creation.
TEST(Host, LogLinesGoToStandardErrorWithTimeSeverityAndThread) {
    orvtest::ProcessResult result = runHost({"PVTest:pv0"}, "");
    EXPECT_EQ(result.exitCode, 0);
    // MatchesRegex must match the whole text, so this also asserts that standard error holds
    // exactly one line. A second log line at the default level would fail the test.
    EXPECT_THAT(result.err,
                ::testing::MatchesRegex(
                    "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} warning \\[orv-host\\] "
                    "PV device pv0 ready\n"));
}

// The rule turns sim0 into LAB-sim0 at the root, and the names below it follow. The prefix
// LAB-sim0-Channels-CH0-G then selects four objects: Gain and Ground with their readbacks.
TEST(Host, LoadsNamingRulesBeforeCreatingDevices) {
    // A writable array, not a pointer to a literal: mkstemp replaces the six X in place with the
    // name it chose.
    char path[] = "/tmp/orvConsoleRules.XXXXXX";
    int descriptor = mkstemp(path);
    // Without a file the rest of the test would mean nothing, so it stops here instead of going on
    // with an unusable path.
    ASSERT_GE(descriptor, 0);
    // Only the unique name is needed; the text is written through a stream that opens the path
    // itself.
    close(descriptor);
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // it. The host started below therefore finds the complete rule.
    std::ofstream(path) << "[lab]\nrootNode = LAB-%s\n";

    // Commands name the objects by their external names, routing requests
    // name the source PV by its internal one.
    orvtest::ProcessResult result =
        runHost({"--naming-rules", path, "Simulator:sim0:channels=1"},
                "objects LAB-sim0-Channels-CH0-G\n"
                "run LAB-sim0-Channels-CH0-Gain subscribe LAB-sim0-Frontend-Gain_RBV\n"
                "run LAB-sim0-Channels-CH0-Gain subscribe sim0-Frontend-Gain_RBV\n"
                "write LAB-sim0-Frontend-Gain 3\n"
                "read LAB-sim0-Channels-CH0-Gain_RBV\n");
    // Removed as soon as the host has ended and before the checks, so a failing check cannot leave
    // the file behind.
    std::remove(path);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The first subscribe names its source by the external name and is refused, the second by the
    // internal name and is accepted. The two "ok" lines are that subscribe and the write of 3, and
    // the last line shows the 3 arriving at the channel's readback through the subscription.
    EXPECT_TRUE(hasLinesInOrder(
        result.out, {"LAB-sim0-Channels-CH0-Gain", "LAB-sim0-Channels-CH0-Gain_RBV", "LAB-sim0-Channels-CH0-Ground",
                     "LAB-sim0-Channels-CH0-Ground_RBV", "4 objects",
                     "error: Cannot subscribe sim0-Channels-CH0-Gain to LAB-sim0-Frontend-Gain_RBV because the "
                     "input PV cannot be located",
                     "ok", "ok", "LAB-sim0-Channels-CH0-Gain_RBV = 3 at *"}));
}

// A naming-rules file in /tmp, removed with the object.
class RulesFile {
public:
    // Creates the file and fills it before the constructor returns, so path() can be handed to a
    // host at once. The descriptor of mkstemp is closed only when there is one, since a failed
    // call returns -1.
    explicit RulesFile(const std::string& text) {
        char path[] = "/tmp/orvConsoleRules.XXXXXX";
        const int descriptor = mkstemp(path);
        if (descriptor >= 0) close(descriptor);
        // Copied after mkstemp has run: before that, the array still holds the XXXXXX template
        // rather than the name of the file.
        m_path = path;
        // Writing through a temporary stream closes the file at the semicolon. A named stream
        // would keep text in its buffer until the end of the scope, which is enough here but not
        // if code were added after it.
        std::ofstream(m_path) << text;
    }
    // The object has to outlive the host run that reads the file, so the tests keep it in a named
    // local; a temporary would delete the file at the end of its own statement.
    ~RulesFile() { std::remove(m_path.c_str()); }
    // Each object owns one file. A copy would remove the same path when destroyed, taking the file
    // away from the object that is still using it.
    RulesFile(const RulesFile&) = delete;
    RulesFile& operator=(const RulesFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Two objects under one external name: the device that would take a name
// already served, or that two of its own objects would share, is refused,
// and nothing of it stays; the device served first keeps its names.
TEST(Host, RefusesADeviceWhoseExternalNamesClash) {
    // The rule has no %s, so the root of any device is named plain A. The first device takes the
    // name and the second one cannot have it.
    const RulesFile rootOnly("[c]\nrootNode = A\n");
    orvtest::ProcessResult result = runHost({"--naming-rules", rootOnly.path()},
                                            "create Simulator sim0 channels=1\n"
                                            "create Simulator sim1 channels=1\n"
                                            "pvs A-Frontend-Gain_RBV\n"
                                            "devices\n"
                                            "objects sim1\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The echoed commands serve as anchors: the error has to follow the echo of the second create,
    // and "0 objects" has to follow "objects sim1", which shows that no part of the refused device
    // was left. The PV listing between them shows sim0 still served under the name A.
    EXPECT_TRUE(hasLinesInOrder(
        result.out, {"created sim0", "orv> create Simulator sim1 channels=1",
                     "error: the external name 'A' of 'sim1' is already taken by 'sim0'",
                     "A-Frontend-Gain_RBV  input float64 \"Amplifier gain readback\"  read-only  max elements 1  "
                     "internal sim0-Frontend-Gain_RBV  last pushed 1",
                     "1 PV", "sim0  driver Simulator", "1 device", "orv> objects sim1", "0 objects"}));

    // Here the clash is within one device. With an empty rule for input PVs, the readback
    // sim0-Channels-CH0-BandWidth_RBV gets no name part of its own and ends up with the name of
    // its parent, sim0-Channels-CH0.
    const RulesFile emptyInputRule("[lab]\ninputPV =\n");
    result = runHost({"--naming-rules", emptyInputRule.path()}, "create Simulator sim0 channels=1\ndevices\npvs\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // "0 devices" and "0 PVs" after the refusal show that the objects named before the clash was
    // found have been withdrawn too.
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> create Simulator sim0 channels=1",
                                             "error: the external name 'sim0-Channels-CH0' of "
                                             "'sim0-Channels-CH0-BandWidth_RBV' is already taken by "
                                             "'sim0-Channels-CH0'",
                                             "0 devices", "0 PVs"}));
}

// Rules that would serve a device under names the console cannot take as
// one word (a blank, a tab, a quote) refuse the device before anything of it
// is served.
TEST(Host, RefusesADeviceWhoseExternalNamesCannotBeTyped) {
    // Each entry pairs the text of a rules file with the error the create must give. The tab in
    // the second rule is a real tab character in the file, while the answer shows it as a
    // backslash and a t. In the third, the apostrophe belongs to the external name, so the answer
    // has two quotes in a row: the name's own and the closing one.
    const struct {
        const char* rules;
        const char* answer;
    } cases[] = {
        {"[s]\nseparator1 = \" \"\n",
         "error: the external name 'sim0 Channels' of 'sim0-Channels' holds a blank, a quote, a control character "
         "or a byte that is not UTF-8"},
        {"[s]\nseparator1 = \"\t\"\n",
         "error: the external name 'sim0\\tChannels' of 'sim0-Channels' holds a blank, a quote, a control "
         "character or a byte that is not UTF-8"},
        {"[s]\ninputPV = %s'\n",
         "error: the external name 'sim0-Channels-CH0-BandWidth_RBV'' of 'sim0-Channels-CH0-BandWidth_RBV' "
         "holds a blank, a quote, a control character or a byte that is not UTF-8"},
    };
    for (const auto& entry : cases) {
        // Names the rule in a failure message, since all the entries run in one test. The stream
        // form of the text contains the tab and line breaks as they are.
        SCOPED_TRACE(entry.rules);
        const RulesFile rules(entry.rules);
        // After the refused create the script asks for devices, objects and PVs in turn, because a
        // device given up halfway could leave traces in one list and not in another.
        orvtest::ProcessResult result =
            runHost({"--naming-rules", rules.path()}, "create Simulator sim0 channels=1\ndevices\nobjects\npvs\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> create Simulator sim0 channels=1", entry.answer,
                                                 "0 devices", "0 objects", "0 PVs"}))
            << result.out;
    }
}

// Two sections that both hold a usable rule, so the host cannot pick one by itself. Used by
// refusal rows as well as by the test that chooses "test" successfully; changing a section name
// here means changing the messages expected there.
const char* const twoSections = "[lab]\nrootNode = LAB-%s\n[test]\nrootNode = TEST-%s\n";

// Rules the library would apply not at all, with nothing said, are refused
// before any device is created, naming the sections found.
struct RefusedRules {
    const char* name;
    // The complete text of the rules file. Line numbers quoted in the expected messages count from
    // its first line, comments included.
    std::string text;
    // Extra arguments placed after the rules file: either none, or "--naming-section" and its
    // value as two elements.
    std::vector<std::string> section;
    // What follows the file's path in the error. The path is different on each run, so the test
    // puts the fixed start and the path in front; that is why each message begins with a blank or
    // a colon.
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe the
// parameter. Without it, a struct that has no output operator is printed as a dump of its bytes.
void PrintTo(const RefusedRules& rules, std::ostream* out) {
    *out << rules.name;
}

class HostRefusesNamingRules : public ::testing::TestWithParam<RefusedRules> {};

// Both outputs are compared whole. Standard error must hold just this one message, and standard
// output must be empty although a "devices" line was waiting, so the host gave up before its
// console read or echoed anything.
TEST_P(HostRefusesNamingRules, NamingTheSectionsFound) {
    const RulesFile rules(GetParam().text);
    std::vector<std::string> arguments{"--naming-rules", rules.path()};
    // The section option, when present, goes between the rules file and the device. The device is
    // requested in every row, so a host that went on regardless would show it in its output.
    arguments.insert(arguments.end(), GetParam().section.begin(), GetParam().section.end());
    arguments.push_back("PVTest:pv0");
    const orvtest::ProcessResult result = runHost(arguments, "devices\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "orv-host: the naming rules " + rules.path() + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostRefusesNamingRules,
    ::testing::Values(
        RefusedRules{"SeveralSectionsNoneChosen", twoSections, {}, " hold the sections lab, test: choose one with "
                                                                   "--naming-section"},
        RefusedRules{"ChosenSectionMissing", twoSections, {"--naming-section", "tset"},
                     " have no section tset with keys (sections: lab, test)"},
        RefusedRules{"KeysBeforeTheFirstSection", "# site rules\nrootNode = X-%s\n[lab]\nrootNode = LAB-%s\n",
                     {"--naming-section", "lab"},
                     " hold keys before their first section (line 2), which no section applies: put them in a "
                     "section"},
        RefusedRules{"KeysWithoutASection", "rootNode = X-%s\n", {},
                     " hold keys before their first section (line 1), which no section applies: put them in a "
                     "section"},
        RefusedRules{"NoSectionWithKeys", "; nothing yet\n[lab]\n", {}, " hold no section with keys"},
        RefusedRules{"EmptySectionChosen", twoSections, {"--naming-section", ""}, " have no section '': name a section"},
        RefusedRules{"SyntaxError", "[lab\nrootNode = A\n", {}, ": Syntax error on line 1: Syntax error"},
        RefusedRules{"InvalidRule", "[lab]\nrootNode = %q\n", {},
                     ": The naming rule rootNode = \"%q\" is invalid: the conversion may only be s, not 'q'"}),
    [](const ::testing::TestParamInfo<RefusedRules>& info) { return std::string(info.param.name); });

// The counterpart of the refusals: the same two-section file is accepted once a section is named.
// Getting TEST-pv0-Gain, and not a LAB- name, shows that the chosen section was applied and not
// simply the first.
TEST(Host, AppliesTheChosenSectionOfSeveral) {
    const RulesFile rules(twoSections);
    const orvtest::ProcessResult result =
        runHost({"--naming-rules", rules.path(), "--naming-section", "test", "PVTest:pv0"}, "objects TEST-pv0-G\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLinesInOrder(result.out, {"TEST-pv0-Gain", "1 object"}));
}

// The simulator's PVs through the console: a setting reflected into its
// readback, a channel's gain following it by subscription, and a channel
// mirroring another's data by replication, every block of it.
TEST(Simulator, ReflectsSettingsAndFollowsSubscriptionsAndReplications) {
    // The readback has 2 pushed values after one write because it already pushed its starting
    // value 1. CH1 is subscribed to the readback, so the later write of 1.5 reaches CH1, while CH0
    // stays at 1. Replicating CH0 from CH1 after the opposite link exists is refused as a cycle.
    // Only then is CH0 started, so that all of its blocks pass through the link.
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=2\n"
        "read sim0-Frontend-Gain\n"
        "write sim0-Frontend-Gain 2.5\n"
        "read sim0-Frontend-Gain_RBV\n"
        "pushed sim0-Frontend-Gain_RBV\n"
        "run sim0-Channels-CH1-Gain subscribe sim0-Frontend-Gain_RBV\n"
        "write sim0-Frontend-Gain 1.5\n"
        "read sim0-Channels-CH1-Gain_RBV\n"
        "read sim0-Channels-CH0-Gain_RBV\n"
        "run sim0-Channels-CH1-Data replicate sim0-Channels-CH0-Data\n"
        "run sim0-Channels-CH0-Data replicate sim0-Channels-CH1-Data\n"
        "run sim0-Channels-CH0 switchOn\n"
        "run sim0-Channels-CH0 start\n"
        "pushed sim0-Channels-CH1-Data 5\n"
        "run sim0-Channels-CH0 stop\n"
        "pushed sim0-Channels-CH1-Data\n"
        "read sim0-Channels-CH0-NumberOfPushedDataBlocks\n"
        "read sim0-Channels-CH1-StateMachine-getState\n");
    // The counts differ from run to run and are left open with '*' here; the checks after it
    // compare them as numbers.
    EXPECT_TRUE(hasLinesInOrder(
        result.out,
        {"sim0-Frontend-Gain = 1 at *", "ok", "sim0-Frontend-Gain_RBV = 2.5 at *",
         "sim0-Frontend-Gain_RBV: 2 values pushed, latest 2.5 at *", "ok", "ok",
         "sim0-Channels-CH1-Gain_RBV = 1.5 at *", "sim0-Channels-CH0-Gain_RBV = 1 at *", "ok",
         "error: Cannot replicate sim0-Channels-CH1-Data to sim0-Channels-CH0-Data because the replication would "
         "form a cycle",
         "sim0-Channels-CH1-Data: *", "sim0-Channels-CH1-StateMachine-getState = 1 (OFF) at *"}));
    // The mirror channel stays off and still carries every block CH0 pushed.
    const double mirrored = lastNumberAfter(result.out, "sim0-Channels-CH1-Data: ");
    // lastNumberAfter takes the last matching line, which is the "pushed" asked after the stop and
    // not the one that waited for five. It yields NaN when there is no such line, and every
    // comparison used here is false for NaN, so a missing answer fails instead of passing.
    EXPECT_GE(mirrored, 5);
    // Equality is possible only because CH0 was stopped first: the two counts come from separate
    // commands, and blocks pushed between them would make them differ.
    EXPECT_EQ(mirrored, lastNumberAfter(result.out, "sim0-Channels-CH0-NumberOfPushedDataBlocks = "));
}

// The front end's state machine acts on the simulated hardware; a start while
// the interlock is open is rolled back to ON and only logged.
TEST(Simulator, FrontendStateMachineDrivesTheHardwareAndRollsBack) {
    // Takes the front end through OFF, ON, a refused start, RUNNING, ON and OFF, reading the state
    // after the steps that matter. The first start comes before Armed is written and the second
    // after it, so the same command is seen both rolled back and accepted.
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "run sim0-Frontend switchOn\n"
        "read sim0-Frontend-Power\n"
        "read sim0-Frontend-StateMachine-getState\n"
        "run sim0-Frontend start\n"
        "read sim0-Frontend-StateMachine-getState\n"
        "write sim0-Frontend-Armed 1\n"
        "run sim0-Frontend start\n"
        "read sim0-Frontend-StateMachine-getState\n"
        "pushed sim0-Frontend-Temperature 4\n"
        "run sim0-Frontend stop\n"
        "read sim0-Frontend-StateMachine-getState\n"
        "read sim0-Frontend-Temperature\n"
        "run sim0-Frontend switchOff\n"
        "read sim0-Frontend-Power\n"
        "read sim0-Frontend-StateMachine-getState\n");
    // The rolled-back start is answered with "ok" plus the state reached, not with "error:". The
    // command itself was carried out; it is the transition that did not last.
    EXPECT_TRUE(hasLinesInOrder(
        result.out,
        {"sim0-Frontend-Power = 1 (On) at *", "sim0-Frontend-StateMachine-getState = 4 (ON) at *",
         "ok, state ON (rolled back)", "sim0-Frontend-StateMachine-getState = 4 (ON) at *", "ok", "ok",
         "sim0-Frontend-StateMachine-getState = 7 (RUNNING) at *", "sim0-Frontend-Temperature: *", "ok",
         "sim0-Frontend-StateMachine-getState = 4 (ON) at *", "sim0-Frontend-Temperature = *", "ok",
         "sim0-Frontend-Power = 0 (Off) at *", "sim0-Frontend-StateMachine-getState = 1 (OFF) at *"}));
    // The reason for the rollback appears on standard error and not in the console's answer. The
    // newline at the end makes sure nothing follows the state on that line.
    EXPECT_THAT(result.err, ::testing::HasSubstr("Warning: The front end is not armed: write 1 to Armed before "
                                                 "starting - Rolling back to state ON\n"));
    // At least three heating steps ran while the front end was RUNNING.
    EXPECT_GE(lastNumberAfter(result.out, "sim0-Frontend-Temperature = "), 20.75);
}

// A malformed or refused line is answered with an error and changes nothing:
// the line after it sees the state from before.
struct RefusedLine {
    const char* name;
    // The line as typed, without its line break. It is a std::string rather than a pointer because
    // one row contains a NUL byte, where a C string would end.
    std::string line;
    // The answer without the leading "error: ", which the test adds. As with other expected lines,
    // a '*' at its end would make it a prefix.
    std::string error;
    // A command run right after the refused line, and in the next field the answer that shows
    // nothing has changed.
    std::string check;
    std::string checked;
};

class ConsoleRefuses : public ::testing::TestWithParam<RefusedLine> {};

// The fill constructor of std::string repeats a single char, but a character such as \xc3\xa9 is
// two bytes. Repeating it 33 times gives 66 bytes, which is how the rows tell a limit in bytes
// from one in characters.
std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t index = 0; index < times; ++index) result += text;
    return result;
}

// A scripted line as the console echoes it: control characters escaped.
std::string echoOf(const std::string& line) {
    // Rebuilds the console's echo so that a row has to state its line only once. It covers control
    // characters, which is enough for the refused lines; rows with malformed UTF-8 or C1 controls
    // write out their echo by hand in the ConsoleShows table.
    std::string echo;
    for (char character : line) {
        // char may be signed, and then a byte such as 0xc3 would be negative and fall below ' ' in
        // the comparison. As an unsigned value it is 195 and is copied unchanged like any other
        // byte from 0x80 up.
        const unsigned char code = static_cast<unsigned char>(character);
        if (character == '\n') echo += "\\n";
        else if (character == '\r') echo += "\\r";
        else if (character == '\t') echo += "\\t";
        else if (code < ' ' || code == 0x7f) {
            const char* const hexDigits = "0123456789abcdef";
            // The high and the low half of the byte each become one digit, so there are always
            // two. A vertical tab, 0x0b, gives 0 and b, hence \x0b.
            echo += std::string("\\x") + hexDigits[code >> 4] + hexDigits[code & 0xf];
        } else {
            // A typed backslash is copied once, not doubled: the console doubles it in values,
            // replies and quoted errors, but not in the echo of a line.
            echo += character;
        }
    }
    return echo;
}

// Gives the PVs known values, sends the refused line, then reads one of them back. The seeds are
// chosen to be recognizable in the checks: 7.25 written to When appears there as {7, 250000000},
// and Taps must still be [5].
TEST_P(ConsoleRefuses, WithAClearErrorAndWritesNothing) {
    orvtest::ProcessResult result = runSession("create PVTest pv0\n"
                                               "write pv0-Taps [5]\n"
                                               "write pv0-Label before\n"
                                               "write pv0-Gain 1.5\n"
                                               "write pv0-Path before\n"
                                               "write pv0-Level 0.25\n"
                                               "write pv0-When 7.25\n" +
                                               GetParam().line + "\n" + GetParam().check + "\n");
    // The error must stand between the echo of the refused line and the echo of the check. This
    // ties it to the right line and also shows that the console went on to take the next one.
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> " + echoOf(GetParam().line), "error: " + GetParam().error,
                                             "orv> " + GetParam().check, GetParam().checked}));
}

// The NUL row passes the length 21 (16 characters up to the 2, the NUL, then "junk") because the
// constructor would otherwise stop at the NUL. "a\x01" "b" is split since a hex escape would take
// the b as a further digit. Path holds 64 bytes, so 33 two-byte characters are refused with 66. In
// LongDecimationFactor the message is 88 bytes longer than the 1048576 digits, giving 1048664; it
// is cut at 1000 bytes, 23 of them text before the digits, which leaves 977 nines.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleRefuses,
    ::testing::Values(
        RefusedLine{"DoubleComma", "write pv0-Taps [1,,2]", "'[1,,2]' has an empty element", "read pv0-Taps",
                    "pv0-Taps = [5] at *"},
        RefusedLine{"TrailingComma", "write pv0-Taps [1, 2,]", "'[1, 2,]' has an empty element", "read pv0-Taps",
                    "pv0-Taps = [5] at *"},
        RefusedLine{"LoneComma", "write pv0-Taps ,", "',' has an empty element", "read pv0-Taps",
                    "pv0-Taps = [5] at *"},
        RefusedLine{"BracketedComma", "write pv0-Taps [,]", "'[,]' has an empty element", "read pv0-Taps",
                    "pv0-Taps = [5] at *"},
        RefusedLine{"MissingOpeningBracket", "write pv0-Taps 1 2]", "'1 2]' lacks its opening bracket",
                    "read pv0-Taps", "pv0-Taps = [5] at *"},
        RefusedLine{"MoreElementsThanTheMaximum", "write pv0-Taps 1 2 3 4 5",
                    "the PV 'pv0-Taps' takes at most 4 elements, not 5", "read pv0-Taps", "pv0-Taps = [5] at *"},
        RefusedLine{"WriteWithoutValue", "write pv0-Label", "usage: write PV VALUE", "read pv0-Label",
                    "pv0-Label = \"before\" at *"},
        RefusedLine{"UnclosedQuote", "write pv0-Label \"after", "'\"after' lacks its closing quote", "read pv0-Label",
                    "pv0-Label = \"before\" at *"},
        RefusedLine{"TextAfterTheQuote", "write pv0-Label \"a\" b", "'\"a\" b' has text after its closing quote",
                    "read pv0-Label", "pv0-Label = \"before\" at *"},
        RefusedLine{"NulInsideANumber", std::string("write pv0-Gain 2\0junk", 21),
                    "'2\\x00junk' is not a number", "read pv0-Gain", "pv0-Gain = 1.5 at *"},
        RefusedLine{"NumberOutOfRange", "write pv0-Gain 1e400", "'1e400' is out of range for a 64-bit float",
                    "read pv0-Gain", "pv0-Gain = 1.5 at *"},
        RefusedLine{"InputPV", "write pv0-Counter 3", "the PV 'pv0-Counter' is read-only", "read pv0-Counter",
                    "pv0-Counter = 7 at *"},
        RefusedLine{"UnknownLabel", "write pv0-Mode Sleeping",
                    "the PV 'pv0-Mode' takes one of the labels Idle, Busy or their numbers 0 to 1, not 'Sleeping'",
                    "read pv0-Mode", "pv0-Mode = 0 (Idle) at *"},
        RefusedLine{"NumberPastTheLabels", "write pv0-Mode 2",
                    "the PV 'pv0-Mode' takes one of the labels Idle, Busy or their numbers 0 to 1, not '2'",
                    "read pv0-Mode", "pv0-Mode = 0 (Idle) at *"},
        RefusedLine{"NumberBeforeTheLabels", "write pv0-Mode -1",
                    "the PV 'pv0-Mode' takes one of the labels Idle, Busy or their numbers 0 to 1, not '-1'",
                    "read pv0-Mode", "pv0-Mode = 0 (Idle) at *"},
        RefusedLine{"StringLongerThanItsMaximum", "write pv0-Path " + std::string(604, 'a'),
                    "the PV 'pv0-Path' takes at most 64 bytes of text, not 604", "read pv0-Path",
                    "pv0-Path = \"before\" at *"},
        RefusedLine{"StringMaximumCountsBytes", "write pv0-Path " + repeated("\xc3\xa9", 33),
                    "the PV 'pv0-Path' takes at most 64 bytes of text, not 66", "read pv0-Path",
                    "pv0-Path = \"before\" at *"},
        RefusedLine{"UnknownEscape", "write pv0-Label \"x\\qy.bin\"",
                    "'\"x\\\\qy.bin\"' has the unknown escape '\\\\q' (known: \\\" \\\\ \\n \\t \\r \\xHH)", "read pv0-Label",
                    "pv0-Label = \"before\" at *"},
        RefusedLine{"ShortHexEscape", "write pv0-Label \"\\x4\"",
                    "'\"\\\\x4\"' has the unknown escape '\\\\x4\"' (known: \\\" \\\\ \\n \\t \\r \\xHH)", "read pv0-Label",
                    "pv0-Label = \"before\" at *"},
        RefusedLine{"EscapedClosingQuote", "write pv0-Label \"abc\\\"", "'\"abc\\\\\"' lacks its closing quote",
                    "read pv0-Label", "pv0-Label = \"before\" at *"},
        RefusedLine{"Float64StoredAsZero", "write pv0-Gain 1e-400", "'1e-400' is out of range for a 64-bit float",
                    "read pv0-Gain", "pv0-Gain = 1.5 at *"},
        RefusedLine{"Float32StoredAsZero", "write pv0-Level 1e-50", "'1e-50' is out of range for a 32-bit float",
                    "read pv0-Level", "pv0-Level = 0.25 at *"},
        RefusedLine{"Float32TooLarge", "write pv0-Level 1e39", "'1e39' is out of range for a 32-bit float",
                    "read pv0-Level", "pv0-Level = 0.25 at *"},
        RefusedLine{"TimeWithoutWholeSeconds", "write pv0-When .5", "'.5' is not a time (seconds[.fraction])",
                    "read pv0-WhenReceived", "pv0-WhenReceived = \"{7, 250000000}\" at *"},
        RefusedLine{"TimeInBrackets", "write pv0-When [1.5]", "'[1.5]' is not a time (seconds[.fraction])",
                    "read pv0-WhenReceived", "pv0-WhenReceived = \"{7, 250000000}\" at *"},
        RefusedLine{"TimeWithTenDecimals", "write pv0-When 1.0000000001",
                    "'1.0000000001' is not a time (seconds[.fraction])", "read pv0-WhenReceived",
                    "pv0-WhenReceived = \"{7, 250000000}\" at *"},
        RefusedLine{"TimeWithAnExponent", "write pv0-When 1e3", "'1e3' is not a time (seconds[.fraction])",
                    "read pv0-WhenReceived", "pv0-WhenReceived = \"{7, 250000000}\" at *"},
        RefusedLine{"TimeBeforeTheEarliest", "write pv0-When -9223372036854775808.5",
                    "'-9223372036854775808.5' is out of range for a time", "read pv0-WhenReceived",
                    "pv0-WhenReceived = \"{7, 250000000}\" at *"},
        RefusedLine{"TimeAfterTheLatest", "write pv0-When 9223372036854775808",
                    "'9223372036854775808' is out of range for a time", "read pv0-WhenReceived",
                    "pv0-WhenReceived = \"{7, 250000000}\" at *"},
        RefusedLine{"DeviceNamedByQuotes", "create PVTest \"\"",
                    "the device name '\"\"' holds a blank, a quote, a control character or a byte that is not "
                    "UTF-8",
                    "devices", "1 device"},
        RefusedLine{"DeviceNameWithAnApostrophe", "create PVTest it's",
                    "the device name 'it's' holds a blank, a quote, a control character or a byte that is not "
                    "UTF-8",
                    "devices", "1 device"},
        RefusedLine{"DeviceNameWithAControlCharacter", "create PVTest a\x01" "b",
                    "the device name 'a\\x01b' holds a blank, a quote, a control character or a byte that is not "
                    "UTF-8",
                    "devices", "1 device"},
        RefusedLine{"DeviceNameWithAVerticalTab", "create PVTest a\vb",
                    "the device name 'a\\x0bb' holds a blank, a quote, a control character or a byte that is not "
                    "UTF-8",
                    "devices", "1 device"},
        RefusedLine{"DecimationFactorOutOfRange", "run pv0-Counter decimation 99999999999999999999",
                    "The decimation factor \"99999999999999999999\" given to pv0-Counter is not a whole number from 0 "
                    "to 4294967295",
                    "read pv0-Counter", "pv0-Counter = 7 at *"},
        RefusedLine{"DestroyWithExtraWords", "destroy pv0 extra", "usage: destroy DEVICE", "devices", "pv0  driver PVTest"},
        RefusedLine{"ReadOfTwoPVs", "read pv0-Gain pv0-Label", "usage: read PV", "read pv0-Gain", "pv0-Gain = 1.5 at *"},
        RefusedLine{"QuitWithExtraWords", "quit now", "usage: quit", "read pv0-Gain", "pv0-Gain = 1.5 at *"},
        RefusedLine{"ParameterTwice", "create PVTest pv1 failOn=1 failOn=2", "the parameter 'failOn' is given twice",
                    "devices", "1 device"},
        // strtoll and its kin would skip a vertical tab or a form feed, and
        // an unsigned number after one would wrap.
        RefusedLine{"UnsignedAfterAVerticalTab", "write pv0-Bytes \v-18446744073709551615",
                    "'\\x0b-18446744073709551615' is not an 8-bit unsigned integer", "read pv0-Bytes",
                    "pv0-Bytes = [] at *"},
        RefusedLine{"UnsignedAfterAFormFeed", "write pv0-Bytes [\f-18446744073709551361]",
                    "'\\x0c-18446744073709551361' is not an 8-bit unsigned integer", "read pv0-Bytes",
                    "pv0-Bytes = [] at *"},
        RefusedLine{"FloatAfterAVerticalTab", "write pv0-Gain \v1.5", "'\\x0b1.5' is not a number", "read pv0-Gain",
                    "pv0-Gain = 1.5 at *"},
        RefusedLine{"SignedAfterAFormFeed", "write pv0-Taps \f3", "'\\x0c3' is not a 32-bit integer", "read pv0-Taps",
                    "pv0-Taps = [5] at *"},
        // A message of the library or a driver that quotes a long input is cut
        // as the console's own quotes are.
        RefusedLine{"LongDecimationFactor", "run pv0-Counter decimation " + std::string(1 << 20, '9'),
                    "The decimation factor \"" + std::string(977, '9') + "... (1048664 bytes)", "read pv0-Counter",
                    "pv0-Counter = 7 at *"},
        RefusedLine{"CommandWithoutItsParameter", "run pv0-Counter decimation",
                    "decimation takes 1 parameter: decimation node decimationFactor", "commands pv0-Counter",
                    "decimation (1 parameter): decimation node decimationFactor"},
        RefusedLine{"HelpForAnUnknownCommand", "help nope", "unknown command 'nope' (type help for the list)",
                    "help devices", "usage: devices"}),
    [](const ::testing::TestParamInfo<RefusedLine>& info) { return std::string(info.param.name); });

// The output of a scripted session cut at each echoed line: piece i is the
// echo of line i with everything written after it until the next echo.
std::vector<std::string> piecesPerLine(const std::string& out) {
    // For "orv> a\nx\norv> b\ny\n" the result is "orv> a\nx\n" and "orv> b\ny\n": each piece keeps
    // its final line break, and the pieces joined together give the output back.
    std::vector<std::string> pieces;
    // The first prompt has no line break before it, so the search below could not find it. Output
    // that does not begin with a prompt yields no pieces, which the caller notices by their
    // number.
    std::size_t start = out.compare(0, 5, "orv> ") == 0 ? 0 : std::string::npos;
    while (start != std::string::npos) {
        // The search includes the preceding line break, so "orv> " in the middle of a line does
        // not cut a piece. It also keeps the prompt at start itself from being found again, and so
        // the loop always advances.
        const std::size_t next = out.find("\norv> ", start);
        // next is the position of the line break; adding 1 before subtracting keeps that break in
        // this piece.
        pieces.push_back(out.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start));
        start = next == std::string::npos ? next : next + 1;
    }
    return pieces;
}

// The text as expected, where "<time>" stands for seconds with nine decimals.
::testing::AssertionResult matchesWithTimes(const std::string& actual, const std::string& expected) {
    // Walks both texts in step: a stretch of literal text, then a time, and so on. Everything
    // outside the placeholders must agree byte for byte, up to the end of the actual text.
    const std::string placeholder = "<time>";
    // at is the position reached in the actual text and from the one in the expected text. They
    // drift apart because a time is longer or shorter than its placeholder.
    std::size_t at = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t time = expected.find(placeholder, from);
        // The literal reaches to the next placeholder, or to the end when there is none. It may be
        // empty, in which case the comparison succeeds without moving on.
        const std::string literal = expected.substr(from, time == std::string::npos ? std::string::npos : time - from);
        if (actual.compare(at, literal.size(), literal) != 0) break;
        at += literal.size();
        if (time == std::string::npos) {
            // After the last literal nothing may be left over. Without this check, extra output
            // after a correct beginning would pass.
            if (at == actual.size()) return ::testing::AssertionSuccess();
            break;
        }
        // Finds the end of the whole seconds. Only digits are accepted, so a negative time does
        // not match the placeholder.
        const std::size_t digits = actual.find_first_not_of("0123456789", at);
        // There must be at least one digit, then a dot, then exactly nine digits: the first
        // non-digit after the dot has to be at digits + 10. For "1700000000.000000005\n" digits is
        // 10 and the line break is at 20. A time at the very end of the text gives npos and fails,
        // so the expected text must continue after it, as the rows do with a line break.
        if (digits == at || digits == std::string::npos || actual.compare(digits, 1, ".") != 0 ||
            actual.find_first_not_of("0123456789", digits + 1) != digits + 10) {
            break;
        }
        // Continues right behind the nine decimals. That position holds the non-digit just found,
        // so at never passes the end of the text, which compare would answer with an exception.
        at = digits + 10;
        from = time + placeholder.size();
    }
    return ::testing::AssertionFailure() << "got\n" << actual << "expected\n" << expected;
}

// What the console shows is never raw where a terminal could take it for a
// control sequence or where one line could pass for two, an error quotes a
// readable piece of a long word, and a bool PV with labels takes them. Each
// line's output is checked byte for byte, echo included, and so is the
// output of a line after it that shows what the line changed.
struct ShownLine {
    const char* name;
    std::string line;
    // The entire piece for the line: echo, answer and final line break. The last field differs in
    // that it leaves out the echo, which the test puts before it.
    std::string shown;
    std::string check;
    std::string checked;
};

// Keeps failure messages readable: some rows hold lines of a megabyte or raw control bytes, and
// printing the name avoids showing them.
void PrintTo(const ShownLine& shown, std::ostream* out) {
    *out << shown.name;
}

class ConsoleShows : public ::testing::TestWithParam<ShownLine> {};

// Both devices are created for every row, since some rows write to the Simulator s0 and the others
// use pv0. With two creates, the line, the check and "quit", the script has five lines.
TEST_P(ConsoleShows, EveryByteEscapedAndChangesOnlyWhatTheLineAsks) {
    const orvtest::ProcessResult result = runSession("create PVTest pv0\n"
                                                     "create Simulator s0 channels=1\n" +
                                                     GetParam().line + "\n" + GetParam().check + "\nquit\n");
    const std::vector<std::string> pieces = piecesPerLine(result.out);
    // One piece per line typed. If a reply could break into a line that looks like a prompt, or a
    // line were split in two, the number would differ. It is an ASSERT because the next statements
    // index into the vector.
    ASSERT_EQ(pieces.size(), 5u) << result.out;
    // Pieces 0 and 1 are the two creates, 2 is the line under test and 3 the check after it; 4 is
    // "quit" and is not looked at.
    EXPECT_TRUE(matchesWithTimes(pieces[2], GetParam().shown));
    EXPECT_TRUE(matchesWithTimes(pieces[3], "orv> " + GetParam().check + "\n" + GetParam().checked));
}

// The list of devices as the setup leaves it. Rows that must not create a device, or whose effect
// is only a reply, compare with it afterwards.
const std::string devicesBefore = "pv0  driver PVTest\ns0  driver Simulator\n2 devices\n";
// Begins with a blank because it follows the quoted name; the quotes themselves are part of the
// row, as the name in them is shown escaped.
const std::string refusedName = " holds a blank, a quote, a control character or a byte that is not UTF-8\n";
const std::string refusedFirmware =
    "error: The simulator loads only a firmware file name ending in .bin, without a folder, not ";
// The directions before any row writes them. A refused write must leave all eight at 1, even when
// its first element was a valid label.
const std::string channelDirBefore = "s0-Digital-ChannelDir = [1, 1, 1, 1, 1, 1, 1, 1] at <time>\n";

// Literals such as "\xc2\x9b" "1m" are split because the 1 would otherwise be read as another hex
// digit. The limit of 200 applies to the text as shown, while the number in brackets counts the
// bytes typed: 199 n and a two-byte character would end at 201, so the cut falls after the 199th.
// Likewise 198 nines and \x01 are only 199 bytes, but the escape shown takes four, making 202, and
// is dropped whole. The vector of two valid and two boolean elements is filled up to eight with 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleShows,
    ::testing::Values(
        ShownLine{"ReplyHoldingAnEscapeSequence", "run pv0 echo \x1b[2J x",
                  "orv> run pv0 echo \\x1b[2J x\n\\x1b[2J\nx\n", "devices", devicesBefore},
        ShownLine{"ReplyHoldingALineBreak", "run pv0 echoLines a b", "orv> run pv0 echoLines a b\na\\nb\n", "devices",
                  devicesBefore},
        // A typed backslash and n, then a line break: both told apart.
        ShownLine{"ReplyHoldingABackslash", "run pv0 echoLines a\\nb c",
                  "orv> run pv0 echoLines a\\nb c\na\\\\nb\\nc\n", "devices", devicesBefore},
        // U+0080 and U+009F are the ends of C1; U+00A0 and other UTF-8 stay.
        ShownLine{"ReplyHoldingC1ControlsAndStrayBytes",
                  "run pv0 echo \xc2\x9b" "1m\xc2\x80\xc2\x9f\xc2\xa0\xc3\xa9 \x9b\xff\xe2\x82\xac\xf0\x9d\x84\x9e",
                  "orv> run pv0 echo \\xc2\\x9b1m\\xc2\\x80\\xc2\\x9f\xc2\xa0\xc3\xa9 "
                  "\\x9b\\xff\xe2\x82\xac\xf0\x9d\x84\x9e\n"
                  "\\xc2\\x9b1m\\xc2\\x80\\xc2\\x9f\xc2\xa0\xc3\xa9\n\\x9b\\xff\xe2\x82\xac\xf0\x9d\x84\x9e\n",
                  "devices", devicesBefore},
        // Overlong, surrogate, past U+10FFFF, cut short at the end.
        ShownLine{"ReplyHoldingMalformedUtf8", "run pv0 echo \xc0\xaf\xed\xa0\x80 \xf4\x90\x80\x80\xe2\x82",
                  "orv> run pv0 echo \\xc0\\xaf\\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80\\xe2\\x82\n"
                  "\\xc0\\xaf\\xed\\xa0\\x80\n\\xf4\\x90\\x80\\x80\\xe2\\x82\n",
                  "devices", devicesBefore},
        ShownLine{"DeviceNameWithAC1Control", "create PVTest \xc2\x9by",
                  "orv> create PVTest \\xc2\\x9by\nerror: the device name '\\xc2\\x9by'" + refusedName, "devices",
                  devicesBefore},
        ShownLine{"DeviceNameWithAStrayByte", "create PVTest \x9by",
                  "orv> create PVTest \\x9by\nerror: the device name '\\x9by'" + refusedName, "devices",
                  devicesBefore},
        ShownLine{"DeviceNameInUtf8", "create PVTest mesure-\xc3\xa9", "orv> create PVTest mesure-\xc3\xa9\n"
                  "created mesure-\xc3\xa9\n", "devices",
                  "mesure-\xc3\xa9  driver PVTest\npv0  driver PVTest\ns0  driver Simulator\n3 devices\n"},
        ShownLine{"DriverRefusalQuotingAStrayByte", "write s0-Firmware-FilePath \"\\x9b.bin\"",
                  "orv> write s0-Firmware-FilePath \"\\x9b.bin\"\n" + refusedFirmware + "'\\x9b.bin'\n",
                  "read s0-Firmware-FilePath", "s0-Firmware-FilePath = \"\" at 0.000000000\n"},
        // A NUL and a backslash in a driver's refusal: escaped, never
        // cut at the NUL or shown as a line break.
        ShownLine{"DriverRefusalQuotingANulAndABackslash", "write s0-Firmware-FilePath \"\\x00end\\\\n\"",
                  "orv> write s0-Firmware-FilePath \"\\x00end\\\\n\"\n" + refusedFirmware + "'\\x00end\\\\n'\n",
                  "read s0-Firmware-FilePath", "s0-Firmware-FilePath = \"\" at 0.000000000\n"},
        ShownLine{"DriverRefusalQuotingAC1Control", "write s0-Firmware-FilePath \xc2\x9b.bin",
                  "orv> write s0-Firmware-FilePath \\xc2\\x9b.bin\n" + refusedFirmware + "'\\xc2\\x9b.bin'\n",
                  "read s0-Firmware-FilePath", "s0-Firmware-FilePath = \"\" at 0.000000000\n"},
        ShownLine{"StringHoldingAC1Control", "write pv0-Label \xc2\x9b" "1m", "orv> write pv0-Label \\xc2\\x9b1m\nok\n",
                  "read pv0-Label", "pv0-Label = \"\\xc2\\x9b1m\" at <time>\n"},
        ShownLine{"UnknownPVNamedWithAC1Control", "read pv0-\xc2\x9b",
                  "orv> read pv0-\\xc2\\x9b\nerror: unknown PV 'pv0-\\xc2\\x9b'\n", "devices", devicesBefore},
        ShownLine{"UnknownPVOfAMegabyte", "read " + std::string(1 << 20, 'n'),
                  "orv> read " + std::string(1 << 20, 'n') + "\nerror: unknown PV '" + std::string(200, 'n') +
                      "'... (1048576 bytes)\n",
                  "devices", devicesBefore},
        ShownLine{"WordOneBytePastTheLimit", "read " + std::string(201, 'n'),
                  "orv> read " + std::string(201, 'n') + "\nerror: unknown PV '" + std::string(200, 'n') +
                      "'... (201 bytes)\n",
                  "devices", devicesBefore},
        ShownLine{"CutKeepsACharacterWhole", "read " + std::string(199, 'n') + "\xc3\xa9z",
                  "orv> read " + std::string(199, 'n') + "\xc3\xa9z\nerror: unknown PV '" + std::string(199, 'n') +
                      "'... (202 bytes)\n",
                  "devices", devicesBefore},
        ShownLine{"CutKeepsAnEscapeWhole", "write pv0-Taps " + std::string(198, '9') + "\x01",
                  "orv> write pv0-Taps " + std::string(198, '9') + "\\x01\nerror: '" + std::string(198, '9') +
                      "'... (199 bytes) is not a 32-bit integer\n",
                  "read pv0-Taps", "pv0-Taps = [] at 0.000000000\n"},
        ShownLine{"BoolVectorTakesItsLabels", "write s0-Digital-ChannelDir [Out, In, 1, false]",
                  "orv> write s0-Digital-ChannelDir [Out, In, 1, false]\nok\n", "read s0-Digital-ChannelDir",
                  "s0-Digital-ChannelDir = [1, 0, 1, 0, 0, 0, 0, 0] at <time>\n"},
        ShownLine{"BoolVectorRefusesAnUnknownLabel", "write s0-Digital-ChannelDir [Out, out]",
                  "orv> write s0-Digital-ChannelDir [Out, out]\n"
                  "error: 'out' is not one of the labels In, Out or a boolean (0, 1, true or false)\n",
                  "read s0-Digital-ChannelDir", channelDirBefore}),
    [](const ::testing::TestParamInfo<ShownLine>& info) { return std::string(info.param.name); });

// What a user may type besides plain numbers: labels, quoted strings that
// round-trip, empty and bracketed vectors, hexadecimal and leading zeros.
TEST(Console, AcceptsLabelsQuotedStringsAndNumberForms) {
    orvtest::ProcessResult result = runSession(
        "create PVTest pv0\n"
        "write pv0-Mode Busy\n"
        "read pv0-Mode\n"
        "write pv0-Label \"say \\\"hi\\\" \\\\ bye\"\n"
        "read pv0-Label\n"
        "write pv0-Label \"\"\n"
        "read pv0-Label\n"
        "write pv0-Taps [ 1 , 2 ,3 ]\n"
        "read pv0-Taps\n"
        "write pv0-Taps 0x10 010\n"
        "read pv0-Taps\n"
        "write pv0-Taps []\n"
        "read pv0-Taps\n");
    // 0x10 is read as 16, but 010 as 10: a leading zero does not make a number octal. The empty
    // string and the empty vector are values of their own and differ from a write without a value,
    // which the console refuses.
    EXPECT_TRUE(hasLinesInOrder(result.out, {"pv0-Mode = 1 (Busy) at *", "pv0-Label = \"say \\\"hi\\\" \\\\ bye\" at *",
                                             "pv0-Label = \"\" at *", "pv0-Taps = [1, 2, 3] at *",
                                             "pv0-Taps = [16, 10] at *", "pv0-Taps = [] at *"}));
}

// Strings keep every byte: the escapes of a quoted string are read back as
// the console shows them, control characters typed raw are stored and shown
// escaped, and a string PV's maximum above 1 counts bytes while 1 stands for
// one string of any length.
TEST(Console, StoresEveryByteOfAStringAndShowsItEscaped) {
    // Held as a std::string because it is both joined into the script and searched for in the
    // output at the end.
    const std::string esc = "\x1b";
    orvtest::ProcessResult result = runSession(
        "create PVTest pv0\n"
        "write pv0-Label \"x\\ty.bin\"\n"
        "read pv0-Label\n"
        "write pv0-Label \"\\x41\\x42\\n\\r\\x7f\\\"\\\\\"\n"
        "read pv0-Label\n"
        "write pv0-Label " + esc + "[2Jred\n"
        "read pv0-Label\n"
        "write pv0-Label C:\\raw\\qtext\n"
        "read pv0-Label\n"
        "write pv0-Label " + std::string(604, 'a') + "\n"
        "write pv0-Path " + std::string(64, 'p') + "\n"
        "read pv0-Path\n"
        "write pv0-Path " + repeated("\xc3\xa9", 32) + "\n"
        "read pv0-Path\n"
        "write pv0-Mode 1\n"
        "read pv0-Mode\n");
    // \x41\x42 come back as AB, since printable bytes need no escape. Without quotes a backslash
    // is an ordinary character, so C:\raw\qtext is stored as typed and shown with each one
    // doubled. The 604 bytes are accepted by Label but would be too many for Path, which takes 64
    // bytes here: once as 64 letters and once as 32 characters of two bytes.
    EXPECT_TRUE(hasLinesInOrder(
        result.out,
        {"pv0-Label = \"x\\ty.bin\" at *", "pv0-Label = \"AB\\n\\r\\x7f\\\"\\\\\" at *",
         "pv0-Label = \"\\x1b[2Jred\" at *", "pv0-Label = \"C:\\\\raw\\\\qtext\" at *",
         "orv> write pv0-Label aaa*", "ok", "pv0-Path = \"" + std::string(64, 'p') + "\" at *",
         "pv0-Path = \"" + repeated("\xc3\xa9", 32) + "\" at *", "pv0-Mode = 1 (Busy) at *"}));
    // No line holds a raw control character, the echo of a scripted line
    // included.
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> write pv0-Label \\x1b[2Jred"}));
    std::istringstream lines(result.out);
    // Looks at every line of the output, the creation messages and echoes too, as the ordered
    // check above would pass over a raw escape in a line it does not list.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find(esc), std::string::npos) << line;
}

// Floating-point values are shown in the fewest digits that read back to
// the same value; subnormal values are taken.
TEST(Console, ShowsNumbersInTheirShortestExactForm) {
    // Gain is a 64-bit float and Level a 32-bit one. Level must show 0.1 although that value
    // widened to 64 bits would need many more digits. 12345678901234567 lies above 2^53, where
    // neighbouring doubles are 2 apart, so the nearest even choice ...568 is shown. 0e-500 is a
    // true zero and is taken, unlike 1e-400, which is refused because it would become zero. 1e-45
    // stands for the smallest 32-bit value, which is subnormal.
    const struct {
        const char* pv;
        const char* typed;
        const char* shown;
    } cases[] = {{"Gain", "0.1", "0.1"},
                 {"Level", "0.1", "0.1"},
                 {"Gain", "4e-320", "4e-320"},
                 {"Level", "1e-45", "1e-45"},
                 {"Gain", "0e-500", "0"},
                 {"Gain", "-0", "-0"},
                 {"Gain", "100000", "100000"},
                 {"Gain", "12345678901234567", "12345678901234568"},
                 {"Gain", "1e20", "1e+20"},
                 {"Gain", "0.0001", "0.0001"},
                 {"Gain", "0.00001", "1e-05"},
                 {"Gain", "1.7976931348623157e308", "1.7976931348623157e+308"},
                 {"Level", "3.4028235e38", "3.4028235e+38"},
                 {"Level", "16777216", "16777216"}};
    std::string input = "create PVTest pv0\n";
    std::vector<std::string> expected;
    for (const auto& entry : cases) {
        // Each case writes and reads at once, because several cases use the same PV and the next
        // one overwrites its value.
        input += std::string("write pv0-") + entry.pv + " " + entry.typed + "\nread pv0-" + entry.pv + "\n";
        // Only the answer to the read is expected, in table order. A refused write would leave the
        // previous case's value to be read, which then does not match.
        expected.push_back(std::string("pv0-") + entry.pv + " = " + entry.shown + " at *");
    }
    EXPECT_TRUE(hasLinesInOrder(runSession(input).out, expected));
}

// Times are signed seconds with up to nine decimals; the driver receives them
// as a normalized timespec and the console shows that back as typed, to the
// extremes of tv_sec. A timespec the driver made outside a second's
// nanoseconds is shown as its two fields.
TEST(Console, WritesTimesAsNormalizedTimespecsAndShowsThemBack) {
    // Nanoseconds stay from 0 to 999999999, so a negative time with a fraction takes the next
    // lower whole second: -1.25 is -2 s plus 750000000 ns. For -9223372036854775807.5 this step
    // arrives exactly at the smallest 64-bit number, and showing it again has to undo the step
    // without overflowing. -0 has no negative form in the two fields and comes back without its
    // sign.
    const struct {
        const char* typed;
        const char* received;
        const char* shown;
    } cases[] = {{"-0.5", "{-1, 500000000}", "-0.500000000"},
                 {"-1.25", "{-2, 750000000}", "-1.250000000"},
                 {"-0.000000001", "{-1, 999999999}", "-0.000000001"},
                 {"-3", "{-3, 0}", "-3.000000000"},
                 {"-0", "{0, 0}", "0.000000000"},
                 {"1.5", "{1, 500000000}", "1.500000000"},
                 {"+2.000000001", "{2, 1}", "2.000000001"},
                 {"-9223372036854775808", "{-9223372036854775808, 0}", "-9223372036854775808.000000000"},
                 {"-9223372036854775807.5", "{-9223372036854775808, 500000000}", "-9223372036854775807.500000000"},
                 {"9223372036854775807.999999999", "{9223372036854775807, 999999999}",
                  "9223372036854775807.999999999"}};
    std::string input = "create PVTest pv0\n";
    std::vector<std::string> expected;
    for (const auto& entry : cases) {
        // WhenReceived shows the two fields as the driver got them, and When the same value as the
        // console prints it. Checking both tells an error in reading a time from one in showing
        // it, which could otherwise cancel out.
        input += std::string("write pv0-When ") + entry.typed + "\nread pv0-WhenReceived\nread pv0-When\n";
        expected.push_back(std::string("pv0-WhenReceived = \"") + entry.received + "\" at *");
        expected.push_back(std::string("pv0-When = ") + entry.shown + " at *");
    }
    // Read once at the end, as it does not depend on the writes: a vector that mixes normalized
    // times with two whose nanoseconds, -5 and 1000000000, are out of range.
    input += "read pv0-Instants\n";
    expected.push_back("pv0-Instants = [-9223372036854775808.000000000, -9223372036854775807.500000000, "
                       "9223372036854775807.999999999, {1, -5}, {2, 1000000000}] at 1700000000.000000005");
    EXPECT_TRUE(hasLinesInOrder(runSession(input).out, expected));
}

// A state command or a "setState" write whose transition fails says where the
// machine ended; one that reaches its state answers "ok".
TEST(Console, StateRequestsAnswerWithTheStateTheMachineEndedIn) {
    // pv0 is created with failOn=1 and its transition to ON ends in FAULT, whether it is asked for
    // by command or by a write to setState; switching off from there succeeds. On pv1 the start is
    // rolled back to ON in all three ways of asking. setState takes a label as well as its number,
    // such as 4 for ON.
    orvtest::ProcessResult result = runSession(
        "create PVTest pv0 failOn=1\n"
        "run pv0-Stage switchOn\n"
        "write pv0-Stage-StateMachine-setState OFF\n"
        "write pv0-Stage-StateMachine-setState ON\n"
        "run pv0-Stage-StateMachine switchOff\n"
        "create PVTest pv1\n"
        "write pv1-Stage-StateMachine-setState 4\n"
        "run pv1-Stage start\n"
        "write pv1-Stage-StateMachine-setState RUNNING\n"
        "run pv1-Stage-StateMachine start\n"
        "run pv1-Stage switchOn\n"
        "read pv1-Stage-StateMachine-getState\n");
    // The answers repeat, so each is preceded by the echo of its line; without the echoes an "ok"
    // could be matched to the wrong command.
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> run pv0-Stage switchOn", "ok, state FAULT (the transition failed)",
                                             "orv> write pv0-Stage-StateMachine-setState OFF", "ok",
                                             "orv> write pv0-Stage-StateMachine-setState ON",
                                             "ok, state FAULT (the transition failed)",
                                             "orv> run pv0-Stage-StateMachine switchOff", "ok",
                                             "orv> write pv1-Stage-StateMachine-setState 4", "ok",
                                             "orv> run pv1-Stage start", "ok, state ON (rolled back)",
                                             "orv> write pv1-Stage-StateMachine-setState RUNNING",
                                             "ok, state ON (rolled back)", "orv> run pv1-Stage-StateMachine start",
                                             "ok, state ON (rolled back)", "orv> run pv1-Stage switchOn", "ok",
                                             "pv1-Stage-StateMachine-getState = 4 (ON) at *"}));
}

// A write whose driver destroys the device from inside the write is not
// waited for by the withdrawal it causes; the device is gone afterwards.
TEST(Console, DeviceDestroyedFromInsideItsOwnWrite) {
    // The write names its own device, so the destruction runs while that write is still being
    // carried out. Waiting for it to finish would block for good, and the session would never end.
    orvtest::ProcessResult result = runSession(
        "create PVTest pv0\n"
        "create PVTest pv1\n"
        "write pv0-Destroy pv0\n"
        "devices\n"
        "write pv1-Destroy pv1\n"
        "read pv1-Gain\n"
        "devices\n");
    // "released" comes before the "ok" of the same write: the device is gone by the time the write
    // is answered. The second round does the same with pv1 and then finds its PV unknown and the
    // list of devices empty.
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> write pv0-Destroy pv0", "PV device pv0 released", "ok",
                                             "pv1  driver PVTest", "1 device", "PV device pv1 released", "ok",
                                             "error: unknown PV 'pv1-Gain'", "0 devices"}));
}

TEST(Console, ListsDevicesDriversAndExplainsCommands) {
    // sim0 comes from the command line and pv0 from the console, yet both appear in one list, with
    // pv0 first although it was created last.
    orvtest::ProcessResult result = runHost({"Simulator:sim0:channels=1"},
                                            "create PVTest pv0\n"
                                            "devices\n"
                                            "drivers\n"
                                            "help destroy\n"
                                            "help\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The two drivers are matched only as "driver *", leaving their order open. The macro is
    // joined to the text around it by the preprocessor's literal concatenation, so the build has
    // to define it as a quoted string.
    EXPECT_TRUE(hasLinesInOrder(
        result.out, {"pv0  driver PVTest", "sim0  driver Simulator", "2 devices", "driver *", "driver *",
                     "binding memory (this console)  " CONTROL_SYSTEMS_DIR "/libMemoryOrvControlSystem.so",
                     "2 drivers, 1 binding", "usage: destroy DEVICE", "Withdraws the device's PVs and commands*",
                     "devices                              list the devices with their driver",
                     "help [COMMAND]                       list the commands, or explain one"}));
    // The names the ordered check left open: each driver must be listed, in whatever order. For
    // the Simulator the file it was loaded from is checked as well.
    EXPECT_THAT(result.out, ::testing::HasSubstr("driver PVTest  "));
    EXPECT_THAT(result.out, ::testing::HasSubstr("driver Simulator  " ORV_DEVICES_DIR "/libSimulatorOrvDevice.so\n"));
}

// The simulated hardware refuses through its write delegates what it could
// not take; the readback keeps the previous setting.
struct HardwareRefusal {
    const char* name;
    // The PV's name without the device, which the test puts in front. The matching readback is
    // found by adding _RBV, so a row can only name a setting that has one.
    const char* setting;
    const char* value;
    const char* error;
    // The value from before the refused write, which here is the simulator's starting value, with
    // its label if the PV has labels.
    const char* readback;
};

class SimulatorRefuses : public ::testing::TestWithParam<HardwareRefusal> {};

// Reads the readback and not the setting: the readback tells what the hardware holds, which must
// be unchanged after the refusal.
TEST_P(SimulatorRefuses, WhatItsHardwareCannotTake) {
    const std::string setting = std::string("sim0-") + GetParam().setting;
    orvtest::ProcessResult result = runSession("create Simulator sim0 channels=1\n"
                                               "write " + setting + " " + GetParam().value + "\n"
                                               "read " + setting + "_RBV\n");
    EXPECT_TRUE(hasLinesInOrder(result.out, {std::string("error: ") + GetParam().error,
                                             setting + "_RBV = " + GetParam().readback + " at *"}));
}

// nan and inf are valid input for the console's number parser, so these writes get as far as the
// driver and the driver's message is the answer. The rows for Coupling and Ground are stopped
// earlier, by the labels.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatorRefuses,
    ::testing::Values(
        HardwareRefusal{"NaNGain", "Channels-CH0-Gain", "nan", "The simulated hardware cannot take the Gain nan", "1"},
        HardwareRefusal{"InfiniteOffset", "Channels-CH0-Offset", "inf",
                        "The simulated hardware cannot take the Offset inf", "0"},
        HardwareRefusal{"NegativeSamplingRate", "Channels-CH0-SamplingRate", "-1",
                        "The simulated hardware cannot take the SamplingRate -1", "1000"},
        // The console itself refuses a number without a label.
        HardwareRefusal{"UnknownCoupling", "Channels-CH0-Coupling", "2",
                        "the PV 'sim0-Channels-CH0-Coupling' takes one of the labels AC, DC or their numbers 0 to 1, "
                        "not '2'",
                        "1 (DC)"},
        HardwareRefusal{"UnknownGround", "Channels-Monitor-Ground", "-1",
                        "the PV 'sim0-Channels-Monitor-Ground' takes one of the labels On, Off or their numbers 0 to "
                        "1, not '-1'",
                        "1 (Off)"},
        HardwareRefusal{"NaNFrontendGain", "Frontend-Gain", "nan", "The simulated hardware cannot take the Gain nan",
                        "1"}),
    [](const ::testing::TestParamInfo<HardwareRefusal>& info) { return std::string(info.param.name); });

struct AcquisitionCase {
    const char* name;
    const char* channel;
    // Written to DecimationType as a number: 0 in the row whose pushes are thinned out, 1 in the
    // row where each push is published.
    int decimationType;
    // One push in this many reaches the control system.
    double published;
    // The last published value in full, which also fixes its shape: a block of eight for CH0 and a
    // single number for Monitor.
    const char* latest;
};

class SimulatorAcquisition : public ::testing::TestWithParam<AcquisitionCase> {};

// A channel configured through the console acquires on its own thread from
// start to stop; its settings act on the waveform (gain 0 leaves the offset)
// and "Decimation" applies to block-type decimation only.
TEST_P(SimulatorAcquisition, PublishesTheWaveformWithTheDecimationOfItsType) {
    // The factor 4 is written for both rows; only the type differs. So the second row shows that
    // the factor is ignored there, not merely that it was never set.
    const std::string channel = std::string("sim0-Channels-") + GetParam().channel;
    orvtest::ProcessResult result = runSession(
        "create Simulator sim0 channels=1\n"
        "write " + channel + "-Gain 0\n"
        "write " + channel + "-Offset 5000\n"
        "read " + channel + "-Gain_RBV\n"
        "read " + channel + "-Offset_RBV\n"
        "write " + channel + "-Decimation 4\n"
        "write " + channel + "-DecimationType " + std::to_string(GetParam().decimationType) + "\n"
        "run " + channel + " switchOn\n"
        "run " + channel + " start\n"
        "read " + channel + "-StateMachine-getState\n"
        "pushed " + channel + "-Data 5\n"
        "run " + channel + " stop\n"
        "read " + channel + "-StateMachine-getState\n"
        "pushed " + channel + "-Data\n"
        "read " + channel + "-NumberOfPushedDataBlocks\n");
    // The first "-Data: *" answers the wait for five values while the channel runs, the second is
    // asked after the stop. Both totals used below are therefore final and can be compared.
    EXPECT_TRUE(hasLinesInOrder(
        result.out, {channel + "-Gain_RBV = 0 at *", channel + "-Offset_RBV = 5000 at *",
                     channel + "-StateMachine-getState = 7 (RUNNING) at *", channel + "-Data: *",
                     channel + "-StateMachine-getState = 4 (ON) at *", channel + "-Data: *"}));
    // Gain 0 removes the waveform and leaves the offset, so every sample is 5000 no matter when
    // the channel is stopped. That makes an exact text possible for data from a running thread.
    EXPECT_THAT(result.out, ::testing::HasSubstr(" values pushed, latest " + std::string(GetParam().latest) + " at "));

    // Takes the last matching line, which is the count after the stop. A missing line gives NaN,
    // and the comparisons below fail on it.
    const double published = lastNumberAfter(result.out, channel + "-Data: ");
    const double pushed = lastNumberAfter(result.out, channel + "-NumberOfPushedDataBlocks = ");
    // Exact up to where the countdown stood when the channel stopped.
    EXPECT_GE(published, 5);
    // With a factor of 4 and 22 pushes, 22 / 4 is 5.5, so 5 or 6 published values pass and 7 does
    // not. With a factor of 1 both numbers are whole, and a difference below 1 means they are
    // equal.
    EXPECT_LT(std::fabs(pushed / GetParam().published - published), 1.0) << pushed << " pushed";
}

// CH0 publishes one push in four; Monitor has the same factor set but the other type and publishes
// each one. A row's fourth value has to fit both the factor written in the test and the type in
// the row.
INSTANTIATE_TEST_SUITE_P(
    Channels, SimulatorAcquisition,
    ::testing::Values(AcquisitionCase{"BlockDecimation", "CH0", 0, 4, "[5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000]"},
                      AcquisitionCase{"SampleDecimationLeavesEveryPush", "Monitor", 1, 1, "5000"}),
    [](const ::testing::TestParamInfo<AcquisitionCase>& info) { return std::string(info.param.name); });

struct HostError {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
};

class HostRefuses : public ::testing::TestWithParam<HostError> {};

// The message is looked for among the lines of standard error instead of being compared with all
// of it, because the host may add its usage or the places it searched after it.
TEST_P(HostRefuses, WithAClearMessageAndExitCodeOne) {
    orvtest::ProcessResult result = runHost(GetParam().arguments, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(hasLinesInOrder(result.err, {"orv-host: " + GetParam().message}));
}

// The rows cover options, device arguments and errors that come from the library or a driver.
// Control characters are shown escaped in all of them, whichever part wrote the message. "\x1b"
// "0" is split so that the 0 is not read as part of the hex escape. The device name rules are
// those the console applies to "create", with the same wording.
INSTANTIATE_TEST_SUITE_P(
    Errors, HostRefuses,
    ::testing::Values(
        HostError{"UnknownControlSystem", {"--control-system", "nope"}, "The control system nope cannot be located."},
        HostError{"DeviceWithoutDriver", {"sim0"}, "'sim0' is not DRIVER:DEVICE[:KEY=VALUE,...]"},
        HostError{"EmptyDeviceName", {"Simulator:"}, "'Simulator:' names no driver or no device"},
        HostError{"BadParameter", {"Simulator:sim0:channels"}, "the device parameter 'channels' is not KEY=VALUE"},
        HostError{"DeviceTwice",
                  {"Simulator:sim0", "Simulator:sim0"},
                  "A device with named sim0 for the control system memory has already been created"},
        HostError{"UnknownDriver", {"Nope:sim0"}, "The driver Nope has not been registered"},
        HostError{"MissingRules",
                  {"--naming-rules", "/no/such/rules.ini"},
                  "cannot open the naming rules /no/such/rules.ini"},
        HostError{"OptionWithoutValue", {"--control-system"}, "--control-system needs a value"},
        HostError{"UnknownOption", {"--colour"}, "unknown option --colour"},
        HostError{"UnknownShortOption", {"-x"}, "unknown option -x"},
        HostError{"ParameterTwice",
                  {"Simulator:sim0:channels=1,channels=2"},
                  "the device parameter 'channels' is given twice"},
        // Device names the console could neither type nor show are refused
        // by its rules, and what the host shows of any argument is escaped.
        HostError{"DeviceNameWithABlank",
                  {"Simulator:sim 0"},
                  "the device name 'sim 0' holds a blank, a quote, a control character or a byte that is not UTF-8"},
        HostError{"DeviceNameWithAnEscape",
                  {"Simulator:sim\x1b" "0"},
                  "the device name 'sim\\x1b0' holds a blank, a quote, a control character or a byte that is not "
                  "UTF-8"},
        HostError{"DeviceNameNotUTF8",
                  {"Simulator:sim\xff"},
                  "the device name 'sim\\xff' holds a blank, a quote, a control character or a byte that is not "
                  "UTF-8"},
        HostError{"OptionWithAControlSequence", {"--bo\x1b[31mgus"}, "unknown option --bo\\x1b[31mgus"},
        HostError{"DriverWithAControlSequence",
                  {"No\x1b[31mpe:sim0"},
                  "The driver No\\x1b[31mpe has not been registered"},
        HostError{"ParameterValueWithAnEscape",
                  {"Simulator:sim0:channels=\x1b"},
                  "The simulator parameter channels must be a number from 1 to 64, not '\\x1b'"},
        HostError{"EmptyNamingRules", {"--naming-rules", ""}, "cannot open the naming rules '': no file is named"},
        HostError{"UnknownLogLevel",
                  {"--log-level", "loud"},
                  "--log-level takes debug, info, warning, error or none, not 'loud'"}),
    [](const ::testing::TestParamInfo<HostError>& info) { return std::string(info.param.name); });

// When the binding or the driver is not found, the host shows where the
// library looked, with the variables' values, and what it found there.
TEST(Host, TellsWhereItSearchedWhenNothingIsFound) {
    // Asks for a binding that does not exist, so the host fails before it deals with any device.
    orvtest::ProcessResult binding = runHost({"--control-system", "nope"}, "");
    EXPECT_EQ(binding.exitCode, 1);
    // LD_LIBRARY_PATH is matched by prefix because the test does not set it and its value depends
    // on the machine. ORV_CONTROL_SYSTEMS is set by runHost and is expected with its exact value.
    // The plug-in that was found is listed too, so the user can tell a wrong name from a wrong
    // folder.
    EXPECT_TRUE(hasLinesInOrder(
        binding.err, {"orv-host: The control system nope cannot be located.", "orv-host: bindings found: memory",
                      "orv-host: control-system plug-ins (lib*OrvControlSystem.so, lib*OrvControlSystem) were "
                      "searched in:",
                      "orv-host:   . (the working folder)", "orv-host:   LD_LIBRARY_PATH*",
                      "orv-host:   ORV_CONTROL_SYSTEMS=\"" CONTROL_SYSTEMS_DIR "\"", "orv-host: and found:",
                      "orv-host:   " CONTROL_SYSTEMS_DIR "/libMemoryOrvControlSystem.so (binding memory)"}));

    // Here the binding loads and only the driver is missing, so the report is about driver
    // plug-ins and their variables. ORV_PLUGIN_PATH is shown with an empty value, as runHost sets
    // it to an empty string.
    orvtest::ProcessResult driver = runHost({"Nope:dev"}, "");
    EXPECT_EQ(driver.exitCode, 1);
    EXPECT_TRUE(hasLinesInOrder(
        driver.err, {"orv-host: The driver Nope has not been registered",
                     "orv-host: driver plug-ins (lib*OrvDevice.so) were searched in:", "orv-host:   . (the working folder)",
                     "orv-host:   LD_LIBRARY_PATH*", "orv-host:   ORV_DEVICES=\"" DEVICES_DIRS "\"",
                     "orv-host:   ORV_PLUGIN_PATH=\"\"", "orv-host: and found:",
                     "orv-host:   " ORV_DEVICES_DIR "/libSimulatorOrvDevice.so (driver Simulator)"}));
}

// A command line the host cannot use is answered with the usage, and --help
// also names every environment variable the host reads.
TEST(Host, ShowsTheUsageForABadCommandLineAndTheEnvironmentInItsHelp) {
    // Ends in '*', so only the beginning of the usage line is fixed and an option added after
    // these does not break the test.
    const std::string usage = "usage: orv-host [--control-system NAME] [--naming-rules FILE*";
    // One of each kind: an unknown option, an option without its value, and a device argument that
    // names no driver.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--colour"}, {"--naming-rules"}, {"sim0"}}) {
        orvtest::ProcessResult result = runHost(arguments, "");
        EXPECT_EQ(result.exitCode, 1);
        // The specific message comes first, then the usage, then the pointer to --help, all on
        // standard error.
        EXPECT_TRUE(hasLinesInOrder(result.err, {"orv-host: *", usage, "(orv-host --help tells more)"}));
    }

    // Asking for help is not a mistake: the text goes to standard output and the exit code is 0,
    // unlike the same usage shown after an error.
    orvtest::ProcessResult help = runHost({"--help"}, "");
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(hasLinesInOrder(help.out, {usage, "options:*", "  --control-system NAME *", "environment*",
                                           "  LD_LIBRARY_PATH *", "  ORV_CONTROL_SYSTEMS *", "  ORV_DEVICES *",
                                           "  ORV_PLUGIN_PATH *", "  ORV_LOG_LEVEL *", "  ORV_HOST_STOP_FD *"}));
}

TEST(Host, LogLevelOptionSetsTheLevelOfEveryNewDeviceTree) {
    // One device is made from the command line and one by "create", since the level must apply to
    // both. Each is switched on once, which logs the same info line.
    orvtest::ProcessResult result = runHost({"--log-level", "debug", "Simulator:sim0:channels=1"},
                                            "create Simulator sim1 channels=1\n"
                                            "run sim0-Frontend switchOn\n"
                                            "run sim1-Frontend switchOn\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Info lines show below the default level of warning only.
    const std::string line = "info [orv-host] Switching state from OFF to ON\n";
    // The searched text starts after the time, which differs from line to line.
    const std::size_t first = result.err.find(line);
    // Has to be an ASSERT: npos + 1 wraps to 0, and the next search would then start from the
    // beginning of the text.
    ASSERT_NE(first, std::string::npos) << result.err;
    // A second occurrence after the first shows that both devices log at the chosen level, not
    // just one of them.
    EXPECT_NE(result.err.find(line, first + 1), std::string::npos) << result.err;

    // A start that is rolled back logs a warning and an error.
    orvtest::ProcessResult quiet =
        runHost({"--log-level", "error", "Simulator:sim0:channels=1"}, "run sim0-Frontend switchOn\nrun sim0-Frontend start\n");
    // Checked along with the missing warning: it proves that the rolled-back start did log
    // something, so the absence of a warning is due to the level and not to silence.
    EXPECT_THAT(quiet.err, ::testing::HasSubstr(" error [orv-host] "));
    EXPECT_THAT(quiet.err, ::testing::Not(::testing::HasSubstr(" warning [")));
}

// The variables runHost sets, for the tests that start a RunningProcess themselves. The two have
// to agree, or these tests would search for plug-ins elsewhere than the rest.
std::map<std::string, std::string> hostEnvironment() {
    return {{"ORV_CONTROL_SYSTEMS", CONTROL_SYSTEMS_DIR}, {"ORV_DEVICES", DEVICES_DIRS}, {"ORV_PLUGIN_PATH", ""}};
}

// SIGINT and SIGTERM end the console waiting for input and destroy every
// device through the registry before the host exits with 128 + the signal.
class HostSignal : public ::testing::TestWithParam<int> {};

TEST_P(HostSignal, EndsTheConsoleAndReleasesEveryDevice) {
    // The input stays open after the lines written below, so the console is left waiting for more
    // and only the signal can end it.
    orvtest::RunningProcess host(ORV_HOST, {"PVTest:pv0", "PVTest:pv1"}, hostEnvironment());
    // Leaves a channel acquiring on its own thread, so the signal also has to stop a running
    // device and not only idle ones.
    host.write("create Simulator sim0 channels=1\nrun sim0-Channels-CH0 switchOn\nrun sim0-Channels-CH0 start\n"
               "devices\n");
    // "devices" is the last line sent. Its answer shows that all the lines before it are done and
    // that both devices from the command line and sim0 exist when the signal is sent.
    ASSERT_TRUE(host.waitForOutput("3 devices", 10000));
    host.signal(GetParam());
    orvtest::ProcessResult result;
    ASSERT_TRUE(host.waitForEnd(10000, &result));
    // 0 means the host was not killed but exited by itself. The code that follows is then 130 for
    // SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 128 + GetParam()) << result.err;
    // The driver writes this line when its device is released, so its presence shows that the
    // devices were destroyed in order and not dropped with the process.
    EXPECT_THAT(result.out, ::testing::HasSubstr("PV device pv0 released\n"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("PV device pv1 released\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The parameter is a plain number, and without a name function the
                             // tests would be called 0 and 1.
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// The first signal ends the host through the orderly path whatever the
// console is doing: a command already running finishes, no further line is
// taken (however much input waits in the pipe or the file), a "pushed" wait
// is cut short, every device is released and the exit is a normal one.
struct BusyConsole {
    const char* name;
    // True gives the host its whole input at the start, false writes it to the running process.
    // The two are tried because input that is waiting can reach the console differently in each
    // case.
    bool fileInput;
    // The line the console is busy with when the signal comes; the lines of
    // `unread` follow it.
    std::string busyLine;
    // Lines that show how the busy command ended: finished in the case of a create, cut short in
    // the case of a wait.
    std::vector<std::string> expected;
};

// The first half of a combined parameter; GoogleTest prints the tuple element by element and uses
// this for the struct.
void PrintTo(const BusyConsole& busy, std::ostream* out) {
    *out << busy.name;
}

// Harmless if none is taken and easy to spot if one is: each line that got through would echo
// itself and create a device named q and its number.
std::string unreadLines() {
    std::string lines;
    for (int index = 0; index < 300; ++index) lines += "create PVTest q" + std::to_string(index) + "\n";
    return lines;
}

class HostBusyWhenSignalled : public ::testing::TestWithParam<std::tuple<BusyConsole, int>> {};

// Sends the busy line and the unread ones together, so that further input is already waiting when
// the signal comes. The host has to leave it alone, not merely find none.
TEST_P(HostBusyWhenSignalled, TakesNoFurtherLineAndEndsInOrder) {
    const BusyConsole& busy = std::get<0>(GetParam());
    const int signalNumber = std::get<1>(GetParam());
    const std::string input = busy.busyLine + "\n" + unreadLines();
    // A pointer because the two ways of giving input use different constructors, and the choice is
    // made at run time.
    std::unique_ptr<orvtest::RunningProcess> host;
    if (busy.fileInput) {
        host.reset(new orvtest::RunningProcess(ORV_HOST, {"PVTest:pv0"}, hostEnvironment(), input));
    } else {
        host.reset(new orvtest::RunningProcess(ORV_HOST, {"PVTest:pv0"}, hostEnvironment()));
        host->write(input);
    }
    // The console echoes a line before running it. Waiting for the echo means that the signal
    // arrives once the busy line has been taken and not while the host is still starting.
    ASSERT_TRUE(host->waitForOutput("orv> " + busy.busyLine + "\n", 10000));
    host->signal(signalNumber);
    // Taken right after the signal, so the limit below measures the host's reaction and not its
    // start.
    const auto signalled = std::chrono::steady_clock::now();
    orvtest::ProcessResult result;
    ASSERT_TRUE(host->waitForEnd(5000, &result)) << "still running 5 s after the signal";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    EXPECT_EQ(result.signal, 0) << "ended by a signal";
    EXPECT_EQ(result.exitCode, 128 + signalNumber) << result.err;
    // The signal does not suppress answers: what the busy command has to say must still reach the
    // output in full.
    EXPECT_TRUE(hasLinesInOrder(result.out, busy.expected));
    EXPECT_THAT(result.out, ::testing::HasSubstr("PV device pv0 released\n"));
    // q0 is the first unread line, so if it was neither echoed nor run, none of the lines after it
    // was taken either.
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("orv> create PVTest q0")));
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("created q0")));
}

// 1500 ms is long enough for the signal to arrive while the device is being created, and well
// within the 5 s the host has to end. Expecting "created slow" before its release shows that the
// command was allowed to finish.
const BusyConsole slowCreate{"RunningCreate", false, "create PVTest slow allocateMilliseconds=1500",
                             {"created slow", "PV device slow released"}};
// The counter has one pushed value and the wait asks for a million, so it would not end on its own
// within the test. The message therefore proves that the signal ended it, and reports the one
// value seen.
const BusyConsole pushedWait{"PushedWait", false, "pushed pv0-Counter 1000000",
                             {"error: the wait for the PV 'pv0-Counter' was cut short by a stop after 1 value"}};

// Four situations with two signals each make eight tests. The file rows reuse the line and the
// answers of the pipe rows, so both kinds of input are held to the same outcome.
INSTANTIATE_TEST_SUITE_P(
    Signals, HostBusyWhenSignalled,
    ::testing::Combine(::testing::Values(slowCreate, pushedWait,
                                         BusyConsole{"RunningCreateFromAFile", true, slowCreate.busyLine,
                                                     slowCreate.expected},
                                         BusyConsole{"PushedWaitFromAFile", true, pushedWait.busyLine,
                                                     pushedWait.expected}),
                       ::testing::Values(SIGINT, SIGTERM)),
    [](const ::testing::TestParamInfo<std::tuple<BusyConsole, int>>& info) {
        // Appending the signal is necessary for unique names, since each situation runs twice:
        // RunningCreateInterrupt and RunningCreateTerminate, for example.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == SIGINT ? "Interrupt" : "Terminate");
    });

// Started with standard input closed, the host must not take its own stop
// pipe for the console's input: the console sees the end at once.
TEST(Host, WithStandardInputClosedEndsAtOnce) {
    // The shell closes descriptor 0 with <&- and then replaces itself with the host, so the
    // process watched here is the host. A new descriptor gets the lowest free number, so a pipe
    // the host opens for itself could become descriptor 0 and be read as its input; it would then
    // wait there for ever.
    orvtest::RunningProcess host("/bin/sh", {"-c", "exec \"$0\" PVTest:pv0 <&-", ORV_HOST}, hostEnvironment());
    orvtest::ProcessResult result;
    ASSERT_TRUE(host.waitForEnd(5000, &result)) << "still waiting for input";
    // 0 and not 128 plus a signal: closed input counts as an ordinary end of input, and the device
    // is released as usual.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::HasSubstr("PV device pv0 released\n"));
}

// A second signal while the devices are being destroyed ends the host at once.
TEST(Host, SecondSignalEndsItAtOnce) {
    // The release is made to last far longer than either wait below, so the host cannot finish it
    // on its own during the test.
    orvtest::RunningProcess host(ORV_HOST, {"PVTest:slow:releaseSeconds=30"}, hostEnvironment());
    host.write("devices\n");
    // Makes sure the device exists before the first signal; otherwise there would be no slow
    // release for the second one to interrupt.
    ASSERT_TRUE(host.waitForOutput("1 device", 10000));
    host.signal(SIGINT);
    orvtest::ProcessResult result;
    // Still running after 300 ms means the first signal led to the orderly path, which is now held
    // up by the release. If the host had already ended, the second signal would test nothing.
    ASSERT_FALSE(host.waitForEnd(300, &result)) << "the host ended on the first signal";
    host.signal(SIGINT);
    ASSERT_TRUE(host.waitForEnd(5000, &result));
    // Here the process is ended by the signal itself, not by an exit with 130. That is how a
    // caller can tell the forced end from the orderly one.
    EXPECT_EQ(result.signal, SIGINT);
    // The driver's closing message is missing because the release was broken off, which confirms
    // that the host did not wait for it.
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("released")));
}

}  // namespace
