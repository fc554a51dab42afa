// The exception tree: every class is caught through the family it belongs
// to, keeps its message unchanged and carries its status.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/internalExceptions.h"
#include "orv/exceptions.h"

namespace {

// One flag per family base class. The same type holds what a row expects and what caughtBy
// observed, so the two can be compared flag by flag.
struct Family {
    bool factory, iniParser, stateMachine, orv;
};

struct Case {
    // Doubles as the expected message: caughtBy compares it with what(), so it must equal the text
    // given to raiser in the same row.
    const char* name;
    // Runs several times per row, so each call has to throw anew.
    std::function<void()> raise;
    Family family;
};

// Throws exactly Error, so the handlers see its real place in the tree. Only the pointer is
// captured, hence the message must outlive the callable; the string literals used here do.
template <typename Error>
std::function<void()> raiser(const char* message) {
    return [message] { throw Error(message, orv::statusError); };
}

// Which handlers of the families catch what the case throws.
Family caughtBy(const Case& test) {
    Family caught{false, false, false, false};
    // A try block runs only the first handler that matches, so each family gets its own throw. The
    // catch-all swallows an exception from outside the family and leaves the flag false.
    try { test.raise(); } catch (const orv::FactoryError&) { caught.factory = true; } catch (...) {}
    try { test.raise(); } catch (const orv::INIParserError&) { caught.iniParser = true; } catch (...) {}
    try { test.raise(); } catch (const orv::StateMachineError&) { caught.stateMachine = true; } catch (...) {}
    // Message and status are checked through the base reference, which shows that they survive
    // when a caller knows only OrvError.
    try { test.raise(); } catch (const orv::OrvError& error) {
        caught.orv = true;
        EXPECT_STREQ(error.what(), test.name);
        EXPECT_EQ(error.status, orv::statusError);
    } catch (...) {}
    return caught;
}

TEST(ExceptionsTest, EveryClassBelongsToItsFamily) {
    // Flags follow the field order of Family: factory, iniParser, stateMachine, orv. The last is
    // true in all four, while at most one of the others is, so a class that slipped into a second
    // family would fail.
    const Family factory{true, false, false, true};
    const Family ini{false, true, false, true};
    const Family machine{false, false, true, true};
    const Family plain{false, false, false, true};
    const std::vector<Case> cases = {
        {"DirectoryNotFoundError", raiser<orv::DirectoryNotFoundError>("DirectoryNotFoundError"), factory},
        {"DriverNotFound", raiser<orv::DriverNotFound>("DriverNotFound"), factory},
        {"DriverAlreadyRegistered", raiser<orv::DriverAlreadyRegistered>("DriverAlreadyRegistered"), factory},
        {"DriverDoesNotExport", raiser<orv::DriverDoesNotExportRegistrationFunctions>("DriverDoesNotExport"),
         factory},
        {"ControlSystemNotFound", raiser<orv::ControlSystemNotFound>("ControlSystemNotFound"), factory},
        {"DeviceNotAllocated", raiser<orv::DeviceNotAllocated>("DeviceNotAllocated"), factory},
        {"DeviceAlreadyCreated", raiser<orv::DeviceAlreadyCreated>("DeviceAlreadyCreated"), factory},
        {"PVAlreadyDeclared", raiser<orv::PVAlreadyDeclared>("PVAlreadyDeclared"), factory},
        {"MissingInputPV", raiser<orv::MissingInputPV>("MissingInputPV"), factory},
        {"MissingOutputPV", raiser<orv::MissingOutputPV>("MissingOutputPV"), factory},
        {"MissingDestinationPV", raiser<orv::MissingDestinationPV>("MissingDestinationPV"), factory},
        {"INIParserMissingSection", raiser<orv::INIParserMissingSection>("INIParserMissingSection"), ini},
        {"INIParserSyntaxError", raiser<orv::INIParserSyntaxError>("INIParserSyntaxError"), ini},
        {"StateMachineRollBack", raiser<orv::StateMachineRollBack>("StateMachineRollBack"), machine},
        {"StateMachineTransitionDenied", raiser<orv::StateMachineTransitionDenied>("StateMachineTransitionDenied"),
         machine},
        {"StateMachineNoSuchTransition", raiser<orv::StateMachineNoSuchTransition>("StateMachineNoSuchTransition"),
         machine},
        {"TimeConversionError", raiser<orv::TimeConversionError>("TimeConversionError"), plain},
    };
    for (const Case& test : cases) {
        const Family caught = caughtBy(test);
        EXPECT_EQ(caught.factory, test.family.factory) << test.name;
        EXPECT_EQ(caught.iniParser, test.family.iniParser) << test.name;
        EXPECT_EQ(caught.stateMachine, test.family.stateMachine) << test.name;
        EXPECT_EQ(caught.orv, test.family.orv) << test.name;
        // Passes for derived classes too, so this confirms that handlers written for the standard
        // type alone still work.
        EXPECT_THROW(test.raise(), std::runtime_error) << test.name;
    }
}

TEST(ExceptionsTest, NoPortDefinedIsALogicErrorOutsideTheRuntimeFamily) {
    // The inner handler comes first: if the class derived from runtime_error it would be caught
    // there, the flag would turn true and the outer handler would never run.
    bool caughtAsRuntime = false;
    try {
        try {
            throw orv::NoPortDefinedError("no port above X", orv::statusError);
        } catch (const std::runtime_error&) {
            caughtAsRuntime = true;
        }
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "no port above X");
        // logic_error has no status, so the reference is cast down. The cast is unchecked and
        // holds because the only throw above is a NoPortDefinedError.
        EXPECT_EQ(static_cast<const orv::NoPortDefinedError&>(error).status, orv::statusError);
    }
    EXPECT_FALSE(caughtAsRuntime);
}

// Uses statusOk, unlike the other tests, so a constructor that ignored its argument and stored
// statusError would be noticed.
TEST(ExceptionsTest, StatusIsKeptAsGiven) {
    const orv::ControlSystemNotFound error("The control system x cannot be located.", orv::statusOk);
    EXPECT_EQ(error.status, orv::statusOk);
    EXPECT_STREQ(error.what(), "The control system x cannot be located.");
}

}  // namespace
