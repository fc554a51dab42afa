// A driver's view: building, initializing and using a tree through the public
// handles of liborv.so, with the library's errors caught on this side.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "orv/exceptions.h"
#include "orv/factory.h"
#include "orv/node.h"
#include "orv/port.h"
#include "orv/thread.h"
#include "support/recordingBinding.h"

namespace {

class TreeHandleTest : public ::testing::Test {
protected:
    // Members are initialized in the order of declaration, so the binding must stay above the
    // factory built from it.
    std::shared_ptr<orvtest::RecordingBinding> binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory{binding};
};

TEST_F(TreeHandleTest, HandlesReturnedByAddChildShareTheTreesObjects) {
    orv::Node root("Dev", orv::genericNode);
    // The handle passed in is a temporary. The returned one refers to the object now held by the
    // tree.
    orv::Port port = root.addChild(orv::Port("P", orv::genericNode));
    orv::Node channel("Ch", orv::inputNode);
    orv::Node added = port.addNode(channel);
    // Set through `added` and read back through `channel` below, which works only if both handles
    // share one object.
    added.setExternalName("Channel");
    root.initialize(nullptr, factory);

    EXPECT_EQ(channel.getFullName(), "Dev-P-Ch");
    EXPECT_EQ(channel.getFullNameFromPort(), "Ch");
    EXPECT_EQ(channel.getFullExternalName(), "Dev-P-Channel");
    EXPECT_EQ(port.getFullName(), "Dev-P");
    EXPECT_EQ(channel.getPort().getFullName(), "Dev-P");
    // Only the port gets an interface: neither the root "Dev" nor the channel "Ch" appears, as
    // both are plain nodes.
    EXPECT_EQ(binding->summary({"createPortInterface"}), std::vector<std::string>{"createPortInterface Dev-P"});
}

TEST_F(TreeHandleTest, LibraryErrorsAreCaughtByTheirClassesAcrossTheLibraryBoundary) {
    orv::Node root("Dev", orv::genericNode);
    orv::Node first("Ch", orv::genericNode);
    orv::Node second("Ch", orv::genericNode);
    root.addNode(first);
    EXPECT_THROW(root.addNode(second), std::logic_error);

    root.initialize(nullptr, factory);
    bool caughtAsRuntime = false;
    // If NoPortDefinedError were derived from OrvError, the inner handler would take it first and
    // set the flag. The outer handler catches it by its own class, thrown inside the library and
    // caught here.
    try {
        try {
            root.getPort();
        } catch (const orv::OrvError&) {
            caughtAsRuntime = true;
        }
    } catch (const orv::NoPortDefinedError&) {
    }
    EXPECT_FALSE(caughtAsRuntime);

    EXPECT_THROW(orv::Factory("no binding bears this name"), orv::FactoryError);
}

TEST_F(TreeHandleTest, ThreadsAndLogStreamsOfAnInitializedObject) {
    orv::Port root("Dev", orv::genericNode);
    // New objects start at the warning level, which leaves debug disabled.
    root.setLogLevel(orv::logLevel_t::debug);
    root.initialize(nullptr, factory);

    std::atomic<bool> ran{false};
    orv::Thread thread = root.runInThread("acquisition", [&] {
        root.getLogger(orv::logLevel_t::debug) << "acquiring";
        ran = true;
    });
    thread.join();
    EXPECT_TRUE(ran.load());
    // The worker's stream is gone once the thread is joined, so its text is looked up among the
    // deleted ones. The main thread is still alive, so its text is read from its current stream.
    EXPECT_EQ(binding->logStreams().book().deletedTexts(orv::logLevel_t::debug),
              std::vector<std::string>{"acquiring"});

    root.getLogger(orv::logLevel_t::error) << "on the main thread";
    EXPECT_EQ(binding->logStreams().threadText(orv::logLevel_t::error), "on the main thread");
}

}  // namespace
