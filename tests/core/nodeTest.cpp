// Nodes: children, tree initialization as the binding sees it, names, log
// levels of subtrees and the state queries of nodes without a state machine.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/nodeImpl.h"
#include "core/portImpl.h"
#include "orv/factory.h"
#include "orv/node.h"
#include "core/treeHelpers.h"
#include "support/recordingBinding.h"

namespace {

using orvtest::logicErrorOf;
using orvtest::makeNode;
using orvtest::makePort;

using orv::logLevel_t;

// Objects in the order their first command reached the binding.
std::vector<std::string> publicationOrder(const orvtest::RecordingBinding& binding,
                                          const std::string& operation = "publishCommand") {
    // Successive calls for the same object collapse into one entry, so four commands of Dev appear
    // once. An object that came up again later would be listed again.
    std::vector<std::string> order;
    for (const orvtest::Call& call : binding.calls())
        if (call.operation == operation && (order.empty() || order.back() != call.object)) order.push_back(call.object);
    return order;
}

// A node that notes, when it is initialized, whether all its siblings are linked.
class SiblingProbe : public orv::NodeImpl {
public:
    // The vector and the flag are kept by reference, so they must outlive the node.
    SiblingProbe(const std::string& name, std::vector<std::string>& initialized, bool& allLinked)
        : NodeImpl(name, orv::genericNode), m_initialized(initialized), m_allLinked(allLinked) {}

    void initialize(orv::FactoryBaseImpl& factory) override {
        // The loop includes this node itself. One sibling without a parent is enough to clear the
        // flag, and nothing sets it again.
        for (const auto& sibling : getParent()->getChildren())
            if (!sibling.second->getParent()) m_allLinked = false;
        m_initialized.push_back(getComponentName());
        // The base class does the real initialization; without this call the probe would only take
        // notes.
        NodeImpl::initialize(factory);
    }

private:
    std::vector<std::string>& m_initialized;
    bool& m_allLinked;
};

using NodeTest = orvtest::BindingTest;

TEST_F(NodeTest, DuplicateChildNameIsRefusedWithTheNodesCurrentFullName) {
    auto root = makeNode("Dev");
    auto channel = makeNode("Ch");
    root->addChild(channel);
    channel->addChild(makeNode("Gain"));
    // Before initialization the channel's full name is just Ch; afterwards the same message says
    // Dev-Ch. The line break at the end is part of the message.
    EXPECT_EQ(logicErrorOf([&] { channel->addChild(makeNode("Gain")); }),
              "A node with the name Gain has already been registered into Ch\n");

    root->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(logicErrorOf([&] { channel->addChild(makeNode("Gain")); }),
              "A node with the name Gain has already been registered into Dev-Ch\n");
    // The refused children were not kept, and the first Gain is still the only one.
    EXPECT_EQ(channel->getChildren().size(), 1u);
}

TEST_F(NodeTest, ChildrenAreAllLinkedThenInitializedInByteOrder) {
    std::vector<std::string> initialized;
    bool allLinked = true;
    auto root = makeNode("Dev");
    // Added as b, Z, a but expected as Z, a, b: upper-case letters have smaller byte values than
    // lower-case ones, and the order of adding does not count.
    for (const char* name : {"b", "Z", "a"}) root->addChild(std::make_shared<SiblingProbe>(name, initialized, allLinked));
    root->initializeRootNode(nullptr, *binding);

    EXPECT_EQ(initialized, (std::vector<std::string>{"Z", "a", "b"}));
    EXPECT_TRUE(allLinked);
    for (const auto& child : root->getChildren()) EXPECT_EQ(child.second->getNodeLevel(), 1u);
}

TEST_F(NodeTest, BindingSeesTheTreeDepthFirstWithThePortAroundItsSubtree) {
    auto root = std::make_shared<orv::PortImpl>("Dev", orv::genericNode);
    auto second = makeNode("B");
    auto first = makeNode("A");
    // B is added before A, yet A and its leaf come first below, because children are visited by
    // name.
    root->addChild(second);
    root->addChild(first);
    first->addChild(makeNode("Leaf"));
    root->initializeRootNode(nullptr, *binding);

    const std::vector<std::string> expected = {
        "createPortInterface Dev", "logStreamSource",         "publishCommand Dev", "publishCommand Dev",
        "publishCommand Dev",      "publishCommand Dev",      "logStreamSource",    "publishCommand Dev-A",
        "publishCommand Dev-A",    "publishCommand Dev-A",    "publishCommand Dev-A", "logStreamSource",
        "publishCommand Dev-A-Leaf", "publishCommand Dev-A-Leaf", "publishCommand Dev-A-Leaf",
        "publishCommand Dev-A-Leaf", "logStreamSource",        "publishCommand Dev-B", "publishCommand Dev-B",
        "publishCommand Dev-B",    "publishCommand Dev-B",    "completePublishing Dev"};
    // Each node asks for its log stream source and then publishes four commands. The port's
    // interface is created before the first of these, and publishing is completed after the last
    // descendant.
    EXPECT_EQ(binding->summary({"createPortInterface", "logStreamSource", "publishCommand", "completePublishing"}),
              expected);

    root->deinitializeRootNode();
    std::vector<std::string> withdrawn = binding->summary({"withdrawCommands"});
    // Four nodes with four commands each make 16. They are withdrawn parent first, in the same
    // order as they were published.
    ASSERT_EQ(withdrawn.size(), 16u);
    EXPECT_EQ(publicationOrder(*binding, "withdrawCommands"),
              (std::vector<std::string>{"Dev", "Dev-A", "Dev-A-Leaf", "Dev-B"}));
    EXPECT_EQ(binding->count("withdrawCommands", "Dev"), 4u);
    EXPECT_TRUE(binding->commands().empty());
    EXPECT_EQ(binding->count("createPortInterface"), 1u);
}

TEST_F(NodeTest, OnlyRootsAreInitializedOrDeinitialized) {
    auto root = makeNode("Dev");
    auto channel = makeNode("Ch");
    root->addChild(channel);
    root->initializeRootNode(nullptr, *binding);
    // Taken after the valid initialization, so the later comparison shows that the refused calls
    // published nothing.
    const std::size_t published = binding->count("publishCommand");

    orv::Factory factory(binding);
    orv::Node handle(channel);
    // The handle refuses a child just as the node does, and the check comes before anything is
    // published or withdrawn.
    EXPECT_EQ(logicErrorOf([&] { handle.initialize(nullptr, factory); }), "You can initialize only the root nodes");
    EXPECT_EQ(logicErrorOf([&] { channel->deinitializeRootNode(); }), "You can call deinitialize only on root nodes");
    EXPECT_EQ(binding->count("publishCommand"), published);
    EXPECT_EQ(binding->count("withdrawCommands"), 0u);
}

TEST_F(NodeTest, SecondInitializeFailsAtTheFirstChildButARootAloneInitializesAgain) {
    auto root = makeNode("Dev");
    root->addChild(makeNode("Ch"));
    root->initializeRootNode(nullptr, *binding);
    root->deinitializeRootNode();
    EXPECT_EQ(logicErrorOf([&] { root->initializeRootNode(nullptr, *binding); }), "The object already has a parent");
    // The root published its four commands again before failing at its child, hence 8. The child
    // was refused before publishing, so it stays at 4. Deinitialization had left the link between
    // them in place.
    EXPECT_EQ(binding->count("publishCommand", "Dev"), 8u);
    EXPECT_EQ(binding->count("publishCommand", "Dev-Ch"), 4u);

    auto alone = makeNode("Alone");
    alone->initializeRootNode(nullptr, *binding);
    alone->deinitializeRootNode();
    alone->initializeRootNode(nullptr, *binding);
    // Without children there is no link to trip over, so both runs publish four commands.
    EXPECT_EQ(binding->count("publishCommand", "Alone"), 8u);
}

TEST_F(NodeTest, InitializedRootIsHeldByTheBindingUnderItsDevice) {
    // Only the address of this variable matters: it identifies the device to the binding.
    int device = 0;
    auto root = makeNode("Dev");
    orv::Node handle(root);
    orv::Factory factory(binding);
    handle.initialize(&device, factory);

    // The device is known to the binding just from the initialization, and destroying it withdraws
    // the four commands of the root registered under it.
    binding->destroyDevice(&device);
    EXPECT_EQ(binding->count("withdrawCommands", "Dev"), 4u);
}

// A binding that refuses the commands of one object.
class RefusingBinding : public orvtest::RecordingBinding {
public:
    explicit RefusingBinding(const std::string& refused) : m_refused(refused) {}
    void publishCommand(orv::BaseImpl& object, const std::string& command, const std::string& usage,
                        std::uint64_t numParameters, commandHandler_t handler) override {
        // Throws before the call is recorded, so a refused object does not appear among the
        // recorded calls.
        if (object.getFullName() == m_refused) throw std::runtime_error("refused " + m_refused);
        RecordingBinding::publishCommand(object, command, usage, numParameters, std::move(handler));
    }

private:
    std::string m_refused;
};

TEST(NodeFailureTest, FailedInitializationIsNotHeldAndReleasesTheLock) {
    auto binding = std::make_shared<RefusingBinding>("Dev-B");
    auto root = makeNode("Dev");
    root->addChild(makeNode("A"));
    root->addChild(makeNode("B"));
    root->addChild(makeNode("C"));
    // Children are taken in name order: A succeeds, B is refused at its first command, and C is
    // not reached.
    EXPECT_THROW(root->initializeRootNode(nullptr, *binding), std::runtime_error);
    EXPECT_EQ(publicationOrder(*binding), (std::vector<std::string>{"Dev", "Dev-A"}));

    // What the failed run published is withdrawn again: the commands of Dev
    // and Dev-A, four each; C was never reached.
    EXPECT_EQ(binding->count("withdrawCommands", "Dev"), 4u);
    EXPECT_EQ(binding->count("withdrawCommands", "Dev-A"), 4u);
    EXPECT_EQ(binding->count("withdrawCommands", "Dev-C"), 0u);
    binding->destroyDevice("");

    // The initialization lock was released: another tree initializes.
    auto other = makeNode("Other");
    other->initializeRootNode(nullptr, *binding);
    EXPECT_TRUE(binding->hasCommand("Other", "setLogLevelInfo"));
}

TEST_F(NodeTest, LogLevelOfANodeReachesItsWholeSubtree) {
    auto root = makeNode("Dev");
    auto channel = makeNode("Ch");
    auto leaf = makeNode("Leaf");
    root->addChild(channel);
    channel->addChild(leaf);
    root->initializeRootNode(nullptr, *binding);

    root->setLogLevel(logLevel_t::error);
    for (const auto& node : {root, channel, leaf}) EXPECT_FALSE(node->isLogLevelEnabled(logLevel_t::warning));

    // The later setting replaces the inherited one for the channel and its leaf. It does not
    // travel upwards, so the root stays at error.
    binding->runCommand("Dev-Ch", "setLogLevelDebug");
    EXPECT_TRUE(channel->isLogLevelEnabled(logLevel_t::debug));
    EXPECT_TRUE(leaf->isLogLevelEnabled(logLevel_t::debug));
    EXPECT_FALSE(root->isLogLevelEnabled(logLevel_t::warning));
}

TEST_F(NodeTest, FourNamesFollowTheComponentNamesAndTheBindingsSeparators) {
    // A different separator for each level, such as s2 for level 2, shows in the external names
    // which level supplied it.
    for (unsigned level = 0; level < 4; ++level) binding->setSeparator(level, "s" + std::to_string(level));
    auto root = makeNode("Dev");
    auto port = std::make_shared<orv::PortImpl>("P", orv::genericNode);
    auto channel = makeNode("Ch", orv::inputNode);
    auto data = makeNode("Data", orv::sinkNode);
    root->addChild(port);
    port->addChild(channel);
    channel->addChild(data);
    root->initializeRootNode(nullptr, *binding);

    struct Expected {
        std::shared_ptr<orv::NodeImpl> node;
        std::string fullName, fromPort, external, externalFromPort;
    };
    // The separator of a level stands before that level's name, so the channel becomes
    // s0Devs1Ps2Ch. Names from the port leave out the port and everything above it, which gives
    // s2Ch for the channel and nothing for the port itself. The root has no port above it and
    // keeps its full name. Internal names use a dash whatever the binding says.
    const Expected expected[] = {
        {root, "Dev", "Dev", "s0Dev", "s0Dev"},
        {port, "Dev-P", "", "s0Devs1P", ""},
        {channel, "Dev-P-Ch", "Ch", "s0Devs1Ps2Ch", "s2Ch"},
        {data, "Dev-P-Ch-Data", "Ch-Data", "s0Devs1Ps2Chs3Data", "s2Chs3Data"},
    };
    for (const Expected& entry : expected) {
        EXPECT_EQ(entry.node->getFullName(), entry.fullName);
        EXPECT_EQ(entry.node->getFullNameFromPort(), entry.fromPort) << entry.fullName;
        EXPECT_EQ(entry.node->getFullExternalName(), entry.external) << entry.fullName;
        EXPECT_EQ(entry.node->getFullExternalNameFromPort(), entry.externalFromPort) << entry.fullName;
    }
    EXPECT_EQ(data->getNodeLevel(), 3u);
}

TEST_F(NodeTest, ExternalNameAndNamingRulesShapeOnlyTheExternalNames) {
    // A key without a value makes the piece of a state machine node empty, while generic nodes are
    // put in angle brackets.
    std::istringstream rules("[rules]\nstateMachineNode=\ngenericNode=<%s>\n");
    binding->loadNamingRules(rules);
    auto root = makeNode("Dev");
    auto channel = makeNode("Ch");
    auto machineLike = makeNode("Machine", orv::stateMachineNode);
    auto below = makeNode("X");
    root->addChild(channel);
    channel->addChild(machineLike);
    machineLike->addChild(below);
    // Replaces the component name in external names only, and the rule is still applied to it:
    // Channel becomes <Channel>.
    channel->setExternalName("Channel");
    root->initializeRootNode(nullptr, *binding);

    EXPECT_EQ(channel->getFullName(), "Dev-Ch");
    EXPECT_EQ(channel->getFullExternalName(), "<Dev>-<Channel>");
    // An empty piece adds neither a name nor a separator.
    EXPECT_EQ(machineLike->getFullExternalName(), "<Dev>-<Channel>");
    // The node below the empty piece still gets its own separator, so one dash stands before X and
    // not two.
    EXPECT_EQ(below->getFullExternalName(), "<Dev>-<Channel>-<X>");
    EXPECT_EQ(below->getFullName(), "Dev-Ch-Machine-X");
}

TEST_F(NodeTest, NodeWithoutStateMachineReportsNeutralStates) {
    const timespec fixed{42, 7};
    auto root = makeNode("Dev");
    auto channel = makeNode("Ch");
    root->addChild(channel);
    channel->addChild(makeNode("Leaf"));
    root->setTimestampDelegate([fixed] { return fixed; });
    root->initializeRootNode(nullptr, *binding);

    orv::Node handle(root);
    EXPECT_EQ(handle.getState(), orv::UNKNOWN);
    EXPECT_EQ(handle.getGlobalState(), orv::UNKNOWN);
    // With no state machine in the subtree, the lowest-state queries return the upper end of the
    // range and the highest-state queries UNKNOWN, for the children's own and for their global
    // states.
    EXPECT_EQ(handle.getLowestChildState(), orv::MAX_STATE_NUM);
    EXPECT_EQ(handle.getHighestChildState(), orv::UNKNOWN);
    EXPECT_EQ(handle.getLowestGlobalState(), orv::MAX_STATE_NUM);
    EXPECT_EQ(handle.getHighestGlobalState(), orv::UNKNOWN);
    EXPECT_EQ(root->getAutoEnable(), 0);
    // Setting the children's state reports false when there is nothing to set, whereas setting the
    // node's own state throws.
    EXPECT_FALSE(root->setChildrenState(orv::ON));
    EXPECT_THROW(handle.setState(orv::ON), std::logic_error);

    // The walks report the queried node's current time.
    timespec stamp{0, 0};
    orv::state_t state = orv::UNKNOWN;
    // The stamp starts at zero, so 42 and 7 can only come from the delegate set on the root.
    root->getLowestChildState(&stamp, &state);
    EXPECT_EQ(stamp.tv_sec, fixed.tv_sec);
    EXPECT_EQ(stamp.tv_nsec, fixed.tv_nsec);

    // Without children the timestamp is left as given.
    auto leafless = makeNode("Alone");
    stamp = timespec{5, 5};
    // The state variable still holds the result of the previous query, so UNKNOWN below shows that
    // this call writes the state even though it leaves the timestamp alone.
    leafless->getHighestChildState(&stamp, &state);
    EXPECT_EQ(stamp.tv_sec, 5);
    EXPECT_EQ(state, orv::UNKNOWN);
}

}  // namespace
