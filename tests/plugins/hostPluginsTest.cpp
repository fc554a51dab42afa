// The real host with plug-ins a driver author might write (see the fixtures in
// CMakeLists.txt): FIFOs named like plug-ins, two drivers with one C++ name,
// entries that throw, two plug-ins of one name, a driver that changes the
// working folder, folders that cannot be opened, and an output nobody reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "consoleSession.h"
#include "processRunner.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string shippedBinding = CONTROL_SYSTEMS_DIR "/libMemoryOrvControlSystem.so";

// The folders the host searches: the shipped binding and simulator first,
// then the test's own (relative to the working folder, the fixtures' root).
std::map<std::string, std::string> searchIn(const std::string& drivers, const std::string& bindings = "",
                                            const std::string& libraryPath = "") {
    return {{"ORV_CONTROL_SYSTEMS", std::string(CONTROL_SYSTEMS_DIR) + " " + bindings},
            {"ORV_DEVICES", std::string(ORV_DEVICES_DIR) + " " + drivers},
            {"ORV_PLUGIN_PATH", ""},
            {"LD_LIBRARY_PATH", libraryPath}};
}

orvtest::ProcessResult host(const std::vector<std::string>& arguments, const std::string& input,
                            const std::map<std::string, std::string>& environment) {
    return orvtest::runProcess(ORV_HOST, arguments, input, environment);
}

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/orvHostPluginsXXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~ScratchFolder() {
        chmod(m_path.c_str(), 0700);
        for (const std::string& name : m_made) unlink(at(name).c_str());
        rmdir(m_path.c_str());
    }
    void makeFifo(const std::string& name) {
        ASSERT_EQ(mkfifo(at(name).c_str(), 0600), 0);
        m_made.push_back(name);
    }
    std::string at(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::vector<std::string> m_made;
};

// Opening a FIFO blocks until a writer comes: the host's report of what it
// searched must look at the file first, as the loader does.
TEST(HostPlugins, AFifoNamedLikeAPluginNeverBlocksTheSearchReport) {
    ScratchFolder fifos;
    fifos.makeFifo("libFifoOrvDevice.so");
    fifos.makeFifo("libFifoOrvControlSystem.so");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"Nope:x0"}, std::vector<std::string>{"--control-system", "nope"}}) {
        orvtest::RunningProcess running(ORV_HOST, arguments, searchIn(fifos.path(), fifos.path()), "");
        orvtest::ProcessResult result;
        ASSERT_TRUE(running.waitForEnd(30000, &result)) << "the host hangs with " << arguments[0];
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr(fifos.at("libFifoOrvDevice.so") + ": not a regular file\n"));
        EXPECT_THAT(result.err, HasSubstr(arguments[0] == "Nope:x0" ? "The driver Nope has not been registered"
                                                                    : "The control system nope cannot be located."));
    }
}

// Both drivers define struct MyDevice and a "who" command with every symbol
// exported: each must still answer with its own code.
TEST(HostPlugins, TwoDriversWithOneCxxNameEachRunTheirOwnCode) {
    orvtest::ProcessResult result =
        host({"One:d1", "Two:d2"}, "run d1 who\nrun d2 who\nrun d1 who\n", searchIn("one two"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLinesInOrder(result.out, {"orv> run d1 who", "I am One", "orv> run d2 who", "I am Two",
                                             "orv> run d1 who", "I am One"}));
}

// An entry that throws during the plug-in search, whatever it throws, leaves
// the search: the host ends with the message and exit status 1.
TEST(HostPlugins, AnEntryThatThrowsDuringTheSearchEndsTheHost) {
    const struct {
        const char* drivers;
        const char* bindings;
        const char* message;
    } cases[] = {
        {"throwingName", "", "orv-host: name failure\n"},
        {"throwingNameInt", "", "orv-host: the plug-in search failed with an exception that is no std::exception\n"},
        {"", "throwingBinding",
         "orv-host: the plug-in search failed with an exception that is no std::exception\n"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.drivers) + entry.bindings);
        orvtest::ProcessResult result = host({"Simulator:s0"}, "devices\n", searchIn(entry.drivers, entry.bindings));
        EXPECT_EQ(result.signal, 0) << result.err;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr(entry.message));
        EXPECT_THAT(result.out, Not(HasSubstr("1 device")));
    }
}

struct ThrowingCall {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
};

class HostEndsCleanly : public ::testing::TestWithParam<ThrowingCall> {};

// An exception of any type from a driver or a binding ends in a message and
// exit status 1, never in an abort.
TEST_P(HostEndsCleanly, WhenADriverOrBindingThrowsAnything) {
    orvtest::ProcessResult result = host(GetParam().arguments, "", searchIn("allocating", "bindings"));
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("orv-host: " + GetParam().message + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostEndsCleanly,
    ::testing::Values(
        ThrowingCall{"AllocateThrowsAnInt",
                     {"AllocInt:a0"},
                     "the driver AllocInt failed to create a0 with an exception that is no std::exception"},
        ThrowingCall{"AllocateThrowsAText",
                     {"AllocText:a0"},
                     "the driver AllocText failed to create a0 with an exception that is no std::exception"},
        ThrowingCall{"MainLoopThrowsAnInt",
                     {"--control-system", "runint"},
                     "the binding's main loop failed with an exception that is no std::exception"}),
    [](const ::testing::TestParamInfo<ThrowingCall>& info) { return info.param.name; });

// A later plug-in found under a name, in the documented search order,
// replaces the earlier one without a message; the listing names the file that
// serves each name.
TEST(HostPlugins, ALaterPluginOfANameReplacesTheEarlierOne) {
    orvtest::ProcessResult result = host({"Dup:d"}, "run d who\ndrivers\n", searchIn("dupA dupB"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLinesInOrder(result.out, {"I am B", "driver Dup  dupB/libDupOrvDevice.so"}));
    EXPECT_THAT(result.out, Not(HasSubstr("dupA/")));
    EXPECT_THAT(result.err, Not(HasSubstr("Skipped library")));

    // LD_LIBRARY_PATH comes before ORV_DEVICES.
    result = host({"Dup:d"}, "run d who\n", searchIn("dupA", "", "dupB"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLinesInOrder(result.out, {"I am A"}));
    EXPECT_THAT(result.err, Not(HasSubstr("Skipped library")));

    // A binding of the shipped binding's name found later serves the name:
    // a .so file of a later folder, or a file without the extension in a
    // folder searched before the shipped one.
    result = host({}, "", searchIn("", "secondMemory"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "second memory #1 runs with 1 arguments\n");
    result = host({}, "", searchIn("", "", "plainMemory"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "plain memory #1 runs with 1 arguments\n");
    EXPECT_THAT(result.err, Not(HasSubstr("Skipped library")));

    // The host's report names the binding of each name once, by its file.
    result = host({"--control-system", "nope"}, "", searchIn("", "secondMemory"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("orv-host: bindings found: memory\n"));
    EXPECT_THAT(result.err, HasSubstr("orv-host:   secondMemory/libSecondMemoryOrvControlSystem.so (binding memory)\n"));
    EXPECT_THAT(result.err, HasSubstr("orv-host:   " + shippedBinding + "\n"));
    EXPECT_THAT(result.err, Not(HasSubstr(shippedBinding + " (binding")));
}

// The listing shows what the search found, from the working folder of the
// search, whatever a driver did to the working folder since.
TEST(HostPlugins, TheDriverListingShowsWhatTheSearchFound) {
    orvtest::ProcessResult result = host({}, "create Chdir c0\ndrivers\n", searchIn("chdir"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLinesInOrder(result.out, {"created c0", "driver Chdir  chdir/libChdirOrvDevice.so"}));
    EXPECT_THAT(result.out, HasSubstr("driver Simulator  " ORV_DEVICES_DIR "/libSimulatorOrvDevice.so\n"));
    EXPECT_THAT(result.out, HasSubstr("2 drivers, 1 binding\n"));
}

// A library the loader skipped (here: no deallocateDevice) registered no
// driver: neither the console nor the host's report lists it as one.
TEST(HostPlugins, ASkippedDriverLibraryIsNotListedAsADriver) {
    orvtest::ProcessResult result = host({}, "drivers\ncreate Bad x\n", searchIn("incomplete"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Skipped library incomplete/libBadOrvDevice.so because it does not export the "
                                      "registration functions\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("\ndriver Bad")));
    EXPECT_THAT(result.out, HasSubstr("1 driver, 1 binding\n"));
    EXPECT_THAT(result.out, HasSubstr("error: The driver Bad has not been registered\n"));

    result = host({"Bad:x"}, "", searchIn("incomplete"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("orv-host:   incomplete/libBadOrvDevice.so\n"));
    EXPECT_THAT(result.err, Not(HasSubstr("(driver Bad)")));
}

// A folder that cannot be opened, for whatever reason, is passed over
// without a message: a search path names folders that need not be there.
TEST(HostPlugins, AFolderThatCannotBeOpenedIsSkippedSilently) {
    ScratchFolder closed;
    ASSERT_EQ(chmod(closed.path().c_str(), 0), 0);
    for (const std::string& folder : {closed.path(), closed.path() + "/missing", std::string(ORV_HOST)}) {
        orvtest::ProcessResult result = host({}, "", searchIn(folder));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.err, Not(HasSubstr(folder))) << result.err;
    }
}

// A console whose answers cannot be written ends as at the end of its input:
// every device is deallocated, the host says why and exits with 1.
TEST(HostPlugins, AnOutputThatCannotBeWrittenEndsTheSessionAndReleasesTheDevices) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);  // the reader has left
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (int output : {pipeEnds[1], full}) {
        orvtest::ProcessResult result = orvtest::runProcessWithOutput(
            ORV_HOST, {"One:d1"}, "run d1 who\nrun d1 who\n", searchIn("one"), output);
        EXPECT_EQ(result.signal, 0) << result.err;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr("orv-host: the console's output cannot be written: the session ends\n"));
        EXPECT_THAT(result.err, HasSubstr("deallocated d1\n"));
    }
    close(pipeEnds[1]);
    close(full);
}

}  // namespace
