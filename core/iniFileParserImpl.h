// orv::IniFileParserImpl: the table of sections, keys and values read from
// INI text, behind the exported orv::IniFileParser handle and the naming rules.
//
// The constructor reads the whole stream into the table and throws
// orv::INIParserSyntaxError, naming the line, on the first malformed line or
// when the stream fails before its end. Look-ups never change the table.
//
// The static helpers read one line each; they are public so that each rule of
// the syntax can be checked on its own.
//
// Thread safety: the table is written only by the constructor, so the const
// look-ups of one object may run on several threads at once.
#ifndef ORV_CORE_INIFILEPARSERIMPL_H
#define ORV_CORE_INIFILEPARSERIMPL_H

#include <cstddef>
#include <istream>
#include <list>
#include <map>
#include <string>
#include <utility>

namespace orv {

class IniFileParserImpl {
public:
    explicit IniFileParserImpl(std::istream& stream);

    // The stored value, or the default; an empty key returns the default
    // without looking at the section. Throws orv::INIParserMissingSection when
    // the key is not empty and the section holds no key.
    const std::string& getString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const;
    // Throws orv::INIParserMissingSection when the section holds no key.
    bool keyExists(const std::string& section, const std::string& key) const;
    // Every section that holds a key, in ascending order; the empty name
    // stands for the keys written before the first header.
    std::list<std::string> getSections() const;

    // The text without blank characters at both ends.
    static std::string trim(const std::string& text);
    // The name a "[name]" line declares, or the empty string.
    static std::string getSection(const std::string& line);
    // The key and value a line defines; both empty for a blank or comment
    // line. Throws orv::INIParserSyntaxError for a malformed line.
    static std::pair<std::string, std::string> getKeyValue(const std::string& line);
    // The first position at or after start holding the character without a
    // backslash just before it, or std::string::npos.
    static std::size_t findFirstUnescapedChar(const std::string& text, char character, std::size_t start);

    // Blank characters: blank, tab, carriage return, line feed.
    static const std::string m_spaces;
    // Characters that may open a quoted value.
    static const std::string m_quotes;

private:
    typedef std::map<std::string, std::string> keys_t;

    const keys_t& sectionKeys(const std::string& section) const;

    std::map<std::string, keys_t> m_sections;
};

}  // namespace orv

#endif
