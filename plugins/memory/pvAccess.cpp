/*
 * Turns a PV's run-time value type into a C++ type, so that one generic lambda serves reads and
 * another serves writes. visitValueType calls the lambda with a value of the matching type, and
 * overload resolution then picks the parser, the element check and the PV's own typed operation. A
 * write goes through direction, parsing, element count and clock before it reaches the PV, so a
 * refused text throws with the PV untouched. No state is kept here between calls.
 */
#include "pvAccess.h"

#include <cstdint>
#include <list>
#include <string>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "orv/pvBaseImpl.h"
#include "valueText.h"

namespace orvmemory {

namespace {

// Calls the visitor with a default value of the PV's own value type.
template <typename Visitor>
void visitValueType(orv::dataType_t type, Visitor&& visit) {
    // The parentheses value-initialize: numbers and a timespec start at zero, vectors and strings
    // empty.
    switch (type) {
        case orv::dataTypeInt32: visit(std::int32_t()); return;
        case orv::dataTypeInt64: visit(std::int64_t()); return;
        case orv::dataTypeFloat32: visit(float()); return;
        case orv::dataTypeFloat64: visit(double()); return;
        case orv::dataTypeBoolArray: visit(std::vector<bool>()); return;
        case orv::dataTypeUint8Array: visit(std::vector<std::uint8_t>()); return;
        case orv::dataTypeUint16Array: visit(std::vector<std::uint16_t>()); return;
        case orv::dataTypeUint32Array: visit(std::vector<std::uint32_t>()); return;
        case orv::dataTypeInt8Array: visit(std::vector<std::int8_t>()); return;
        case orv::dataTypeInt16Array: visit(std::vector<std::int16_t>()); return;
        case orv::dataTypeInt32Array: visit(std::vector<std::int32_t>()); return;
        case orv::dataTypeInt64Array: visit(std::vector<std::int64_t>()); return;
        case orv::dataTypeFloat32Array: visit(std::vector<float>()); return;
        case orv::dataTypeFloat64Array: visit(std::vector<double>()); return;
        case orv::dataTypeString: visit(std::string()); return;
        case orv::dataTypeTimespec: visit(timespec()); return;
        case orv::dataTypeTimespecArray: visit(std::vector<timespec>()); return;
        case orv::dataTypeTimestamp: visit(orv::timestamp_t()); return;
    }
    // Each case returns, so only a type without a case gets here; falling through silently would
    // make readPV return empty text as if it were the value.
    throw std::logic_error("The PV reports the unknown value type " + std::to_string(static_cast<int>(type)));
}

// A client's vector may not exceed the PV's maximum number of elements, when
// it has one: control systems size their buffers from it.
template <typename T>
void checkElementCount(const orv::PVBaseImpl& pv, const std::vector<T>& value) {
    const std::uint64_t maximum = pv.getMaxElements();
    if (maximum > 0 && value.size() > maximum) {
        throw std::invalid_argument("the PV '" + pv.getFullExternalName() + "' takes at most " +
                                    std::to_string(maximum) + (maximum == 1 ? " element, not " : " elements, not ") +
                                    std::to_string(value.size()));
    }
}
// A string's maximum counts its bytes; 1, every PV's default, stands for one
// string of any length.
void checkElementCount(const orv::PVBaseImpl& pv, const std::string& value) {
    const std::uint64_t maximum = pv.getMaxElements();
    if (maximum > 1 && value.size() > maximum) {
        throw std::invalid_argument("the PV '" + pv.getFullExternalName() + "' takes at most " +
                                    std::to_string(maximum) + " bytes of text, not " + std::to_string(value.size()));
    }
}
// Takes what the overloads above leave, such as numbers and times, and checks nothing. A vector
// prefers the more specialized template and a std::string the plain function.
template <typename T>
void checkElementCount(const orv::PVBaseImpl&, const T&) {}

void parseWritten(const orv::PVBaseImpl& pv, const std::string& text, std::int32_t* value) {
    *value = parseInt32For(pv, text);
}
void parseWritten(const orv::PVBaseImpl& pv, const std::string& text, std::vector<bool>* value) {
    parseValue(text, value, pv.getEnumerations());
}
// The fallback for types whose labels play no part. A vector of int32 lands here too, so its
// elements must be numbers even when the PV has labels.
template <typename T>
void parseWritten(const orv::PVBaseImpl&, const std::string& text, T* value) {
    parseValue(text, value);
}

}  // namespace

std::int32_t parseInt32For(const orv::PVBaseImpl& pv, const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::string label = first == std::string::npos ? std::string()
                                                         : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const std::list<std::string>& labels = pv.getEnumerations();
    std::int32_t index = 0;
    // Labels are compared exactly and before any number is parsed, so a label wins over a number:
    // with the labels "1" and "0", the text "1" gives index 0. Of two equal labels the first
    // counts.
    for (const std::string& known : labels) {
        if (known == label) return index;
        ++index;
    }
    std::int32_t value = 0;
    if (labels.empty()) {
        parseValue(text, &value);
        return value;
    }
    // An enumerated PV takes only the numbers of its labels.
    try {
        parseValue(text, &value);
    } catch (const std::invalid_argument&) {
        // Text that is no int32 becomes -1, which fails the range test below, so it gets the same
        // message naming the labels as a number out of range.
        value = -1;
    }
    // With three labels 0 to 2 pass and 3 is refused. The list is not empty here, so size() - 1 in
    // the message cannot wrap.
    if (value < 0 || static_cast<std::size_t>(value) >= labels.size()) {
        throw std::invalid_argument("the PV '" + pv.getFullExternalName() + "' takes one of the labels " +
                                    labelList(labels) + " or their numbers 0 to " + std::to_string(labels.size() - 1) +
                                    ", not " + quotedText(label));
    }
    return value;
}

std::string describePV(const orv::PVBaseImpl& pv) {
    const bool input = pv.getDataDirection() == orv::input;
    std::string text = input ? "input " : "output ";
    text += dataTypeName(pv.getDataType());
    // Units and labels are escaped, and formatValue escapes and quotes the description, so a line
    // break in one of them cannot split the line.
    if (!pv.getUnits().empty()) text += " [" + escapedText(pv.getUnits(), 0) + "]";
    if (!pv.getDescription().empty()) text += " " + formatValue(pv.getDescription());
    text += input ? "  read-only" : "  writable";
    text += "  max elements " + std::to_string(pv.getMaxElements());
    if (!pv.getEnumerations().empty()) text += "  labels [" + labelList(pv.getEnumerations()) + "]";
    return text;
}

std::string readPV(const orv::PVBaseImpl& pv, timespec* timestamp) {
    std::string text;
    // The by-value parameter is a fresh object for the PV to fill; the text leaves through the
    // captured variable because visitValueType returns nothing.
    visitValueType(pv.getDataType(), [&](auto value) {
        pv.read(timestamp, &value);
        text = formatValue(value);
    });
    return text;
}

void writePV(orv::PVBaseImpl& pv, const std::string& text) {
    // Tested before parsing, so an input PV is reported as read-only even when the text is
    // malformed too.
    if (pv.getDataDirection() == orv::input) {
        throw std::invalid_argument("the PV '" + pv.getFullExternalName() + "' is read-only");
    }
    visitValueType(pv.getDataType(), [&](auto value) {
        parseWritten(pv, text, &value);
        checkElementCount(pv, value);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        pv.write(now, value);
    });
}

}  // namespace orvmemory
