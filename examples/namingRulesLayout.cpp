/*
 * Walks the text of a naming-rules file once, remembering the section it is in, and then picks the
 * section to apply. The first function's result feeds the second, which throws rather than let
 * keys go unused.
 */
#include "namingRulesLayout.h"

#include <sstream>
#include <stdexcept>

namespace orvhost {

namespace {

// The carriage return is included because getline leaves it at the end of a line from a file with
// CRLF endings.
const char* const blanks = " \t\r\n";

// The first position at or after start holding the character with no
// backslash just before it, or npos.
std::size_t findUnescaped(const std::string& text, char character, std::size_t start) {
    // Only the character just before counts, so an '=' after two backslashes is still escaped.
    for (std::size_t position = start; position < text.size(); ++position) {
        if (text[position] == character && (position == 0 || text[position - 1] != '\\')) return position;
    }
    return std::string::npos;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(blanks);
    // Without this, substr would throw on an empty or blank line.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The section a header line opens, or the empty string.
std::string declaredSection(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] != '[') return std::string();
    const std::size_t close = findUnescaped(text, ']', 1);
    // Text after the bracket is ignored: "[ab] x" has its bracket at 3 and yields the two
    // characters "ab". "[]" yields the empty string and so opens nothing.
    return close == std::string::npos ? std::string() : trimmed(text.substr(1, close - 1));
}

std::string listed(const std::set<std::string>& sections) {
    std::string text;
    for (const std::string& section : sections) text += (text.empty() ? "" : ", ") + section;
    return text;
}

}  // namespace

NamingRulesLayout namingRulesLayout(const std::string& text) {
    NamingRulesLayout layout;
    std::istringstream lines(text);
    std::string section;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string declared = declaredSection(line);
        // Tested before the '=' so that "[a=b]" opens a section instead of counting as a key.
        if (!declared.empty()) {
            section = declared;
        } else if (findUnescaped(line, '=', 0) != std::string::npos) {
            if (!section.empty()) {
                // Recorded at a key, not at the header, so a section without keys stays out of the
                // set.
                layout.sections.insert(section);
            } else if (layout.keyLineOutsideSections == 0) {
                layout.keyLineOutsideSections = number;
            }
        }
    }
    return layout;
}

std::string sectionToApply(const NamingRulesLayout& layout, const std::string& chosen, const std::string& fileName) {
    const std::string rules = "the naming rules " + fileName;
    // Comes first, so stray keys are refused even when the chosen section exists.
    if (layout.keyLineOutsideSections != 0) {
        throw std::runtime_error(rules + " hold keys before their first section (line " +
                                 std::to_string(layout.keyLineOutsideSections) +
                                 "), which no section applies: put them in a section");
    }
    if (layout.sections.empty()) throw std::runtime_error(rules + " hold no section with keys");
    if (chosen.empty()) {
        if (layout.sections.size() == 1) return *layout.sections.begin();
        throw std::runtime_error(rules + " hold the sections " + listed(layout.sections) +
                                 ": choose one with --naming-section");
    }
    // The match is exact, including case and blanks.
    if (layout.sections.count(chosen) == 0) {
        throw std::runtime_error(rules + " have no section " + chosen +
                                 " with keys (sections: " + listed(layout.sections) + ")");
    }
    return chosen;
}

}  // namespace orvhost
