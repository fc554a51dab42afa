// orv::IniFileParser: a small reader of INI text.
//
// The whole stream is read once, at construction, into a table of sections;
// look-ups never touch the stream again.
//
//   std::istringstream text("[camera]\nexposure = 10\n");
//   orv::IniFileParser ini(text);
//   const std::string& exposure = ini.getString("camera", "exposure", "1");
//
// Syntax: "[name]" opens a section; "key = value" defines a key; a value in
// quotes (' or ") may hold blanks, an unquoted one ends at its first blank;
// lines starting with '#' or ';' are comments; a backslash escapes the next
// '=', ']' or quote. A malformed line fails construction with
// "Syntax error on line N: Syntax error"; so does, with its own message, a
// stream that fails before its end.
//
// Thread safety: the const look-ups may run on several threads at once.
#ifndef ORV_INIFILEPARSER_H
#define ORV_INIFILEPARSER_H

#include <istream>
#include <memory>
#include <string>

#include "orv/export.h"

namespace orv {

class IniFileParserImpl;

class ORV_API IniFileParser {
public:
    // Throws an orv::OrvError for a malformed line or a stream that fails.
    explicit IniFileParser(std::istream& stream);
    IniFileParser(const IniFileParser& other);
    IniFileParser& operator=(const IniFileParser& other);
    ~IniFileParser();

    // The stored value, or the default. Throws (an orv::OrvError) when the
    // section does not exist and the key is not empty.
    const std::string& getString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const;
    bool keyExists(const std::string& section, const std::string& key) const;

private:
    std::shared_ptr<IniFileParserImpl> m_implementation;
};

}  // namespace orv

#endif
