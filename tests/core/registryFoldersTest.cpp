// The loader's building blocks: environment folder lists, file search by
// name pattern, directory listings and plug-in modules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "core/directory.h"
#include "core/dynamicModule.h"
#include "core/orvFactoryImpl.h"
#include "orv/exceptions.h"
#include "support/recordingBinding.h"

namespace {

// Copies the list into a vector so that it can be compared with the expected value of a case.
std::vector<std::string> folders(const char* value) {
    std::list<std::string> list = orv::OrvFactoryImpl::separateFoldersList(value);
    return std::vector<std::string>(list.begin(), list.end());
}

struct FoldersCase {
    const char* value;
    std::vector<std::string> expected;
};

class SeparateFoldersList : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(SeparateFoldersList, SplitsAsTheEnvironmentSyntaxSays) {
    EXPECT_EQ(folders(GetParam().value), GetParam().expected);
}

// Colon, semicolon and space separate, and empty pieces are dropped: "/a:/b;;/c d" gives four
// folders and ":;  ::" none. A tab does not separate. Inside quotes the separators lose their
// meaning, the quotes stay in the result, and a quote of the other kind is an ordinary character.
// An unclosed quote reaches to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeparateFoldersList,
    ::testing::Values(
        FoldersCase{nullptr, {}},
        FoldersCase{"", {}},
        FoldersCase{"/a:/b;;/c d", {"/a", "/b", "/c", "d"}},
        FoldersCase{":;  ::", {}},
        FoldersCase{"'/my plugins':/x", {"'/my plugins'", "/x"}},
        FoldersCase{"\"/a:b;c\" /d", {"\"/a:b;c\"", "/d"}},
        FoldersCase{"'/it\"s':/e", {"'/it\"s'", "/e"}},
        FoldersCase{"/f:'/unclosed: still;one", {"/f", "'/unclosed: still;one"}},
        FoldersCase{"/tab\tstays:/g", {"/tab\tstays", "/g"}},
        FoldersCase{"pre'quoted part'post:/h", {"pre'quoted part'post", "/h"}}));

// A scratch folder with empty files of the given names.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::vector<std::string>& files) {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/orvFoldersTest.XXXXXX";
        m_path = mkdtemp(pattern);
        // The files hold plain text, so the tests can match them by name but the dynamic loader
        // cannot load them.
        for (const std::string& file : files) std::ofstream(m_path + "/" + file) << "not a library\n";
    }
    // rmdir removes only an empty folder, so the files go first. The listing also yields "." and
    // "..", which are skipped, and an empty name marks its end.
    ~ScratchFolder() {
        Directory listing(m_path);
        for (std::string name = listing.getNextFileName(); !name.empty(); name = listing.getNextFileName()) {
            if (name != "." && name != "..") unlink((m_path + "/" + name).c_str());
        }
        rmdir(m_path.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    using Directory = orv::Directory;
    std::string m_path;
};

// The order in which a folder lists its entries is not fixed, so results are sorted before they
// are compared.
std::vector<std::string> sorted(const std::list<std::string>& list) {
    std::vector<std::string> items(list.begin(), list.end());
    std::sort(items.begin(), items.end());
    return items;
}

TEST(ListFiles, TakesNamesWithThePrefixAndSuffixFolderByFolder) {
    // Two names match. "libOrvDevice.so" shows that nothing needs to stand between prefix and
    // suffix. The others fail on one end: "libSimOrvDevice.so.1" goes on after the suffix,
    // "SimlibOrvDevice.so" has the prefix in the middle, and "OrvDevice.so" has none.
    ScratchFolder first({"libOrvDevice.so", "libSimOrvDevice.so", "libSimOrvDevice.so.1", "SimlibOrvDevice.so",
                         "libSimOrvDevice", "lib", "OrvDevice.so", "libOrvDevic.so"});
    ScratchFolder second({"libOtherOrvDevice.so"});

    // The missing folder in the middle adds nothing and does not stop the search, so the files of
    // the last folder still arrive.
    std::list<std::string> files =
        orv::OrvFactoryImpl::listFiles({second.path(), "/no/such/folder", first.path()}, "lib", "OrvDevice.so");
    ASSERT_EQ(files.size(), 3u);
    // Results follow the order of the folders passed in, so the single file of `second` leads.
    // Only the rest, from one folder, needs sorting.
    EXPECT_EQ(files.front(), second.path() + "/libOtherOrvDevice.so");
    files.pop_front();
    EXPECT_EQ(sorted(files),
              (std::vector<std::string>{first.path() + "/libOrvDevice.so", first.path() + "/libSimOrvDevice.so"}));
}

TEST(ListFiles, ListsAFolderNamedTwiceTwice) {
    ScratchFolder folder({"libAOrvControlSystem"});
    std::list<std::string> files =
        orv::OrvFactoryImpl::listFiles({folder.path(), folder.path()}, "lib", "OrvControlSystem");
    EXPECT_EQ(files.size(), 2u);
}

TEST(Directory, ListsEveryEntryAndFailsWithTheSystemReason) {
    ScratchFolder folder({"one"});
    orv::Directory listing(folder.path());
    std::vector<std::string> names;
    for (std::string name = listing.getNextFileName(); !name.empty(); name = listing.getNextFileName()) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "one"}));
    // Reading past the end is allowed and gives the empty name again.
    EXPECT_EQ(listing.getNextFileName(), "");

    try {
        orv::Directory missing("/no/such/folder");
        FAIL() << "a missing folder was opened";
    } catch (const orv::DirectoryNotFoundError& error) {
        // The text starts with the system's message for the error, then names the folder and ends
        // with a newline.
        EXPECT_STREQ(error.what(), "No such file or directory while opening the directory /no/such/folder\n");
        EXPECT_EQ(error.status, orv::statusError);
    }
}

TEST(DynamicModule, AFileThatIsNoLibraryIsReportedAndOffersNoSymbols) {
    ScratchFolder folder({"libJunkOrvDevice.so"});
    const std::string path = folder.path() + "/libJunkOrvDevice.so";
    ::testing::internal::CaptureStderr();
    // Construction does not throw for an unloadable file. The failure shows only on stderr, and
    // later lookups give null.
    orv::DynamicModule module(path);
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find(path), std::string::npos) << reported;
    EXPECT_EQ(reported.back(), '\n');
    EXPECT_EQ(module.getAddress("getDeviceName"), nullptr);
}

TEST(DynamicModule, FindsTheSymbolsOfALoadedLibrary) {
    // A name without a slash makes the dynamic loader search its usual places, so the test needs
    // no path.
    orv::DynamicModule module("libc.so.6");
    EXPECT_NE(module.getAddress("strlen"), nullptr);
    EXPECT_EQ(module.getAddress("noSuchSymbolAnywhere"), nullptr);
}

// Runs with no plug-in folders, so the table starts empty.
TEST(ControlSystemTable, TheEmptyNameTakesTheFirstBindingByName) {
    // The registry is one object for the whole process, so this test relies on no binding having
    // been registered before it, and its own bindings stay behind.
    orv::OrvFactoryImpl& registry = orv::OrvFactoryImpl::getInstance();
    try {
        registry.getControlSystem("");
        FAIL() << "a binding was found in an empty table";
    } catch (const orv::ControlSystemNotFound& error) {
        // The two spaces are right: the empty name stands between them.
        EXPECT_STREQ(error.what(), "The control system  cannot be located.");
        EXPECT_EQ(error.status, orv::statusError);
    }

    auto zeta = std::make_shared<orvtest::RecordingBinding>("zeta");
    auto eta = std::make_shared<orvtest::RecordingBinding>("eta");
    registry.registerControlSystem(zeta);
    registry.registerControlSystem(eta);
    // "eta" wins although "zeta" was registered first, because the choice goes by name and not by
    // age.
    EXPECT_EQ(registry.getControlSystem(""), eta);
    EXPECT_EQ(registry.getControlSystem("zeta"), zeta);

    auto newZeta = std::make_shared<orvtest::RecordingBinding>("zeta");
    registry.registerControlSystem(newZeta);
    EXPECT_EQ(registry.getControlSystem("zeta"), newZeta) << "a later binding of one name replaces the earlier";
}

}  // namespace
