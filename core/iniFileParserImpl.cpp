/*
 * Turns INI text into a map of sections, each a map of keys to values, in a single pass made by
 * the constructor. A line goes to getSection first, which may switch the current section, and
 * otherwise to getKeyValue, whose result is stored under that section. Both cut the line with trim
 * and findFirstUnescapedChar. Look-ups find their section through sectionKeys, which throws when
 * it has no entry, and a stored value is returned by reference, valid as long as the object lives.
 */
#include "core/iniFileParserImpl.h"

#include <ios>

#include "core/internalExceptions.h"

namespace orv {

const std::string IniFileParserImpl::m_spaces(" \t\r\n");
const std::string IniFileParserImpl::m_quotes("'\"");

namespace {

// One line without its line feed. False once nothing more can be read; a
// stream that throws on end of file (a caller's exception mask) ends the same
// way, and the caller tells end of file from failure by the stream's state.
bool readLine(std::istream& stream, std::string& line) {
    try {
        return static_cast<bool>(std::getline(stream, line));
    } catch (const std::ios_base::failure&) {
        return false;
    }
}

}  // namespace

IniFileParserImpl::IniFileParserImpl(std::istream& stream) {
    std::string currentSection;
    std::size_t lineNumber = 0;
    std::string line;
    while (readLine(stream, line)) {
        ++lineNumber;
        try {
            // An empty name falls through as well: "[]" reaches getKeyValue, which finds no equals
            // sign and throws.
            const std::string declared = getSection(line);
            if (!declared.empty()) {
                currentSection = declared;
                continue;
            }
            std::pair<std::string, std::string> keyValue = getKeyValue(line);
            // A section's entry is made with its first key, so look-ups in a bare header's section
            // throw. A repeated header adds to the same section, and a repeated key keeps its last
            // value.
            if (!keyValue.first.empty()) {
                m_sections[currentSection][keyValue.first] = std::move(keyValue.second);
            }
        } catch (const INIParserError& error) {
            throw INIParserSyntaxError("Syntax error on line " + std::to_string(lineNumber) + ": " + error.what(),
                                       statusError);
        }
    }
    // Reading stops at end of file or on a failure; a failure must not pass
    // for a shorter text.
    if (stream.bad() || !stream.eof()) {
        throw INIParserSyntaxError("Read error on line " + std::to_string(lineNumber + 1) +
                                       ": the stream failed before its end",
                                   statusError);
    }
}

const IniFileParserImpl::keys_t& IniFileParserImpl::sectionKeys(const std::string& section) const {
    const auto found = m_sections.find(section);
    if (found == m_sections.end()) {
        throw INIParserMissingSection("The section " + section + " is missing from the INI file", statusError);
    }
    return found->second;
}

const std::string& IniFileParserImpl::getString(const std::string& section, const std::string& key,
                                                const std::string& defaultValue) const {
    if (key.empty()) {
        return defaultValue;
    }
    const keys_t& keys = sectionKeys(section);
    const auto found = keys.find(key);
    return found == keys.end() ? defaultValue : found->second;
}

bool IniFileParserImpl::keyExists(const std::string& section, const std::string& key) const {
    const keys_t& keys = sectionKeys(section);
    return keys.find(key) != keys.end();
}

std::list<std::string> IniFileParserImpl::getSections() const {
    std::list<std::string> names;
    for (const auto& section : m_sections) {
        names.push_back(section.first);
    }
    return names;
}

std::string IniFileParserImpl::trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(m_spaces);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(m_spaces);
    // For "  a b " first is 2 and last is 4, which keeps three characters including the inner
    // blank.
    return text.substr(first, last - first + 1);
}

std::string IniFileParserImpl::getSection(const std::string& line) {
    const std::string trimmed = trim(line);
    if (trimmed.empty() || trimmed[0] != '[') {
        return std::string();
    }
    const std::size_t close = findFirstUnescapedChar(trimmed, ']', 1);
    if (close == std::string::npos) {
        return std::string();
    }
    // In "[ motor ] x" close is 8: the seven characters between the brackets are trimmed to
    // "motor", and the text behind them is dropped.
    return trim(trimmed.substr(1, close - 1));
}

std::pair<std::string, std::string> IniFileParserImpl::getKeyValue(const std::string& line) {
    static const std::string commentStart("#;");

    const std::size_t equals = findFirstUnescapedChar(line, '=', 0);
    if (equals == std::string::npos) {
        const std::string trimmed = trim(line);
        if (trimmed.empty() || commentStart.find(trimmed[0]) != std::string::npos) {
            return std::pair<std::string, std::string>();
        }
        throw INIParserSyntaxError("Syntax error", statusError);
    }

    std::string key = trim(line.substr(0, equals));
    if (key.empty()) {
        throw INIParserSyntaxError("Syntax error", statusError);
    }

    const std::string valueText = trim(line.substr(equals + 1));
    if (valueText.empty()) {
        return std::make_pair(std::move(key), std::string());
    }
    if (m_quotes.find(valueText[0]) != std::string::npos) {
        // Only the kind of quote that opened the value closes it; the other kind is plain text
        // inside. The search starts at 1 to pass over the opening quote.
        const std::size_t close = findFirstUnescapedChar(valueText, valueText[0], 1);
        if (close == std::string::npos) {
            throw INIParserSyntaxError("Syntax error", statusError);
        }
        return std::make_pair(std::move(key), valueText.substr(1, close - 1));
    }
    // An unquoted value ends at its first blank: "5 ; note" gives "5". Without a blank, npos makes
    // substr take everything.
    return std::make_pair(std::move(key), valueText.substr(0, valueText.find_first_of(m_spaces)));
}

std::size_t IniFileParserImpl::findFirstUnescapedChar(const std::string& text, char character, std::size_t start) {
    for (std::size_t position = start; position < text.size(); ++position) {
        // In "a\=b=c" the sign at 2 is skipped and 4 is returned. The backslash is not removed, so
        // the key becomes "a\=b".
        if (text[position] == character && (position == 0 || text[position - 1] != '\\')) {
            return position;
        }
    }
    return std::string::npos;
}

}  // namespace orv
