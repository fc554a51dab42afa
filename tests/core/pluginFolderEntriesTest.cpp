// Entries of a plug-in folder that are not regular files (a FIFO, a folder)
// but are named like plug-ins are reported and skipped instead of being handed
// to the loader, which would block on a FIFO forever. Every test runs under an
// alarm, so a regression fails instead of hanging.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dynamicModule.h"
#include "core/orvFactoryImpl.h"
#include "orv/exceptions.h"
#include "orv/factoryBaseImpl.h"

namespace {

// A scratch folder holding a FIFO, a folder and a link to the FIFO, all named
// like driver and control-system plug-ins, plus a link to a real library.
class OddEntries {
public:
    OddEntries() {
        char pattern[] = "/tmp/orvOddEntriesXXXXXX";
        m_path = mkdtemp(pattern);
        mkfifo(at("libFifoOrvDevice.so").c_str(), 0600);
        mkfifo(at("libFifoOrvControlSystem.so").c_str(), 0600);
        mkdir(at("libFolderOrvDevice.so").c_str(), 0700);
        if (symlink(at("libFifoOrvDevice.so").c_str(), at("libLinkToFifoOrvDevice.so").c_str()) != 0) std::abort();
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&strlen), &info) == 0) std::abort();
        if (symlink(info.dli_fname, at("libc-link.so").c_str()) != 0) std::abort();
    }
    ~OddEntries() {
        for (const char* name : {"libFifoOrvDevice.so", "libFifoOrvControlSystem.so", "libLinkToFifoOrvDevice.so",
                                 "libc-link.so"})
            unlink(at(name).c_str());
        rmdir(at("libFolderOrvDevice.so").c_str());
        rmdir(m_path.c_str());
    }
    std::string at(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class PluginFolderEntries : public ::testing::Test {
protected:
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }
};

// The first use of the registry searches "." and the folders of the
// environment; the odd entries lie in both.
TEST_F(PluginFolderEntries, StartUpSkipsWhatIsNoRegularFileInEverySearchedFolder) {
    OddEntries folder;
    ASSERT_EQ(setenv("ORV_DEVICES", folder.path().c_str(), 1), 0);
    ASSERT_EQ(setenv("ORV_CONTROL_SYSTEMS", folder.path().c_str(), 1), 0);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    orv::OrvFactoryImpl::getInstance();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(previous), 0);

    for (const char* name : {"libFifoOrvDevice.so", "libFolderOrvDevice.so", "libLinkToFifoOrvDevice.so"}) {
        for (const std::string& path : {"./" + std::string(name), folder.at(name)}) {
            EXPECT_NE(err.find(path + ": not a regular file\n"), std::string::npos) << err;
            EXPECT_NE(out.find("Skipped library " + path + " because it does not export the registration functions"),
                      std::string::npos)
                << out;
        }
    }
    EXPECT_NE(err.find(folder.at("libFifoOrvControlSystem.so") + ": not a regular file\n"), std::string::npos);
    EXPECT_THROW(orv::OrvFactoryImpl::getInstance().getControlSystem(""), orv::ControlSystemNotFound);
}

TEST_F(PluginFolderEntries, ModulesOpenRegularFilesThroughLinksOnly) {
    OddEntries folder;
    ::testing::internal::CaptureStderr();
    orv::DynamicModule fifo(folder.at("libFifoOrvDevice.so"));
    orv::DynamicModule library(folder.at("libc-link.so"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fifo.getAddress("getDeviceName"), nullptr);
    EXPECT_NE(library.getAddress("strlen"), nullptr);
    EXPECT_EQ(err, folder.at("libFifoOrvDevice.so") + ": not a regular file\n");

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(orv::FactoryBaseImpl::loadDriver(folder.at("libLinkToFifoOrvDevice.so")),
                 orv::DriverDoesNotExportRegistrationFunctions);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
