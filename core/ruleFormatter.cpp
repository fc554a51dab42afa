/*
 * Splits a naming rule once into a prefix, an optional conversion and a suffix, then builds each
 * result from those parts. The constructor does all the checking, so apply only puts the stored
 * pieces together. With the rule "PV%4s" the name "ab" gets a fill of 2 blanks on its left, and
 * the last step turns the result into "PV00ab".
 */
#include "core/ruleFormatter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace orv {

namespace {

bool isFlag(char character) {
    return character == '-' || character == '0' || character == ' ' || character == '+' || character == '#';
}

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// Reads decimal digits from position on. Saturates instead of overflowing: the
// output is bounded anyway, so only "very large" matters.
std::size_t readNumber(const std::string& text, std::size_t& position) {
    // A sixteenth of the range leaves room for one more step: saturation times 10 plus 9 still
    // fits, so the sum cannot wrap before min cuts it. Without any digit the result is 0.
    const std::size_t saturation = std::numeric_limits<std::size_t>::max() / 16;
    std::size_t value = 0;
    while (position < text.size() && isDigit(text[position])) {
        value = std::min(saturation, value * 10 + static_cast<std::size_t>(text[position] - '0'));
        ++position;
    }
    return value;
}

}  // namespace

RuleFormatter::RuleFormatter(const std::string& rule) {
    std::size_t position = 0;
    while (position < rule.size()) {
        std::string& literal = m_hasConversion ? m_suffix : m_prefix;
        if (rule[position] != '%') {
            literal += rule[position++];
            continue;
        }
        // A single '%' at the very end fails this test and is refused below as an unfinished
        // conversion.
        if (position + 1 < rule.size() && rule[position + 1] == '%') {
            literal += '%';
            position += 2;
            continue;
        }

        ++position;
        bool leftAligned = false;
        while (position < rule.size() && isFlag(rule[position])) {
            leftAligned = leftAligned || rule[position] == '-';
            ++position;
        }
        // A leading 0 has already been taken as a flag, so "%05.3s" gives width 5 and precision 3.
        // A '.' without digits means precision 0, which drops the whole name.
        const std::size_t width = readNumber(rule, position);
        bool hasPrecision = false;
        std::size_t precision = 0;
        if (position < rule.size() && rule[position] == '.') {
            ++position;
            hasPrecision = true;
            precision = readNumber(rule, position);
        }
        if (position == rule.size()) {
            throw std::invalid_argument("the rule ends inside a conversion");
        }
        if (rule[position] != 's') {
            throw std::invalid_argument(std::string("the conversion may only be s, not '") + rule[position] + "'");
        }
        if (m_hasConversion) {
            throw std::invalid_argument("only one string conversion is allowed");
        }
        m_hasConversion = true;
        m_leftAligned = leftAligned;
        m_width = width;
        m_hasPrecision = hasPrecision;
        m_precision = precision;
        ++position;
    }
}

std::string RuleFormatter::apply(const std::string& name) const {
    std::string result;
    const auto append = [&result](const char* text, std::size_t count) {
        // The result never grows beyond maxLength, so this subtraction cannot wrap; once the limit
        // is reached, further text is dropped.
        result.append(text, std::min(count, maxLength - result.size()));
    };
    const auto pad = [&result](std::size_t count) { result.append(std::min(count, maxLength - result.size()), ' '); };

    append(m_prefix.data(), m_prefix.size());
    if (m_hasConversion) {
        const std::size_t length = m_hasPrecision ? std::min(m_precision, name.size()) : name.size();
        // The sizes are unsigned: without the test, a name longer than the width would give a huge
        // fill.
        const std::size_t fill = m_width > length ? m_width - length : 0;
        if (!m_leftAligned) {
            pad(fill);
        }
        append(name.data(), length);
        if (m_leftAligned) {
            pad(fill);
        }
        append(m_suffix.data(), m_suffix.size());
    }
    std::replace(result.begin(), result.end(), ' ', '0');
    return result;
}

}  // namespace orv
