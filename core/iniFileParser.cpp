/*
 * Forwards the look-ups of the exported handle to the IniFileParserImpl that its constructor
 * builds from the stream; copies of the handle share that one table.
 */
#include "orv/iniFileParser.h"

#include "core/iniFileParserImpl.h"

namespace orv {

IniFileParser::IniFileParser(std::istream& stream) : m_implementation(std::make_shared<IniFileParserImpl>(stream)) {}

IniFileParser::IniFileParser(const IniFileParser& other) = default;

IniFileParser& IniFileParser::operator=(const IniFileParser& other) = default;

IniFileParser::~IniFileParser() = default;

// The result may be defaultValue itself, so that argument must outlive the returned reference.
const std::string& IniFileParser::getString(const std::string& section, const std::string& key,
                                            const std::string& defaultValue) const {
    return m_implementation->getString(section, key, defaultValue);
}

bool IniFileParser::keyExists(const std::string& section, const std::string& key) const {
    return m_implementation->keyExists(section, key);
}

}  // namespace orv
