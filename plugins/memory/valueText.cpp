/*
 * Converts values of each type a PV can carry to one line of text and back. Output enters through
 * the formatValue overloads, input through the parseValue overloads; both pass scalars to one
 * helper per kind and lists to a shared routine that applies that helper to each element. Input is
 * trimmed first, then checked so that the whole text must be consumed, and refusals leave as
 * std::invalid_argument quoting the text. A target is assigned only after its entire text has
 * parsed, so a refused text leaves the old value in place. Nothing is kept between calls.
 */
#include "valueText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <list>
#include <stdexcept>
#include <type_traits>

namespace orvmemory {

namespace {

// Strips blanks, tabs, carriage returns and newlines from both ends only: " 12\r\n" has first 1
// and last 2, which gives "12".
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone must end here, since substr throws std::out_of_range when it starts at
    // npos.
    if (first == std::string::npos) return std::string();
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The value of one hexadecimal digit in either case, so 'b' gives 1 + 10 = 11. Anything else gives
// -1, which parseString tests for before it combines two digits.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string labelList(const std::list<std::string>& labels) {
    std::string text;
    // The separator goes in front of a label once there is text already, so the list never ends in
    // a comma.
    for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + escapedText(label, 0);
    return text;
}

namespace {

std::string quoted(const std::string& text) {
    return quotedText(text);
}

// Builds the exception and leaves the throw to the caller. `expected` must read on after "is not",
// article included, as in "a 32-bit integer".
std::invalid_argument badValue(const std::string& text, const std::string& expected) {
    return std::invalid_argument(quoted(text) + " is not " + expected);
}

// Has the same exception type as badValue, so a caller can tell the two only by their message.
std::invalid_argument outOfRange(const std::string& text, const std::string& expected) {
    return std::invalid_argument(quoted(text) + " is out of range for " + expected);
}

// Where strtoll and its kin stopped reading must be the end of the whole
// text: a NUL inside the text ends the C string early and must not hide what
// follows it.
bool readToTheEnd(const std::string& text, const char* end) {
    return end == text.c_str() + text.size();
}

// strtoll and its kin skip leading white space the trimming leaves (a
// vertical tab, a form feed): the number must start right away, or a sign
// check would look at that byte and a negative number could wrap.
bool startsWithSpace(const std::string& text) {
    // The cast matters for bytes above 127: isspace has undefined behaviour for a negative char.
    return !text.empty() && std::isspace(static_cast<unsigned char>(text[0])) != 0;
}

// Decimal, or hexadecimal after "0x"; a leading zero does not mean octal.
int integerBase(const std::string& text) {
    // The sign is stepped over to look for the prefix: "-0x1F" has digits 1 and base 16, giving
    // -31, while "010" stays decimal ten. For a lone "-" the comparison starts at the end of the
    // text, which compare allows, and base 10 results.
    std::size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    return text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0 ? 16 : 10;
}

// Signed and unsigned integers within the range of T; the whole text must
// be the number.
template <typename T>
T parseInteger(const std::string& rawText, const std::string& expected) {
    // The trimmed copy is what gets parsed, but errors quote rawText, so the user sees what was
    // typed.
    const std::string text = trimmed(rawText);
    if (text.empty() || startsWithSpace(text)) throw badValue(rawText, expected);
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would look like an overflow here.
    errno = 0;
    // An ordinary if, so both branches are compiled for each T and every cast in them must be
    // valid for signed and unsigned types alike.
    if (std::numeric_limits<T>::is_signed) {
        long long parsed = std::strtoll(text.c_str(), &end, integerBase(text));
        // No digits at all, as in "-", leaves end at the start. "0x" alone reads just the zero and
        // stops at the x, so the second test refuses it.
        if (end == text.c_str() || !readToTheEnd(text, end)) throw badValue(rawText, expected);
        // For int8_t, "300" parses as 300 and fails against 127. For a 64-bit T the limits equal
        // those of long long, so errno alone reveals the overflow.
        if (errno == ERANGE || parsed < static_cast<long long>(std::numeric_limits<T>::min()) ||
            parsed > static_cast<long long>(std::numeric_limits<T>::max())) {
            throw outOfRange(rawText, expected);
        }
        return static_cast<T>(parsed);
    }
    // strtoull accepts a minus sign and wraps, turning "-1" into its largest value, so the sign is
    // refused before the call. This refuses "-0" as well.
    if (text[0] == '-') throw badValue(rawText, expected);
    unsigned long long parsed = std::strtoull(text.c_str(), &end, integerBase(text));
    if (end == text.c_str() || !readToTheEnd(text, end)) throw badValue(rawText, expected);
    // The limit of T catches what fits the wide type only: "70000" for uint16_t exceeds 65535.
    if (errno == ERANGE || parsed > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
        throw outOfRange(rawText, expected);
    }
    return static_cast<T>(parsed);
}

// A number too large for T is out of range, and so is one too small to be
// told from zero, which T would store as 0; subnormal values are taken. The
// text is read straight into T, so a float is rounded once.
template <typename T>
T parseFloating(const std::string& rawText) {
    // Named only in range errors; malformed text is reported as not being "a number", whatever T
    // is.
    const char* typeName = std::is_same<T, float>::value ? "a 32-bit float" : "a 64-bit float";
    const std::string text = trimmed(rawText);
    if (text.empty() || startsWithSpace(text)) throw badValue(rawText, "a number");
    char* end = nullptr;
    errno = 0;
    T parsed;
    // Reading through double first and narrowing afterwards would round a float twice.
    if constexpr (std::is_same<T, float>::value) {
        parsed = std::strtof(text.c_str(), &end);
    } else {
        parsed = std::strtod(text.c_str(), &end);
    }
    if (end == text.c_str() || !readToTheEnd(text, end)) throw badValue(rawText, "a number");
    // As a float, "1e39" overflows to infinity and "1e-50" drops to 0, both with ERANGE. A typed
    // "inf" or "0" sets no ERANGE and is accepted, which is why the result and errno are tested
    // together.
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) throw outOfRange(rawText, typeName);
    return parsed;
}

// "[a, b c]" or "a b c": the elements, separated by a comma or by blanks,
// with optional brackets. A comma with no element before or after it is an
// error, so a typing slip never drops or invents an element.
std::vector<std::string> elementsOf(const std::string& rawText) {
    // Empty text and "[]" both give no elements, so an empty vector can be entered either way.
    std::string text = trimmed(rawText);
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') {
            throw std::invalid_argument(quoted(rawText) + " lacks its closing bracket");
        }
        // The inside of the brackets is not trimmed again; the search for the first non-blank
        // below skips any padding.
        text = text.substr(1, text.size() - 2);
    } else if (!text.empty() && text.back() == ']') {
        throw std::invalid_argument(quoted(rawText) + " lacks its opening bracket");
    }
    const std::string separators = ", \t";
    std::vector<std::string> elements;
    bool afterComma = false;
    std::size_t position = text.find_first_not_of(" \t");
    while (position != std::string::npos) {
        // An element must start here, so a comma means one is missing. In "a,,b" the first comma
        // is consumed after "a" and the second is met here; a leading comma is met on the first
        // pass.
        if (text[position] == ',') throw std::invalid_argument(quoted(rawText) + " has an empty element");
        std::size_t end = text.find_first_of(separators, position);
        elements.push_back(text.substr(position, end == std::string::npos ? std::string::npos : end - position));
        afterComma = false;
        // Blanks after an element are skipped before looking for a comma, so "a , b" and "a,b"
        // split alike, and blanks alone also separate.
        position = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
        if (position != std::string::npos && text[position] == ',') {
            afterComma = true;
            // Steps over one comma and the blanks behind it. If nothing follows, position becomes
            // npos and the loop ends with afterComma still set.
            position = text.find_first_not_of(" \t", position + 1);
        }
    }
    // Catches a trailing comma as in "a,", which the check inside the loop cannot see because no
    // further pass runs.
    if (afterComma) throw std::invalid_argument(quoted(rawText) + " has an empty element");
    return elements;
}

// parseElement gets one element at a time and throws to refuse it. Results gather in a local
// vector, so a bad third element does not leave the first two in the target.
template <typename T, typename Parse>
void parseVector(const std::string& text, std::vector<T>* value, Parse parseElement) {
    std::vector<T> parsed;
    for (const std::string& element : elementsOf(text)) parsed.push_back(parseElement(element));
    *value = std::move(parsed);
}

// The lambda keeps the pointer `expected`, not a copy of the text, so it must stay valid during
// the call; the callers pass literals.
template <typename T>
void parseIntegerVector(const std::string& text, std::vector<T>* value, const char* expected) {
    parseVector(text, value, [expected](const std::string& element) { return parseInteger<T>(element, expected); });
}

// An empty vector gives "[]", which elementsOf reads back as no elements.
template <typename T, typename Format>
std::string formatVector(const std::vector<T>& value, Format formatElement) {
    std::string text = "[";
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (index != 0) text += ", ";
        text += formatElement(value[index]);
    }
    return text + "]";
}

template <typename T>
std::string formatIntegerVector(const std::vector<T>& value) {
    // 8-bit and 16-bit elements are promoted to int by to_string, so a uint8_t of 65 is shown as
    // 65 and not as a letter.
    return formatVector(value, [](T element) { return std::to_string(element); });
}

// The fewest digits that read back to the same value, in the form printf's
// "%g" with the type's full precision would choose: fixed notation for
// exponents from -5 to one below that precision, scientific otherwise.
template <typename T>
std::string formatNumber(T value) {
    // Both forms fit with room to spare because fixed notation is used for moderate exponents
    // only. Letting it cover more would need a larger buffer: 1e300 takes 301 digits.
    char buffer[64];
    // The scientific form comes first because it shows the decimal exponent. It is copied into a
    // string, as the buffer is written again for the fixed form.
    const std::to_chars_result scientific =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, scientific.ptr);
    // Infinity and NaN are written as words with no exponent to read.
    if (!std::isfinite(value)) return text;
    const int exponent = std::atoi(text.c_str() + text.find('e') + 1);
    // For double, max_digits10 is 17, for float 9. So 0.0001 has exponent -4 and prints as 0.0001,
    // while 0.00001 prints as 1e-05; the double 1e16 is written out in full and 1e17 stays
    // scientific.
    if (exponent < -4 || exponent >= std::numeric_limits<T>::max_digits10) return text;
    const std::to_chars_result fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, fixed.ptr);
}

// Completes the phrase "is not ..." in badValue, and also ends the longer message of the labelled
// bool vector.
const char* const booleanForms = "a boolean (0, 1, true or false)";

// Reports failure by its result instead of throwing, so that each caller words its own error.
// Matching is exact: "True" is refused, and value is then left untouched.
bool readBool(const std::string& text, bool* value) {
    const bool isTrue = text == "1" || text == "true";
    if (!isTrue && text != "0" && text != "false") return false;
    *value = isTrue;
    return true;
}

bool parseBool(const std::string& text) {
    bool value = false;
    if (!readBool(text, &value)) throw badValue(text, booleanForms);
    return value;
}

const long nanosecondsPerSecond = 1000000000;

// "[-]seconds[.fraction]" in decimal with at most nine fraction digits, as a
// normalized timespec: the nanoseconds count up from tv_sec, so -0.25 is
// {-1, 750000000}. A time beyond the range of tv_sec is refused.
timespec parseTime(const std::string& rawText) {
    const std::string text = trimmed(rawText);
    const std::string expected = "a time (seconds[.fraction])";
    const char* digits = "0123456789";
    // The sign is kept apart from the digits because a whole part of zero, as in "-0.25", cannot
    // carry it.
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t wholeStart = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // When nothing but digits follows, the search returns npos, and min turns that into the end of
    // the text. For "12.5" the whole part is [0, 2).
    const std::size_t wholeEnd = std::min(text.find_first_not_of(digits, wholeStart), text.size());
    // At least one whole digit is required, so empty text, "-" and ".5" are refused.
    if (wholeEnd == wholeStart) throw badValue(rawText, expected);
    std::string fraction;
    if (wholeEnd != text.size()) {
        fraction = text.substr(wholeEnd + 1);
        // "12." is refused for its empty fraction. More than nine digits are refused rather than
        // rounded, which also keeps the padding length below from wrapping.
        if (text[wholeEnd] != '.' || fraction.empty() || fraction.size() > 9 ||
            fraction.find_first_not_of(digits) != std::string::npos) {
            throw badValue(rawText, expected);
        }
    }
    // Padding on the right gives the digits their weight: "25" becomes "250000000", a quarter of a
    // second, instead of 25 nanoseconds.
    fraction.append(9 - fraction.size(), '0');
    const long nanoseconds = std::strtol(fraction.c_str(), nullptr, 10);

    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.substr(wholeStart, wholeEnd - wholeStart).c_str(), nullptr, 10);
    const unsigned long long latest = static_cast<unsigned long long>(std::numeric_limits<time_t>::max());
    // Below zero a fraction takes one more whole second: -1.25 is -2 + 0.75.
    const unsigned long long largest = negative ? (nanoseconds == 0 ? latest + 1 : latest) : latest;
    // The limit is checked on the unsigned magnitude before any conversion to time_t. Below zero
    // without a fraction it is one higher, since a signed range reaches one further down.
    if (errno == ERANGE || magnitude > largest) throw outOfRange(rawText, "a time");

    timespec parsed{};
    if (!negative) {
        parsed.tv_sec = static_cast<time_t>(magnitude);
        parsed.tv_nsec = nanoseconds;
    } else if (nanoseconds == 0) {
        // Minus the magnitude, computed so that the earliest time does not overflow.
        parsed.tv_sec = magnitude == 0 ? 0 : -static_cast<time_t>(magnitude - 1) - 1;
    } else {
        // The fraction is nonzero here, so the nanoseconds land within 1 to 999999999. For -2.25
        // this gives -3 and 750000000.
        parsed.tv_sec = -static_cast<time_t>(magnitude) - 1;
        parsed.tv_nsec = nanosecondsPerSecond - nanoseconds;
    }
    return parsed;
}

// Plain text is taken as it stands; text in double quotes is taken without
// them, with the escapes that escapedText writes: \" \\ \n \t \r and
// \xHH. Any other backslash sequence is refused, so a typing slip is never
// stored as something else.
std::string parseString(const std::string& rawText) {
    const std::string text = trimmed(rawText);
    // Unquoted text is returned untrimmed, so its outer blanks belong to the value. Blanks around
    // a quoted text are dropped.
    if (text.empty() || text.front() != '"') return rawText;
    std::string parsed;
    for (std::size_t index = 1; index < text.size(); ++index) {
        char character = text[index];
        if (character == '"') {
            // The text is already trimmed, so a closing quote must be its last character.
            if (index + 1 != text.size()) {
                throw std::invalid_argument(quoted(rawText) + " has text after its closing quote");
            }
            return parsed;
        }
        if (character != '\\') {
            parsed += character;
            continue;
        }
        // A backslash with nothing after it leaves the loop and is reported as a missing closing
        // quote.
        if (index + 1 == text.size()) break;
        const char escape = text[++index];
        // In this switch `continue` goes on with the next character of the text, whereas `break`
        // drops to the throw below it. A new escape must therefore end in `continue`.
        switch (escape) {
            case '"':
            case '\\': parsed += escape; continue;
            case 'n': parsed += '\n'; continue;
            case 't': parsed += '\t'; continue;
            case 'r': parsed += '\r'; continue;
            case 'x': {
                const int high = index + 1 < text.size() ? hexValue(text[index + 1]) : -1;
                const int low = index + 2 < text.size() ? hexValue(text[index + 2]) : -1;
                if (high >= 0 && low >= 0) {
                    // Exactly two digits are taken: \x41 gives 4 * 16 + 1 = 65, and a digit after
                    // them is ordinary text. The index stops on the second digit, and the loop
                    // steps past it.
                    parsed += static_cast<char>(high * 16 + low);
                    index += 2;
                    continue;
                }
                break;
            }
            default: break;
        }
        // index stands on the letter after the backslash. A bad \x is quoted with the two
        // characters that should be digits, or fewer when the text ends early, as substr stops
        // there.
        const std::string sequence = text.substr(index - 1, escape == 'x' ? 4 : 2);
        throw std::invalid_argument(quoted(rawText) + " has the unknown escape " + quoted(sequence) +
                                    " (known: \\\" \\\\ \\n \\t \\r \\xHH)");
    }
    throw std::invalid_argument(quoted(rawText) + " lacks its closing quote");
}

// Signed seconds with nine decimals, the mirror of parseTime. A timespec
// whose nanoseconds lie outside [0, 999999999] has no such text and is shown
// as its two fields.
std::string formatTime(const timespec& value) {
    // The braced form, such as {5, -1}, is for display; parseTime refuses it.
    if (value.tv_nsec < 0 || value.tv_nsec >= nanosecondsPerSecond) {
        return "{" + std::to_string(static_cast<long long>(value.tv_sec)) + ", " +
               std::to_string(static_cast<long long>(value.tv_nsec)) + "}";
    }
    const bool negative = value.tv_sec < 0;
    // The magnitude in unsigned arithmetic, so the earliest time does not overflow.
    unsigned long long whole = static_cast<unsigned long long>(value.tv_sec);
    long nanoseconds = value.tv_nsec;
    if (negative && nanoseconds != 0) {
        // Undoes the borrow made by parseTime: {-1, 750000000} gives whole 0 and 250000000
        // nanoseconds, shown as -0.250000000. Adding 1 before the conversion cannot overflow, as
        // tv_sec is negative.
        whole = 0ULL - static_cast<unsigned long long>(value.tv_sec + 1);
        nanoseconds = nanosecondsPerSecond - nanoseconds;
    } else if (negative) {
        whole = 0ULL - whole;
    }
    std::string fraction = std::to_string(nanoseconds);
    // Leading zeros keep the place value: 5000 nanoseconds become "000005000".
    fraction.insert(0, 9 - fraction.size(), '0');
    // The sign comes from the flag, because whole may be 0 for a negative time.
    return (negative ? "-" : "") + std::to_string(whole) + "." + fraction;
}

}  // namespace

std::string formatValue(std::int32_t value) {
    return std::to_string(value);
}
std::string formatValue(std::int64_t value) {
    return std::to_string(value);
}
std::string formatValue(float value) {
    // Formatted as a float, without widening: 0.1f gives 0.1, where its double value would need
    // many more digits to read back.
    return formatNumber(value);
}
std::string formatValue(double value) {
    return formatNumber(value);
}
std::string formatValue(const std::vector<bool>& value) {
    std::string text = "[";
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (index != 0) text += ", ";
        // Always digits, even for a PV with labels; readBool takes them back.
        text += value[index] ? "1" : "0";
    }
    return text + "]";
}
std::string formatValue(const std::vector<std::uint8_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<std::uint16_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<std::uint32_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<std::int8_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<std::int16_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<std::int32_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<std::int64_t>& value) {
    return formatIntegerVector(value);
}
std::string formatValue(const std::vector<float>& value) {
    return formatVector(value, [](float element) { return formatNumber(element); });
}
std::string formatValue(const std::vector<double>& value) {
    return formatVector(value, [](double element) { return formatNumber(element); });
}
std::string formatValue(const std::string& value) {
    // The quotes make parseString undo the escapes and keep outer blanks as part of the value.
    return "\"" + escapedText(value, '"') + "\"";
}
std::string formatValue(const timespec& value) {
    return formatTime(value);
}
std::string formatValue(const std::vector<timespec>& value) {
    return formatVector(value, formatTime);
}
std::string formatValue(const orv::timestamp_t& value) {
    return formatTime(value.timestamp) + " id=" + std::to_string(value.id) +
           " edge=" + std::to_string(static_cast<unsigned>(value.edge));
}

void parseValue(const std::string& text, std::int32_t* value) {
    *value = parseInteger<std::int32_t>(text, "a 32-bit integer");
}
void parseValue(const std::string& text, std::int64_t* value) {
    *value = parseInteger<std::int64_t>(text, "a 64-bit integer");
}
void parseValue(const std::string& text, float* value) {
    *value = parseFloating<float>(text);
}
void parseValue(const std::string& text, double* value) {
    *value = parseFloating<double>(text);
}
void parseValue(const std::string& text, std::vector<bool>* value) {
    parseVector(text, value, parseBool);
}
void parseValue(const std::string& text, std::vector<bool>* value, const std::list<std::string>& labels) {
    // Also guards the code below, which takes the first label without checking that there is one.
    if (labels.empty()) return parseValue(text, value);
    // Only the first two labels name a value.
    std::list<std::string> named(labels.begin(), std::next(labels.begin(), std::min<std::size_t>(labels.size(), 2)));
    // With labels Off and On, a refused element "x" is reported as not being one of the labels
    // Off, On or a boolean.
    const std::string expected = "one of the labels " + labelList(named) + " or " + booleanForms;
    parseVector(text, value, [&named, &expected](const std::string& element) {
        bool parsed = false;
        // Labels are tried before the boolean forms, so a label wins when it looks like one: if
        // the first label is "1", the element "1" means false.
        if (element == named.front()) return false;
        if (named.size() == 2 && element == named.back()) return true;
        if (!readBool(element, &parsed)) throw badValue(element, expected);
        return parsed;
    });
}
void parseValue(const std::string& text, std::vector<std::uint8_t>* value) {
    // The element type follows from the vector, but the wording does not, so the two must be kept
    // in step by hand. "[1, 0x10, 255]" gives 1, 16 and 255; 256 is refused.
    parseIntegerVector(text, value, "an 8-bit unsigned integer");
}
void parseValue(const std::string& text, std::vector<std::uint16_t>* value) {
    parseIntegerVector(text, value, "a 16-bit unsigned integer");
}
void parseValue(const std::string& text, std::vector<std::uint32_t>* value) {
    parseIntegerVector(text, value, "a 32-bit unsigned integer");
}
void parseValue(const std::string& text, std::vector<std::int8_t>* value) {
    parseIntegerVector(text, value, "an 8-bit integer");
}
void parseValue(const std::string& text, std::vector<std::int16_t>* value) {
    parseIntegerVector(text, value, "a 16-bit integer");
}
void parseValue(const std::string& text, std::vector<std::int32_t>* value) {
    parseIntegerVector(text, value, "a 32-bit integer");
}
void parseValue(const std::string& text, std::vector<std::int64_t>* value) {
    parseIntegerVector(text, value, "a 64-bit integer");
}
void parseValue(const std::string& text, std::vector<float>* value) {
    parseVector(text, value, [](const std::string& element) { return parseFloating<float>(element); });
}
void parseValue(const std::string& text, std::vector<double>* value) {
    parseVector(text, value, [](const std::string& element) { return parseFloating<double>(element); });
}
void parseValue(const std::string& text, std::string* value) {
    *value = parseString(text);
}
void parseValue(const std::string& text, timespec* value) {
    *value = parseTime(text);
}
void parseValue(const std::string& text, std::vector<timespec>* value) {
    // Each element must be a complete time, as in "[1.5, -0.25]"; one bad time refuses the whole
    // list.
    parseVector(text, value, parseTime);
}
void parseValue(const std::string& text, orv::timestamp_t* value) {
    // The record is split like a vector, so "12.5 7 1" and "[12.5, 7, 1]" mean the same. The
    // fields are bare numbers, without the id= and edge= that formatValue writes.
    std::vector<std::string> fields = elementsOf(text);
    if (fields.size() != 3) throw badValue(text, "a time record (seconds[.fraction] id edge)");
    // Filled in a local record, so a bad id or edge does not leave a new time in the target.
    orv::timestamp_t parsed{};
    parsed.timestamp = parseTime(fields[0]);
    parsed.id = parseInteger<std::int32_t>(fields[1], "a 32-bit integer");
    parsed.edge = parseInteger<std::uint8_t>(fields[2], "an 8-bit unsigned integer");
    *value = parsed;
}

std::string dataTypeName(orv::dataType_t type) {
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator not handled here. A value outside the list falls through to the numbered text at
    // the end.
    switch (type) {
        case orv::dataTypeInt32: return "int32";
        case orv::dataTypeInt64: return "int64";
        case orv::dataTypeFloat32: return "float32";
        case orv::dataTypeFloat64: return "float64";
        case orv::dataTypeBoolArray: return "bool[]";
        case orv::dataTypeUint8Array: return "uint8[]";
        case orv::dataTypeUint16Array: return "uint16[]";
        case orv::dataTypeUint32Array: return "uint32[]";
        case orv::dataTypeInt8Array: return "int8[]";
        case orv::dataTypeInt16Array: return "int16[]";
        case orv::dataTypeInt32Array: return "int32[]";
        case orv::dataTypeInt64Array: return "int64[]";
        case orv::dataTypeFloat32Array: return "float32[]";
        case orv::dataTypeFloat64Array: return "float64[]";
        case orv::dataTypeString: return "string";
        case orv::dataTypeTimespec: return "time";
        case orv::dataTypeTimespecArray: return "time[]";
        case orv::dataTypeTimestamp: return "timestamp";
    }
    return "type " + std::to_string(static_cast<int>(type));
}

}  // namespace orvmemory
