// orv::RuleFormatter: one naming rule, checked once and then applied to names.
//
// A rule is literal text in which "%%" stands for one '%' and at most one
// string conversion stands for the name: '%', flags among "-0 +#", an optional
// width, an optional '.' and precision, then 's'. The precision cuts the name,
// the width pads it with blanks (on the right with '-', else on the left); the
// other flags change nothing. The result is cut after maxLength characters and
// every blank in it becomes '0'.
//
// The rule is interpreted here and never handed to a printf-family function,
// so rules from a file cannot read or write memory through the format.
//
// Thread safety: an object is immutable after construction; apply may run on
// several threads at once.
#ifndef ORV_CORE_RULEFORMATTER_H
#define ORV_CORE_RULEFORMATTER_H

#include <cstddef>
#include <string>

namespace orv {

class RuleFormatter {
public:
    static constexpr std::size_t maxLength = 1023;

    // Throws std::invalid_argument, saying what is wrong, when the rule breaks
    // the form.
    explicit RuleFormatter(const std::string& rule);

    std::string apply(const std::string& name) const;

private:
    std::string m_prefix;
    std::string m_suffix;
    bool m_hasConversion = false;
    bool m_leftAligned = false;
    std::size_t m_width = 0;
    bool m_hasPrecision = false;
    std::size_t m_precision = 0;
};

}  // namespace orv

#endif
