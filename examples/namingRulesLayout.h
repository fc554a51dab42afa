// What orv-host must know of a naming-rules file before it applies one of its
// sections: which sections hold keys, and whether keys stand before the first
// section header, where no section takes them.
//
// The library's INI syntax decides: a line that, trimmed, starts with '[' and
// holds an unescaped ']' with a name between opens that section; any other
// line holding an unescaped '=' defines a key. The text is parsed by the
// library first, so a malformed line has been refused before this runs.
//
// Thread safety: the functions hold no state.
#ifndef ORV_EXAMPLES_NAMINGRULESLAYOUT_H
#define ORV_EXAMPLES_NAMINGRULESLAYOUT_H

#include <cstddef>
#include <set>
#include <string>

namespace orvhost {

struct NamingRulesLayout {
    // The sections that hold at least one key, in name order.
    std::set<std::string> sections;
    // The line of the first key before any section header; 0 when none.
    std::size_t keyLineOutsideSections = 0;
};

NamingRulesLayout namingRulesLayout(const std::string& text);

// The section to apply: the one chosen, or without a choice the file's only
// section. Throws std::runtime_error, naming the file and the sections found,
// when the file holds keys outside any section, holds no section, holds
// several and none is chosen, or lacks the chosen one.
std::string sectionToApply(const NamingRulesLayout& layout, const std::string& chosen, const std::string& fileName);

}  // namespace orvhost

#endif
