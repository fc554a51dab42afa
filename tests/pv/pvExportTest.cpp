// The PV part of liborv.so's exported symbols: what drivers and bindings link
// against must be there, the library-internal classes and instances must not.
// The test links the shared library and uses the exported classes from
// outside it, as a plug-in does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "orv/factory.h"
#include "orv/port.h"
#include "orv/pvAction.h"
#include "orv/pvActionImpl.h"
#include "orv/pvDelegateIn.h"
#include "orv/pvDelegateOut.h"
#include "orv/pvVariableIn.h"
#include "orv/pvVariableInImpl.h"
#include "orv/pvVariableOut.h"
#include "support/recordingBinding.h"

namespace {

// Runs the nm tool through a shell and keeps one string per output line. If the command can't be
// started, or prints nothing on its standard output, the result is an empty vector, which the
// first test below asserts against.
std::vector<std::string> exportedSymbols() {
    // -D reads the dynamic symbol table, which is what the linker offers to plug-ins;
    // --defined-only drops the symbols the library merely imports, and -C demangles, so the tests
    // can compare C++ spellings. The quotes keep a library path with blanks in one argument.
    const std::string command = std::string(ORV_NM_TOOL) + " -D --defined-only -C '" + ORV_LIBRARY_FILE + "'";
    std::vector<std::string> symbols;
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return symbols;
    // fgets returns at most 8191 characters at a time, so a longer line arrives as several
    // entries, and just its last piece carries the newline.
    char line[8192];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::string symbol(line);
        // The final line may come without a newline, so the last character is checked before it is
        // removed.
        if (!symbol.empty() && symbol.back() == '\n') symbol.pop_back();
        symbols.push_back(symbol);
    }
    pclose(output);
    return symbols;
}

class ExportedSymbolsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so that nm is started a single time and the tests share its
    // output read-only.
    static void SetUpTestSuite() { symbols = new std::vector<std::string>(exportedSymbols()); }
    static void TearDownTestSuite() { delete symbols; }

    // A substring match, because an nm line also holds an address and a type letter before the
    // name. A text that ends in an open parenthesis therefore accepts whatever parameters follow.
    static bool exported(const std::string& text) {
        for (const std::string& symbol : *symbols)
            if (symbol.find(text) != std::string::npos) return true;
        return false;
    }
    // Returns the matching lines instead of a flag, so that a failing test prints which symbols
    // leaked out.
    static std::vector<std::string> matching(const std::regex& pattern) {
        std::vector<std::string> found;
        for (const std::string& symbol : *symbols)
            if (std::regex_search(symbol, pattern)) found.push_back(symbol);
        return found;
    }

    static std::vector<std::string>* symbols;
};

// Null until SetUpTestSuite fills it; exported() and matching() dereference it unchecked and must
// not run earlier.
std::vector<std::string>* ExportedSymbolsTest::symbols = nullptr;

// The seventeen exported value types as the demangler spells them.
const char* const exportedTypes[] = {
    "int",
    "long",
    "float",
    "double",
    "std::vector<bool, std::allocator<bool> >",
    "std::vector<unsigned char, std::allocator<unsigned char> >",
    "std::vector<unsigned short, std::allocator<unsigned short> >",
    "std::vector<unsigned int, std::allocator<unsigned int> >",
    "std::vector<signed char, std::allocator<signed char> >",
    "std::vector<short, std::allocator<short> >",
    "std::vector<int, std::allocator<int> >",
    "std::vector<long, std::allocator<long> >",
    "std::vector<float, std::allocator<float> >",
    "std::vector<double, std::allocator<double> >",
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
    "timespec",
    "std::vector<timespec, std::allocator<timespec> >",
};

TEST_F(ExportedSymbolsTest, ClassTemplatesAreExportedForSeventeenTypes) {
    // An empty list has to fail here: the test for forbidden symbols would find nothing in it and
    // pass.
    ASSERT_FALSE(symbols->empty()) << "nm gave no symbols for " << ORV_LIBRARY_FILE;
    for (const std::string type : exportedTypes) {
        SCOPED_TRACE(type);
        // The demangler separates closing angle brackets with a blank.
        const std::string closed = type + (type.back() == '>' ? " >" : ">");
        // For int the first entry reads "typeinfo for orv::PVVariableIn<int>", for a vector it
        // ends in "> >". Entries cut off after "(" or ", " leave the spelling of the value
        // parameter open. Type information is required beside the functions because plug-ins
        // derive from these classes and cast between them.
        const std::string required[] = {
            "typeinfo for orv::PVVariableIn<" + closed,
            "orv::PVVariableIn<" + closed + "::PVVariableIn()",
            "orv::PVVariableIn<" + closed + "::setValue(timespec const&, ",
            "typeinfo for orv::PVVariableInImpl<" + closed,
            "orv::PVVariableInImpl<" + closed + "::PVVariableInImpl(",
            "orv::PVVariableInImpl<" + closed + "::read(timespec*, ",
            "orv::PVVariableInImpl<" + closed + "::getDataType() const",
            "orv::PVVariableInImpl<" + closed + "::setValue(timespec const&, ",
            "typeinfo for orv::PVVariableOut<" + closed,
            "orv::PVVariableOut<" + closed + "::getValue() const",
            "typeinfo for orv::PVDelegateIn<" + closed,
            "orv::PVDelegateIn<" + closed + "::PVDelegateIn(",
            "typeinfo for orv::PVDelegateOut<" + closed,
            "orv::PVDelegateOut<" + closed + "::PVDelegateOut(",
            "orv::PVBaseImpl::getDataTypeForCPPType<" + closed + "()",
            "void orv::PVBaseIn::push<" + closed + "(",
            "void orv::PVBaseOut::write<" + closed + "(",
        };
        for (const std::string& symbol : required) EXPECT_TRUE(exported(symbol)) << symbol;
    }
}

TEST_F(ExportedSymbolsTest, BindingSideClassesAreExportedAsFarAsPlugInsNeedThem) {
    const char* const required[] = {
        "typeinfo for orv::PVBaseImpl",
        "orv::PVBaseImpl::read(timespec*, orv::timestamp_t*) const",
        "typeinfo for orv::PVActionImpl",
        "orv::PVActionImpl::~PVActionImpl()",
        "orv::PVActionImpl::setAcknowledgePV(orv::PVBaseInImpl*)",
        "orv::PVActionImpl::setValueBack(timespec const&, int const&)",
        "orv::PVAction::setValueBack(timespec const&, int const&)",
        // Plug-ins destroy and derive from the exported leaf classes.
        "typeinfo for orv::PVBaseInImpl",
        "orv::PVBaseInImpl::~PVBaseInImpl()",
        "typeinfo for orv::PVBaseOutImpl",
        "orv::PVBaseOutImpl::~PVBaseOutImpl()",
        "orv::PVBaseOutImpl::write(timespec const&, std::vector<unsigned char",
        // The handles' member templates serve all eighteen types.
        "void orv::PVBaseIn::push<orv::timestamp_t>(",
        "void orv::PVBaseIn::read<orv::timestamp_t>(",
        "void orv::PVBaseOut::read<orv::timestamp_t>(",
    };
    // EXPECT instead of ASSERT, so that one run names all the missing symbols.
    for (const char* symbol : required) EXPECT_TRUE(exported(symbol)) << symbol;
}

TEST_F(ExportedSymbolsTest, InternalClassesAndInstancesAreNotExported) {
    // These entries are regular expressions, unlike the plain texts above, hence the escaped
    // parentheses. A bare class name forbids every symbol that mentions it, even as a parameter
    // type. "PVBaseInImpl::(PVBaseInImpl\(" hits the constructor but not the required destructor,
    // since a "~" stands between the colons and the name there.
    const char* const forbidden[] = {
        "PVVariableOutImpl",
        "PVDelegateInImpl",
        "PVDelegateOutImpl",
        "PVRegistry",
        "recursive_mutex_counter",
        "orv::PV(VariableIn|VariableInImpl|VariableOut|DelegateIn|DelegateOut)<orv::timestamp_t>",
        "getDataTypeForCPPType<orv::timestamp_t>",
        // Destructors of the class templates stay out of the interface.
        "orv::PV(VariableIn|VariableInImpl|VariableOut|DelegateIn|DelegateOut)<.*>::~PV",
        // The input and output bases export no operation of their own.
        "orv::PVBaseInImpl::(PVBaseInImpl\\(|push<|setDecimation|replicateFrom|subscribeReceiver|replicateTo)",
        "orv::PVBaseOutImpl::(PVBaseOutImpl\\(|subscribeTo)",
    };
    for (const char* pattern : forbidden)
        EXPECT_EQ(matching(std::regex(pattern)), std::vector<std::string>{}) << pattern;
}

timespec at(long seconds) { return timespec{seconds, 0}; }

// Built, used and destroyed outside the library, as a driver or a binding does.
TEST(ExportedClassesTest, WorkFromOutsideTheLibrary) {
    auto binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory factory(binding);
    orv::Port port("Plugin", orv::genericNode);
    orv::PVVariableIn<double> readback("Readback");
    orv::PVVariableOut<double> polled("Polled");
    double lastSetting = 0;
    // The delegate captures readback by reference, so readback is declared first and is destroyed
    // after it. Storing and then pushing updates both the value that reads return and the one the
    // binding publishes.
    orv::PVDelegateOut<double> setting("Setting", [&](const timespec& when, const double& value) {
        lastSetting = value;
        readback.setValue(when, value);
        readback.push(when, value, orv::statusOk);
    });
    orv::PVDelegateIn<std::int32_t> counter("Counter", [](timespec*, std::int32_t* value) { *value = 3; });
    orv::PVAction action("Action", [](const timespec&, const std::int32_t&) {});
    for (orv::PVBase* pv : std::vector<orv::PVBase*>{&readback, &polled, &setting, &counter, &action})
        port.addPV(*pv);
    // All five handles are in the port by now; pushing and subscribing by full name need the
    // initialized tree.
    port.initialize(nullptr, factory);

    polled.subscribeTo("Plugin-Readback");
    // One write runs the whole loop: the delegate notes 2.5, stores it in readback and pushes it,
    // which writes the subscribed polled and publishes to the binding.
    setting.write(at(1), 2.5);
    EXPECT_EQ(lastSetting, 2.5);
    EXPECT_EQ(polled.getValue(), 2.5);
    EXPECT_EQ(binding->lastValue<double>("Plugin-Readback"), 2.5);

    // Never added to a port: storing and reading work without a tree, pushing would not.
    auto acknowledge = std::make_shared<orv::PVVariableInImpl<std::int32_t>>("Ack", orv::genericInput);
    timespec timestamp{};
    std::int32_t value = 0;
    acknowledge->setValue(at(2), 4);
    acknowledge->read(&timestamp, &value);
    EXPECT_EQ(value, 4);
    // The casts run in the test's binary on an object whose class the library exports, so they
    // depend on type information that both sides agree on. The second cast checks that an
    // unrelated class is still told apart.
    std::shared_ptr<orv::PVBaseImpl> asBase = acknowledge;
    EXPECT_NE(std::dynamic_pointer_cast<orv::PVVariableInImpl<std::int32_t>>(asBase), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<orv::PVActionImpl>(asBase), nullptr);

    // Also outside any tree; the call just has to link and return without an exception.
    orv::PVActionImpl direct("Direct", [](const timespec&, const std::int32_t&) {}, orv::genericOutput);
    direct.setValueBack(at(3), 1);
    // The delegate sets the value and ignores the timestamp, so timestamp keeps what the earlier
    // read left in it.
    counter.read(&timestamp, &value);
    EXPECT_EQ(value, 3);
    // Called while the port and its handles still exist; they are destroyed at the end of the
    // scope, in reverse order of declaration.
    binding->preDelete();
}

}  // namespace
