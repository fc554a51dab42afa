// What every PV shares: descriptive data, the eighteen value types with their
// codes, the typed read/write paths and the only two conversions between types.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "orv/exceptions.h"
#include "orv/pvActionImpl.h"
#include "orv/pvVariableInImpl.h"
#include "pv/pvDelegateInImpl.h"
#include "pv/pvDelegateOutImpl.h"
#include "pv/pvVariableOutImpl.h"
#include "pvTestSupport.h"

namespace {

using orvtest::at;
using orvtest::logicError;
using orvtest::sampleValue;

// The fixed codes, written out independently of the library's table.
template <typename T> orv::dataType_t expectedCode();
// The numbers do not follow the order of the types: the scalar std::int64_t has 17 and its vector
// 18, after the time records at 14 to 16, while the other integer types have lower codes. Each
// code therefore has to be looked up here and cannot be worked out from a neighbour.
template <> orv::dataType_t expectedCode<std::int32_t>() { return orv::dataType_t(1); }
template <> orv::dataType_t expectedCode<std::int64_t>() { return orv::dataType_t(17); }
template <> orv::dataType_t expectedCode<float>() { return orv::dataType_t(2); }
template <> orv::dataType_t expectedCode<double>() { return orv::dataType_t(3); }
template <> orv::dataType_t expectedCode<std::vector<bool>>() { return orv::dataType_t(4); }
template <> orv::dataType_t expectedCode<std::vector<std::uint8_t>>() { return orv::dataType_t(5); }
template <> orv::dataType_t expectedCode<std::vector<std::uint16_t>>() { return orv::dataType_t(6); }
template <> orv::dataType_t expectedCode<std::vector<std::uint32_t>>() { return orv::dataType_t(7); }
template <> orv::dataType_t expectedCode<std::vector<std::int8_t>>() { return orv::dataType_t(8); }
template <> orv::dataType_t expectedCode<std::vector<std::int16_t>>() { return orv::dataType_t(9); }
template <> orv::dataType_t expectedCode<std::vector<std::int32_t>>() { return orv::dataType_t(10); }
template <> orv::dataType_t expectedCode<std::vector<std::int64_t>>() { return orv::dataType_t(18); }
template <> orv::dataType_t expectedCode<std::vector<float>>() { return orv::dataType_t(11); }
template <> orv::dataType_t expectedCode<std::vector<double>>() { return orv::dataType_t(12); }
template <> orv::dataType_t expectedCode<std::string>() { return orv::dataType_t(13); }
template <> orv::dataType_t expectedCode<timespec>() { return orv::dataType_t(14); }
template <> orv::dataType_t expectedCode<std::vector<timespec>>() { return orv::dataType_t(15); }
template <> orv::dataType_t expectedCode<orv::timestamp_t>() { return orv::dataType_t(16); }

// The empty template exists because a typed suite needs a class template as its fixture; the tree
// and its teardown come from PVTreeTest.
template <typename T>
class ValueTypeTest : public orvtest::PVTreeTest {};

using ValueTypes =
    ::testing::Types<std::int32_t, std::int64_t, float, double, std::vector<bool>, std::vector<std::uint8_t>,
                     std::vector<std::uint16_t>, std::vector<std::uint32_t>, std::vector<std::int8_t>,
                     std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                     std::vector<float>, std::vector<double>, std::string, timespec, std::vector<timespec>,
                     orv::timestamp_t>;
// Every test of the suite is built once per listed type. A type added to the list also needs its
// own expectedCode and sampleValue, because both templates are only declared in their general
// form.
TYPED_TEST_SUITE(ValueTypeTest, ValueTypes);

// Per value type: every family reports the type's code, the stored families
// start from the zero value, and a value travels unchanged through setValue,
// read, push to the binding's overload of its type and the subscriber's write.
TYPED_TEST(ValueTypeTest, TravelsUnchangedThroughEveryPath) {
    using T = TypeParam;
    // The fixture depends on the type parameter, so its members are found only through this->, and
    // the template keyword is needed before a member called with explicit template arguments.
    auto source = this->template add<orv::PVVariableInImpl<T>>("Source", orv::genericInput);
    auto stored = this->template add<orv::PVVariableOutImpl<T>>("Stored", orv::genericOutput);
    // The two delegate PVs have no function and stay outside the tree; they are asked for their
    // type code and are neither read nor written.
    orv::PVDelegateInImpl<T> delegateIn("In", nullptr, orv::genericInput);
    orv::PVDelegateOutImpl<T> delegateOut("Out", nullptr, orv::genericOutput);

    // The static lookup by C++ type and the four PV objects must agree on one code.
    EXPECT_EQ(orv::PVBaseImpl::getDataTypeForCPPType<T>(), expectedCode<T>());
    EXPECT_EQ(source->getDataType(), expectedCode<T>());
    EXPECT_EQ(stored->getDataType(), expectedCode<T>());
    EXPECT_EQ(delegateIn.getDataType(), expectedCode<T>());
    EXPECT_EQ(delegateOut.getDataType(), expectedCode<T>());

    // Time 99 and the sample are put in first, so the checks pass only if read overwrites both: an
    // input that was never set answers with T{} at time 0.
    timespec timestamp = at(99);
    T value = sampleValue<T>();
    source->read(&timestamp, &value);
    EXPECT_TRUE(value == T{});
    EXPECT_EQ(timestamp, at(0));
    value = sampleValue<T>();
    EXPECT_TRUE(stored->getValue() == T{});

    this->initialize();
    // The full name joins the name of the root, "Dev", and the name of the PV, "Source", with a
    // hyphen.
    stored->subscribeTo("Dev-Source");
    source->setValue(at(3, 4), sampleValue<T>());
    source->read(&timestamp, &value);
    EXPECT_TRUE(value == sampleValue<T>());
    EXPECT_EQ(timestamp, at(3, 4));

    // Setting the subscriber back to the zero value makes the last check meaningful: the sample
    // found there afterwards can only have come from the push.
    stored->write(at(0), T{});
    // Both checks follow at once without waiting, so the binding and the subscriber must have
    // received the value by the time push returns.
    source->push(at(5), sampleValue<T>(), orv::statusOk);
    EXPECT_TRUE(this->binding->template lastValue<T>("Dev-Source") == sampleValue<T>());
    EXPECT_TRUE(stored->getValue() == sampleValue<T>());
}

// The PV is used without a tree or a binding, since the descriptive data belongs to the object
// itself and needs no initialization.
TEST(PVBaseTest, NewPVHasTheDefaultDescriptionAndTheSettersReplaceIt) {
    orv::PVVariableInImpl<double> pv("Gain", orv::genericInput);
    EXPECT_EQ(pv.getDescription(), "");
    EXPECT_EQ(pv.getUnits(), "");
    EXPECT_EQ(pv.getScanType(), orv::passive);
    EXPECT_EQ(pv.getScanPeriodSeconds(), 1.0);
    EXPECT_EQ(pv.getMaxElements(), 1u);
    EXPECT_TRUE(pv.getEnumerations().empty());
    EXPECT_FALSE(pv.getProcessAtInit());
    EXPECT_EQ(pv.getDataDirection(), orv::input);

    // Scan type and period are set in one call, and a period of 0.0 is kept as given.
    pv.setScanType(orv::interrupt, 0.0);
    // The second call must replace the list and not extend it: after {"off", "on"} and {"low"} one
    // entry is left, not three.
    pv.setEnumeration({"off", "on"});
    pv.setEnumeration({"low"});
    pv.setMaxElements(4096);
    EXPECT_EQ(pv.getScanType(), orv::interrupt);
    EXPECT_EQ(pv.getScanPeriodSeconds(), 0.0);
    EXPECT_EQ(pv.getEnumerations(), std::list<std::string>{"low"});
    EXPECT_EQ(pv.getMaxElements(), 4096u);
}

// Bytes of a vector of uint8 pass as int8 with the same bit pattern; a string
// PV answers both with its characters and takes both as its characters.
TEST(PVConversionTest, Int8TravelsAsUint8AndBytesAsString) {
    timespec timestamp{};
    orv::PVVariableInImpl<std::vector<std::uint8_t>> bytesIn("Bytes", orv::genericInput);
    // 255 is the bit pattern 0xFF, which reads as -1 in an int8; 1 is the same in both types. The
    // timestamp has to come along with the converted value.
    bytesIn.setValue(at(1), {255, 1});
    std::vector<std::int8_t> signedBytes;
    bytesIn.read(&timestamp, &signedBytes);
    EXPECT_EQ(signedBytes, (std::vector<std::int8_t>{-1, 1}));
    EXPECT_EQ(timestamp, at(1));

    orv::PVVariableOutImpl<std::vector<std::uint8_t>> bytesOut("BytesOut", orv::genericOutput);
    // This is the opposite direction: -2 has the bit pattern of 256 - 2 = 254, and 3 stays 3.
    bytesOut.write(at(2), std::vector<std::int8_t>{-2, 3});
    EXPECT_EQ(bytesOut.getValue(), (std::vector<std::uint8_t>{254, 3}));

    orv::PVVariableInImpl<std::string> textIn("Text", orv::genericInput);
    textIn.setValue(at(3), "AB");
    std::vector<std::uint8_t> unsignedBytes;
    textIn.read(&timestamp, &unsignedBytes);
    EXPECT_EQ(unsignedBytes, (std::vector<std::uint8_t>{65, 66}));
    // signedBytes still holds {-1, 1} from the first read, so the check also shows that read
    // replaces the old elements and does not append to them.
    textIn.read(&timestamp, &signedBytes);
    EXPECT_EQ(signedBytes, (std::vector<std::int8_t>{65, 66}));
    EXPECT_EQ(timestamp, at(3));

    orv::PVVariableOutImpl<std::string> textOut("TextOut", orv::genericOutput);
    // The zero byte in the middle must not end the text. The expected string is built with an
    // explicit length of 3 for the same reason, as the bare literal would stop after the H.
    textOut.write(at(4), std::vector<std::uint8_t>{72, 0, 105});
    EXPECT_EQ(textOut.getValue(), std::string("H\0i", 3));
    textOut.write(at(5), std::vector<std::int8_t>{79, 75});
    EXPECT_EQ(textOut.getValue(), "OK");
    // An output answers reads of its stored value with the same conversion, here "OK" as 79 and
    // 75.
    textOut.read(&timestamp, &unsignedBytes);
    EXPECT_EQ(unsignedBytes, (std::vector<std::uint8_t>{79, 75}));

    // The delegate fills in a string although the caller asks for bytes, so the conversion has to
    // happen after the delegate has run, and the delegate's time 6 must reach the caller.
    orv::PVDelegateInImpl<std::string> textReader(
        "Reader", [](timespec* when, std::string* text) { *when = at(6), *text = "AB"; }, orv::genericInput);
    textReader.read(&timestamp, &unsignedBytes);
    EXPECT_EQ(unsignedBytes, (std::vector<std::uint8_t>{65, 66}));
    EXPECT_EQ(timestamp, at(6));
}

// There is no numeric conversion; a refused read leaves the caller's objects
// untouched and a refused write leaves the PV unchanged. Writes of vectors of
// uint32 are refused like all the others.
TEST(PVConversionTest, EveryOtherMismatchIsIncorrectDataType) {
    orv::PVVariableInImpl<double> doubleIn("DoubleIn", orv::genericInput);
    orv::PVVariableInImpl<std::int32_t> intIn("IntIn", orv::genericInput);
    orv::PVVariableOutImpl<double> doubleOut("DoubleOut", orv::genericOutput);
    orv::PVVariableOutImpl<std::int32_t> intOut("IntOut", orv::genericOutput);
    // 1.0 and 5 are the values that must survive the refused operations; the checks at the end
    // look for them.
    doubleOut.write(at(1), 1.0);
    intIn.setValue(at(1), 5);
    orv::PVActionImpl action("Action", [](const timespec&, const std::int32_t&) {}, orv::genericOutput);

    // The three targets hold 42 beforehand, so a refused read that wrote even part of its result
    // would show.
    timespec timestamp = at(42);
    std::int32_t intValue = 42;
    std::vector<std::uint8_t> bytes{42};
    // Each entry pairs an operation with a label that is printed if its check fails. The lambdas
    // work on the objects above by reference, so the effects of all entries would add up in them.
    const struct {
        const char* what;
        std::function<void()> operation;
    } refused[] = {
        {"read int32 of double", [&] { doubleIn.read(&timestamp, &intValue); }},
        {"read uint8 of int32 input", [&] { intIn.read(&timestamp, &bytes); }},
        {"read uint8 of double output", [&] { doubleOut.read(&timestamp, &bytes); }},
        {"write own type to stored input", [&] { intIn.write(at(2), 6); }},
        {"write int8 to stored input", [&] { intIn.write(at(2), std::vector<std::int8_t>{1}); }},
        {"write int32 to double", [&] { doubleOut.write(at(2), 2); }},
        {"write int64 to int32", [&] { intOut.write(at(2), std::int64_t(2)); }},
        {"write vector of int32", [&] { doubleOut.write(at(2), std::vector<std::int32_t>{2}); }},
        {"write vector of int64", [&] { doubleOut.write(at(2), std::vector<std::int64_t>{2}); }},
        {"write vector of uint32", [&] { doubleOut.write(at(2), std::vector<std::uint32_t>{2}); }},
        {"write vector of uint32 to action", [&] { action.write(at(2), std::vector<std::uint32_t>{2}); }},
        {"write uint8 to double", [&] { doubleOut.write(at(2), std::vector<std::uint8_t>{2}); }},
    };
    // logicError returns "no error" for an operation that goes through, so an accepted mismatch
    // fails here under its label. An exception that is not a std::logic_error is not caught by it
    // and ends the test.
    for (const auto& entry : refused) EXPECT_EQ(logicError(entry.operation), "Incorrect data type") << entry.what;

    EXPECT_EQ(timestamp, at(42));
    EXPECT_EQ(intValue, 42);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{42});
    // The value is still 5: a stored input refuses even a write of its own type, so the 6 never
    // arrived.
    intIn.read(&timestamp, &intValue);
    EXPECT_EQ(intValue, 5);
    double doubleValue = 0;
    // Value and time are both from the first write. The refused writes carried time 2, so a time
    // of 2 here would mean that one of them got partly through.
    doubleOut.getValue(&timestamp, &doubleValue);
    EXPECT_EQ(doubleValue, 1.0);
    EXPECT_EQ(timestamp, at(1));
}

}  // namespace
