// The PV registry: registration by internal full name, routing requests and
// their errors, replication chains without cycles, and links that never
// outlive the PVs they point to.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/internalExceptions.h"
#include "core/portImpl.h"
#include "orv/factory.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "pvTestSupport.h"

namespace {

using orvtest::at;
using orvtest::logicError;
using orvtest::Receiver;

typedef orv::PVVariableInImpl<std::int32_t> Input;
typedef orv::PVVariableOutImpl<std::int32_t> Output;

class RegistryTest : public orvtest::PVTreeTest {
protected:
    std::shared_ptr<orv::PortImpl> makeRoot(const std::string& name) {
        return std::make_shared<orv::PortImpl>(name, orv::genericNode);
    }

    orv::Factory factory{binding};
};

// The status and the message of the registry error the operation throws.
template <typename Error>
std::string registryError(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        EXPECT_EQ(error.status, orv::statusError);
        return error.what();
    }
    return "no error";
}

TEST_F(RegistryTest, AFullNameIsFiledOnceAcrossBothMaps) {
    auto in = add<Input>("In", orv::genericInput);
    auto out = add<Output>("Out", orv::genericOutput);
    initialize();

    // The twin is refused before it is initialized, so it keeps its component
    // name; a routing request made for it is misuse.
    const struct {
        bool input;
        const char* name;
        const char* message;
        const char* misuse;
    } cases[] = {
        {true, "In", "The input PV with name Dev-In has already been registered",
         "The input PV In was never registered"},
        {false, "In", "The output PV with name Dev-In has already been registered as an input PV",
         "The output PV In was never registered"},
        {true, "Out", "The input PV with name Dev-Out has already been registered as an output PV",
         "The input PV Out was never registered"},
        {false, "Out", "The output PV with name Dev-Out has already been registered",
         "The output PV Out was never registered"},
    };
    for (const auto& entry : cases) {
        auto twin = makeRoot("Dev");
        std::function<void()> route;
        if (entry.input) {
            auto pv = std::make_shared<Input>(entry.name, orv::genericInput);
            twin->addChild(pv);
            route = [pv] { pv->replicateFrom("Dev-In"); };
        } else {
            auto pv = std::make_shared<Output>(entry.name, orv::genericOutput);
            twin->addChild(pv);
            route = [pv] { pv->subscribeTo("Dev-In"); };
        }
        EXPECT_EQ(registryError<orv::PVAlreadyDeclared>([&] { twin->initializeRootNode(nullptr, *binding); }),
                  entry.message);
        EXPECT_EQ(logicError(route), entry.misuse);
    }
    // The PVs that hold the names are in place.
    factory.subscribe("Dev-In", "Dev-Out");

    // PVs that left keep their full names: a routing request made for one
    // while another PV holds its name is told apart from one never filed.
    deinitialize();
    auto successor = makeRoot("Dev");
    successor->addChild(std::make_shared<Input>("In", orv::genericInput));
    successor->addChild(std::make_shared<Output>("Out", orv::genericOutput));
    successor->initializeRootNode(nullptr, *binding);
    EXPECT_EQ(logicError([&] { in->replicateFrom("Dev-In"); }), "A different input PV Dev-In was registered");
    EXPECT_EQ(logicError([&] { out->subscribeTo("Dev-In"); }), "A different output PV Dev-Out was registered");
    successor->deinitializeRootNode();
}

TEST_F(RegistryTest, RoutingRequestsNameRegisteredPVsByInternalFullName) {
    binding->setDefaultSeparator(":");
    auto input = add<Input>("In", orv::genericInput);
    add<orv::PVVariableInImpl<double>>("Real", orv::genericInput);
    auto output = add<Output>("Out", orv::genericOutput);
    initialize();
    ASSERT_EQ(input->getFullExternalName(), "Dev:In");

    const struct {
        std::function<void()> request;
        const char* message;
    } missing[] = {
        {[&] { factory.subscribe("Dev:In", "Dev-Out"); },
         "Cannot subscribe Dev-Out to Dev:In because the input PV cannot be located"},
        {[&] { factory.replicate("Dev-Gone", "Dev-In"); },
         "Cannot replicate Dev-Gone to Dev-In because the source PV cannot be located"},
        {[&] { factory.stopReplicationTo("Dev-Gone"); },
         "Cannot stop the replication of Dev-Gone because the input PV cannot be located"},
    };
    for (const auto& entry : missing)
        EXPECT_EQ(registryError<orv::MissingInputPV>(entry.request), entry.message);
    EXPECT_EQ(registryError<orv::MissingOutputPV>([&] { factory.subscribe("Dev-In", "Dev-Gone"); }),
              "Cannot subscribe Dev-Gone to Dev-In because the output PV cannot be located");
    EXPECT_EQ(registryError<orv::MissingOutputPV>([&] { factory.unsubscribe("Dev:Out"); }),
              "Cannot unsubscribe Dev:Out because the output PV cannot be located");
    EXPECT_EQ(registryError<orv::MissingDestinationPV>([&] { factory.replicate("Dev-In", "Dev-Gone"); }),
              "Cannot replicate Dev-In to Dev-Gone because the destination PV cannot be located");
    EXPECT_EQ(registryError<orv::FactoryError>([&] { factory.replicate("Dev-In", "Dev-Gone"); }),
              "Cannot replicate Dev-In to Dev-Gone because the destination PV cannot be located");
    EXPECT_EQ(logicError([&] { factory.subscribe("Dev-Real", "Dev-Out"); }),
              "The data type of Dev-Out and Dev-Real does not match.");

    // Removing links that do not exist succeeds; none of the failures linked.
    factory.unsubscribe("Dev-Out");
    factory.stopReplicationTo("Dev-In");
    input->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(output->getValue(), 0);
    factory.subscribe("Dev-In", "Dev-Out");
    input->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(output->getValue(), 2);
}

TEST_F(RegistryTest, UnsubscribeAndStopReplicationUndoEveryLinkToTheirPV) {
    auto first = add<Input>("First", orv::genericInput);
    auto second = add<Input>("Second", orv::genericInput);
    add<Input>("Replica", orv::genericInput);
    Receiver<std::int32_t> receiver("Copy");
    addChild(receiver.pv);
    initialize();
    for (const char* source : {"Dev-First", "Dev-Second"}) {
        factory.subscribe(source, "Dev-Copy");
        factory.replicate(source, "Dev-Replica");
    }
    first->push(at(1), 1, orv::statusOk);
    second->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(receiver.count(), 2u);
    EXPECT_EQ(binding->publishCount("Dev-Replica"), 2u);

    factory.unsubscribe("Dev-Copy");
    factory.stopReplicationTo("Dev-Replica");
    first->push(at(3), 3, orv::statusOk);
    second->push(at(4), 4, orv::statusOk);
    EXPECT_EQ(receiver.count(), 2u);
    EXPECT_EQ(binding->publishCount("Dev-Replica"), 2u);
}

// Link changes asked inside a hand-out of the source take effect in the order
// they were asked, at the end of the outermost hand-out, whichever kind it is
// (a push, or the stored value's hand-out of setValue).
TEST_F(RegistryTest, LinkChangesInsideAHandOutApplyInTheOrderAsked) {
    auto source = add<Input>("Src", orv::genericInput);
    add<Input>("Rep", orv::genericInput);
    std::function<void()> inside;
    Receiver<std::int32_t> control("Ctl", [&](const std::int32_t&) {
        if (inside) std::exchange(inside, nullptr)();
    });
    Receiver<std::int32_t> out("Out");
    addChild(control.pv);
    addChild(out.pv);
    initialize();
    factory.subscribe("Dev-Src", "Dev-Ctl");
    factory.subscribe("Dev-Src", "Dev-Out");
    factory.replicate("Dev-Src", "Dev-Rep");

    // Unlinked and linked again inside one push: the link stays.
    inside = [&] {
        factory.unsubscribe("Dev-Out");
        factory.subscribe("Dev-Src", "Dev-Out");
        factory.stopReplicationTo("Dev-Rep");
        factory.replicate("Dev-Src", "Dev-Rep");
    };
    source->push(at(1), 1, orv::statusOk);
    const std::size_t outBefore = out.count();
    const std::size_t repBefore = binding->publishCount("Dev-Rep");
    source->push(at(2), 2, orv::statusOk);
    source->push(at(3), 3, orv::statusOk);
    EXPECT_EQ(out.count(), outBefore + 2);
    EXPECT_EQ(binding->publishCount("Dev-Rep"), repBefore + 2);

    // The same inside setValue, then the pushes.
    inside = [&] {
        factory.stopReplicationTo("Dev-Rep");
        factory.replicate("Dev-Src", "Dev-Rep");
    };
    source->setValue(at(4), 4);
    source->push(at(5), 5, orv::statusOk);
    source->push(at(6), 6, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Dev-Rep"), repBefore + 4);

    // Stopped inside setValue: once setValue has returned, no push reaches it.
    inside = [&] {
        factory.stopReplicationTo("Dev-Rep");
        factory.unsubscribe("Dev-Out");
    };
    source->setValue(at(7), 7);
    const std::size_t outAfterStop = out.count();
    source->push(at(8), 8, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Dev-Rep"), repBefore + 4);
    EXPECT_EQ(out.count(), outAfterStop);
    // The registry agrees: a replication back is no cycle now.
    EXPECT_EQ(logicError([&] { factory.replicate("Dev-Rep", "Dev-Src"); }), "no error");
}

// Chains and diamonds are fine; a replication that would lead a value back to
// where it was pushed is refused and links nothing.
TEST_F(RegistryTest, ReplicationsFormNoCycle) {
    std::map<std::string, std::shared_ptr<Input>> pvs;
    for (const char* name : {"A", "B", "C", "D"}) pvs[name] = add<Input>(name, orv::genericInput);
    initialize();
    factory.replicate("Dev-A", "Dev-B");
    factory.replicate("Dev-B", "Dev-C");
    factory.replicate("Dev-A", "Dev-D");
    factory.replicate("Dev-C", "Dev-D");

    const struct {
        const char* source;
        const char* destination;
    } cycles[] = {{"Dev-A", "Dev-A"}, {"Dev-B", "Dev-A"}, {"Dev-C", "Dev-A"}, {"Dev-D", "Dev-B"}};
    for (const auto& entry : cycles) {
        EXPECT_EQ(logicError([&] { factory.replicate(entry.source, entry.destination); }),
                  std::string("Cannot replicate ") + entry.source + " to " + entry.destination +
                      " because the replication would form a cycle");
    }

    pvs["A"]->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Dev-A"), 1u);
    EXPECT_EQ(binding->publishCount("Dev-B"), 1u);
    EXPECT_EQ(binding->publishCount("Dev-C"), 1u);
    EXPECT_EQ(binding->publishCount("Dev-D"), 2u);
    pvs["D"]->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Dev-A"), 1u);
}

// A PV that leaves (deinitialized) or goes (destroyed) is taken out of every
// other PV's receivers and replicas, also of PVs that left the registry first.
TEST_F(RegistryTest, LinksDoNotOutliveThePVsTheyPointTo) {
    auto source = add<Input>("Source", orv::genericInput);
    initialize();

    auto other = makeRoot("Other");
    auto replica = std::make_shared<Input>("Replica", orv::genericInput);
    Receiver<std::int32_t> receiver("Copy");
    other->addChild(replica);
    other->addChild(receiver.pv);
    other->initializeRootNode(nullptr, *binding);
    factory.replicate("Dev-Source", "Other-Replica");
    factory.subscribe("Dev-Source", "Other-Copy");
    source->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(binding->publishCount("Other-Replica"), 1u);

    // The source leaves first and keeps its own links; then the receiving
    // tree leaves and goes. The source can still be pushed (its tree keeps its
    // links after deinitialization) and must reach neither.
    deinitialize();
    source->push(at(2), 2, orv::statusOk);
    EXPECT_EQ(receiver.count(), 2u);
    other->deinitializeRootNode();
    source->push(at(3), 3, orv::statusOk);
    EXPECT_EQ(receiver.count(), 2u);
    EXPECT_EQ(binding->publishCount("Other-Replica"), 2u);
    replica.reset();
    other.reset();
    source->push(at(4), 4, orv::statusOk);
}

// A tree whose initialization failed is destroyed without deinitialization:
// the PVs it registered leave the registry and every link on their way out.
TEST_F(RegistryTest, DestroyedPVsLeaveTheRegistryAndTheirLinks) {
    auto taken = add<Input>("Z", orv::genericInput);
    Receiver<std::int32_t> watcher("Watch");
    addChild(watcher.pv);
    initialize();

    auto failed = makeRoot("Dev");
    failed->addChild(std::make_shared<Input>("A", orv::genericInput));
    failed->addChild(std::make_shared<Output>("B", orv::genericOutput));
    failed->addChild(std::make_shared<Input>("Z", orv::genericInput));
    EXPECT_THROW(failed->initializeRootNode(nullptr, *binding), orv::PVAlreadyDeclared);
    // The refused tree registered nothing.
    EXPECT_THROW(factory.subscribe("Dev-A", "Dev-Watch"), orv::MissingInputPV);
    EXPECT_THROW(factory.subscribe("Dev-Z", "Dev-B"), orv::MissingOutputPV);
    failed.reset();

    {
        // A binding that goes without releasing its trees destroys them
        // still registered: the PVs leave the registry and every link then.
        auto careless = std::make_shared<orvtest::RecordingBinding>();
        auto gone = makeRoot("Gone");
        gone->addChild(std::make_shared<Input>("A", orv::genericInput));
        gone->addChild(std::make_shared<Output>("B", orv::genericOutput));
        gone->initializeRootNode(nullptr, *careless);
        factory.subscribe("Gone-A", "Dev-Watch");
        factory.replicate("Dev-Z", "Gone-A");
        factory.subscribe("Dev-Z", "Gone-B");
        gone.reset();
    }

    taken->push(at(1), 1, orv::statusOk);
    EXPECT_EQ(watcher.count(), 0u);
    auto retry = makeRoot("Gone");
    retry->addChild(std::make_shared<Input>("A", orv::genericInput));
    retry->addChild(std::make_shared<Output>("B", orv::genericOutput));
    retry->initializeRootNode(nullptr, *binding);
    retry->deinitializeRootNode();
}

// A node whose initialization fails, after the objects named before it.
class FailingNode : public orv::NodeImpl {
public:
    explicit FailingNode(const std::string& name) : NodeImpl(name, orv::genericNode) {}
    void initialize(orv::FactoryBaseImpl&) override { throw std::runtime_error("refused"); }
};

// Undoing a tree whose initialization failed (deinitializing it) takes out of
// the registry and the port's interface exactly what the failed run put there.
TEST_F(RegistryTest, UndoingAFailedInitializationRemovesWhatItRegistered) {
    add<Input>("Z", orv::genericInput);
    Receiver<std::int32_t> watcher("Watch");
    addChild(watcher.pv);
    initialize();

    auto otherBinding = std::make_shared<orvtest::RecordingBinding>();
    auto failed = makeRoot("Failed");
    failed->addChild(std::make_shared<Input>("A", orv::genericInput));
    failed->addChild(std::make_shared<Input>("Z", orv::genericInput));
    failed->addChild(std::make_shared<FailingNode>("Zz"));
    EXPECT_THROW(failed->initializeRootNode(nullptr, *otherBinding), std::runtime_error);
    failed->deinitializeRootNode();

    // A and Z were published; Zz failed.
    EXPECT_EQ(otherBinding->summary({"publishPV"}),
              (std::vector<std::string>{"publishPV Failed", "publishPV Failed"}));
    EXPECT_EQ(otherBinding->summary({"withdrawPV"}),
              (std::vector<std::string>{"withdrawPV Failed", "withdrawPV Failed"}));
    EXPECT_TRUE(otherBinding->interfaceFor("Failed")->publishedPVs().empty());
    EXPECT_THROW(factory.subscribe("Failed-A", "Dev-Watch"), orv::MissingInputPV);
    factory.subscribe("Dev-Z", "Dev-Watch");

    auto retry = makeRoot("Failed");
    retry->addChild(std::make_shared<Input>("A", orv::genericInput));
    retry->addChild(std::make_shared<Input>("Z", orv::genericInput));
    retry->initializeRootNode(nullptr, *otherBinding);
    retry->deinitializeRootNode();
}

}  // namespace
