// Text forms of PV values for the memory console.
//
// formatValue renders any of the eighteen value types on one line: integers
// as they are, floating-point numbers in the fewest digits that read back to
// the same value, vectors as "[a, b, c]", a string in double quotes with
// escapedText's escapes, a timespec as signed seconds with nine decimals
// (-0.5 for {-1, 500000000}; one whose nanoseconds lie outside [0, 999999999]
// as its two fields, "{1, -5}"), a timestamp record as
// "<time> id=<id> edge=<edge>".
// parseValue reads what a user types: integers in decimal or, after "0x", in
// hexadecimal; vector elements separated by blanks or by one comma, with
// optional brackets; a string as typed, or in double quotes as formatValue
// writes it; a time as [-]seconds[.fraction] with up to nine decimals, stored
// normalized. The whole text must be the value: an empty element, a stray
// character, a NUL, an unknown escape, a number out of the type's range and
// a non-zero number the type would store as 0 are refused. parseValue throws
// std::invalid_argument with a message naming the offending text.
//
// Thread safety: the functions hold no state.
#ifndef ORV_PLUGINS_MEMORY_VALUETEXT_H
#define ORV_PLUGINS_MEMORY_VALUETEXT_H

#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "orv/types.h"
#include "shownText.h"

namespace orvmemory {

// The console's one escape set (see shownText.h).
using orvplugins::escapedText;
using orvplugins::quotedText;
using orvplugins::shownMessage;
using orvplugins::shownText;

// The labels of an enumeration, escaped, separated by ", ".
std::string labelList(const std::list<std::string>& labels);

std::string formatValue(std::int32_t value);
std::string formatValue(std::int64_t value);
std::string formatValue(float value);
std::string formatValue(double value);
std::string formatValue(const std::vector<bool>& value);
std::string formatValue(const std::vector<std::uint8_t>& value);
std::string formatValue(const std::vector<std::uint16_t>& value);
std::string formatValue(const std::vector<std::uint32_t>& value);
std::string formatValue(const std::vector<std::int8_t>& value);
std::string formatValue(const std::vector<std::int16_t>& value);
std::string formatValue(const std::vector<std::int32_t>& value);
std::string formatValue(const std::vector<std::int64_t>& value);
std::string formatValue(const std::vector<float>& value);
std::string formatValue(const std::vector<double>& value);
std::string formatValue(const std::string& value);
std::string formatValue(const timespec& value);
std::string formatValue(const std::vector<timespec>& value);
std::string formatValue(const orv::timestamp_t& value);

// Parses text into the value type of the output argument.
void parseValue(const std::string& text, std::int32_t* value);
void parseValue(const std::string& text, std::int64_t* value);
void parseValue(const std::string& text, float* value);
void parseValue(const std::string& text, double* value);
void parseValue(const std::string& text, std::vector<bool>* value);
// A bool vector of a PV with labels: an element may also be its first label
// (false) or its second (true).
void parseValue(const std::string& text, std::vector<bool>* value, const std::list<std::string>& labels);
void parseValue(const std::string& text, std::vector<std::uint8_t>* value);
void parseValue(const std::string& text, std::vector<std::uint16_t>* value);
void parseValue(const std::string& text, std::vector<std::uint32_t>* value);
void parseValue(const std::string& text, std::vector<std::int8_t>* value);
void parseValue(const std::string& text, std::vector<std::int16_t>* value);
void parseValue(const std::string& text, std::vector<std::int32_t>* value);
void parseValue(const std::string& text, std::vector<std::int64_t>* value);
void parseValue(const std::string& text, std::vector<float>* value);
void parseValue(const std::string& text, std::vector<double>* value);
void parseValue(const std::string& text, std::string* value);
void parseValue(const std::string& text, timespec* value);
void parseValue(const std::string& text, std::vector<timespec>* value);
void parseValue(const std::string& text, orv::timestamp_t* value);

// The name of a value-type code ("int32", "float64[]", ...).
std::string dataTypeName(orv::dataType_t type);

}  // namespace orvmemory

#endif
