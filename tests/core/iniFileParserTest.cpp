/*
 * Feeds small INI texts to the parser and checks the resulting table, the errors for malformed
 * lines and the behaviour on failing streams. Construction reads the stream and either yields a
 * table or throws; lookups then work on that table alone. Several tests compare addresses rather
 * than values, because getString returns a reference either to the stored value or to the caller's
 * default. The last test repeats the essentials through the public handle, whose copies share one
 * table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "core/iniFileParserImpl.h"
#include "core/internalExceptions.h"
#include "orv/iniFileParser.h"

namespace {

using orv::IniFileParserImpl;

// The stream is destroyed on return, so the parser must have read everything it needs during
// construction.
IniFileParserImpl parse(const std::string& text) {
    std::istringstream stream(text);
    return IniFileParserImpl(stream);
}

// The message of the syntax error a text raises, or "" when it parses.
std::string syntaxErrorOf(const std::string& text) {
    // Only syntax errors are turned into text; another exception escapes and fails the calling
    // test.
    try {
        parse(text);
    } catch (const orv::INIParserSyntaxError& error) {
        EXPECT_EQ(orv::statusError, error.status);
        return error.what();
    }
    return std::string();
}

TEST(IniFileParser, emptyTextHasNoSectionsAndEveryLookupFails) {
    const IniFileParserImpl ini = parse("");
    EXPECT_TRUE(ini.getSections().empty());

    const std::string fallback("fallback");
    // An empty key yields the default even though the section is missing, whereas the non-empty
    // key below throws. The address shows that the caller's own object comes back.
    EXPECT_EQ(&fallback, &ini.getString("any", "", fallback));
    try {
        ini.getString("any", "key", fallback);
        FAIL() << "no exception";
    } catch (const orv::INIParserMissingSection& error) {
        EXPECT_STREQ("The section any is missing from the INI file", error.what());
        EXPECT_EQ(orv::statusError, error.status);
    }
    EXPECT_THROW(ini.keyExists("", "key"), orv::INIParserMissingSection);
}

struct ValueCase {
    std::string text;
    std::string section;
    std::string key;
    std::string value;
};

class IniFileParserValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniFileParserValue, storesTheValueTheLineDefines) {
    const ValueCase& c = GetParam();
    const IniFileParserImpl ini = parse(c.text);
    // Tells a stored empty value, as in "k =", from an absent key. It stops the case early, since
    // getString would otherwise throw or return the default.
    ASSERT_TRUE(ini.keyExists(c.section, c.key)) << c.text;
    EXPECT_EQ(c.value, ini.getString(c.section, c.key, "<default>")) << c.text;
}

// An unquoted value ends at the first blank: "a b" gives "a". A quoted one ends at the next
// unescaped quote of the same kind, and the backslash stays in the result. A line with an unclosed
// or empty bracket is still a pair if it has an equals sign, so "[a=b" stores key "[a" in section
// A. A section opened twice is continued, and the later k replaces 1 with 3.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniFileParserValue,
    ::testing::Values(
        ValueCase{"k = v", "", "k", "v"},
        ValueCase{" \t[ S ]\t \r\n \tk\t=\tv \t\r\n", "S", "k", "v"},
        ValueCase{"[S]\nk = \"a  b\"", "S", "k", "a  b"},
        ValueCase{"k = a b", "", "k", "a"},
        ValueCase{"k = v ; a comment", "", "k", "v"},
        ValueCase{"k = 'say \"hi\"'", "", "k", "say \"hi\""},
        ValueCase{"k = \"it's\"", "", "k", "it's"},
        ValueCase{"k = \"a\\\"b\" c\" tail", "", "k", "a\\\"b"},
        ValueCase{"k = \"\" ignored", "", "k", ""},
        ValueCase{"k =", "", "k", ""},
        ValueCase{"k = a=b", "", "k", "a=b"},
        ValueCase{"a\\=b = c", "", "a\\=b", "c"},
        ValueCase{"# a = b", "", "# a", "b"},
        ValueCase{"[A] x\nk = v", "A", "k", "v"},
        ValueCase{"[A\\]B]\nk = v", "A\\]B", "k", "v"},
        ValueCase{"[A]\n[a=b", "A", "[a", "b"},
        ValueCase{"[] = 5", "", "[]", "5"},
        ValueCase{"[A]\nk = 1\n[B]\nj = 2\n[A]\nk = 3\n", "A", "k", "3"}));

TEST(IniFileParser, malformedLineNamesItsLineNumber) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"= 1", "Syntax error on line 1: Syntax error"},
        {"k = \"never closed", "Syntax error on line 1: Syntax error"},
        {"k = 'mixed\"", "Syntax error on line 1: Syntax error"},
        {"[A", "Syntax error on line 1: Syntax error"},
        {"[]", "Syntax error on line 1: Syntax error"},
        {"[  ]", "Syntax error on line 1: Syntax error"},
        {"k = v\r\nno pair here\r\n", "Syntax error on line 2: Syntax error"},
        {"\n# comment\n; comment\n  \t\n[S]\nk = v\njunk", "Syntax error on line 7: Syntax error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, syntaxErrorOf(c.text)) << c.text;
    }
}

TEST(IniFileParser, sectionsHoldingKeysAreListedInOrder) {
    const IniFileParserImpl ini = parse("top = 1\n[b]\nk = 1\n[empty]\n[a]\nk = 2\n");
    // The order is sorted, not that of the file, where b precedes a. The unnamed section holds
    // keys set before the first header, and "empty" is left out because it has no key, so looking
    // it up below throws.
    EXPECT_EQ((std::list<std::string>{"", "a", "b"}), ini.getSections());
    EXPECT_EQ("1", ini.getString("", "top", ""));
    EXPECT_THROW(ini.getString("empty", "k", ""), orv::INIParserMissingSection);
    EXPECT_FALSE(ini.keyExists("a", "missing"));
    EXPECT_FALSE(ini.keyExists("a", ""));
}

TEST(IniFileParser, lookupReturnsTheTableOrTheCallersDefault) {
    const IniFileParserImpl ini = parse("[S]\nk = v\n");
    const std::string fallback("d");
    EXPECT_EQ(&fallback, &ini.getString("S", "other", fallback));
    const std::string& stored = ini.getString("S", "k", fallback);
    // Equal addresses with two different defaults prove that the reference points into the table.
    EXPECT_EQ(&stored, &ini.getString("S", "k", "another default"));
}

// In "a\=b=c" the equals sign at index 2 follows a backslash and is skipped, so the result is 4. A
// start beyond the end, such as 5 in "a=b", finds nothing instead of failing.
TEST(IniFileParser, findFirstUnescapedCharSkipsEscapedOccurrences) {
    const std::size_t none = std::string::npos;
    const struct {
        std::string text;
        std::size_t start;
        std::size_t expected;
    } cases[] = {
        {"=a", 0, 0}, {"a\\=b=c", 0, 4}, {"a\\=b", 0, none}, {"a=b=c", 2, 3}, {"a=b", 5, none}, {"", 0, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, IniFileParserImpl::findFirstUnescapedChar(c.text, '=', c.start)) << c.text;
    }
}

// Serves its text, then fails the way a broken device does: the read throws.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : m_text(std::move(text)) {
        // The read area points into m_text, so the string must not change afterwards. Once these
        // characters are used up the stream calls underflow, which throws.
        setg(&m_text[0], &m_text[0], &m_text[0] + m_text.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    std::string m_text;
};

TEST(IniFileParser, streamThatFailsBeforeItsEndIsAnError) {
    FailingBuffer buffer("[S]\nk = v\n");
    // The stream's exception mask is left at its default, so the throw from underflow only sets
    // badbit. The parser has to check for that, or it would take the two lines read so far for the
    // whole file.
    std::istream stream(&buffer);
    try {
        IniFileParserImpl ini(stream);
        FAIL() << "a shortened table was accepted";
    } catch (const orv::INIParserSyntaxError& error) {
        EXPECT_STREQ("Read error on line 3: the stream failed before its end", error.what());
        EXPECT_EQ(orv::statusError, error.status);
    }

    // An unopened file has failed before the first read and must not pass for an empty text, which
    // parses without error.
    std::ifstream unopened("/nonexistent/orv/rules.ini");
    EXPECT_THROW(IniFileParserImpl ini(unopened), orv::INIParserSyntaxError);
}

TEST(IniFileParser, streamThatThrowsAtEndOfFileStillParses) {
    std::istringstream stream("[S]\nk = v");
    // Reading past the last line sets failbit, which this mask turns into an exception. The text
    // was complete by then, so it must count as a normal end.
    stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    const IniFileParserImpl ini(stream);
    EXPECT_EQ("v", ini.getString("S", "k", ""));
}

TEST(IniFileParser, handleCopiesShareTheTable) {
    std::istringstream text("[S]\nk = v\n");
    const orv::IniFileParser original(text);
    const orv::IniFileParser copy(original);
    // Each call gets its own temporary default, so the addresses can match only if both handles
    // return the same stored value.
    EXPECT_EQ(&original.getString("S", "k", ""), &copy.getString("S", "k", ""));
    EXPECT_TRUE(copy.keyExists("S", "k"));
    EXPECT_THROW(copy.keyExists("T", "k"), orv::OrvError);

    std::istringstream bad("k = v\nbroken\n");
    EXPECT_THROW(orv::IniFileParser parser(bad), std::runtime_error);
}

}  // namespace
