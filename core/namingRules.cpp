/*
 * Builds external name pieces and separators from one section of parsed INI rules. load replaces
 * the table and resets the selection, so select has to come after it. The name getters differ only
 * in the chain of keys they hand to buildNameFromRule, which takes the first key present, converts
 * the case of the name and applies the rule through RuleFormatter. An unknown section or an
 * invalid rule therefore shows up only when a name or separator is asked for, not while loading.
 */
#include "core/namingRules.h"

#include <cctype>
#include <list>
#include <stdexcept>

#include "core/iniFileParserImpl.h"
#include "core/internalExceptions.h"
#include "core/ruleFormatter.h"
#include "orv/factoryBaseImpl.h"

namespace orv {

namespace {

// Default for getString, which may return it by reference: a temporary would be gone before the
// caller of getSeparator could read it.
const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

// Turns the formatter's exception into the parser's type and adds the key and rule text, so that a
// bad rule is reported like a bad line.
RuleFormatter parseRule(const std::string& key, const std::string& rule) {
    try {
        return RuleFormatter(rule);
    } catch (const std::invalid_argument& reason) {
        throw INIParserSyntaxError("The naming rule " + key + " = \"" + rule + "\" is invalid: " + reason.what(),
                                   statusError);
    }
}

}  // namespace

NamingRules::NamingRules() = default;

NamingRules::~NamingRules() = default;

void NamingRules::load(std::istream& rules) {
    // Parse first: a syntax error must leave the rules in force untouched.
    std::unique_ptr<IniFileParserImpl> parsed(new IniFileParserImpl(rules));
    const std::list<std::string> sections = parsed->getSections();
    // This ends the life of references that getSeparator returned from the old table.
    m_rules = std::move(parsed);
    // With no section or several, nothing is selected and names pass unchanged. If all keys stand
    // before the first header, the one section has the empty name, which also leaves the rules
    // off.
    m_activeSection = sections.size() == 1 ? sections.front() : std::string();
}

// The name is not checked against the table; if the section is missing there, the next look-up
// throws INIParserMissingSection.
void NamingRules::select(const std::string& section) {
    m_activeSection = section;
}

bool NamingRules::inForce() const {
    return m_rules && !m_activeSection.empty();
}

const std::string& NamingRules::getSeparator(unsigned int level, const FactoryBaseImpl& binding) const {
    if (!inForce()) {
        return binding.separatorForLevel(level);
    }
    // Without "separator0" and "separator1" each level has its own key or the
    // binding's separator; with either, a missing level takes the one above.
    const auto hasKey = [this](const std::string& key) { return m_rules->keyExists(m_activeSection, key); };
    // With only separator1 set to "-", level 3 tries 3, 2 and 1 and returns "-". With only
    // separator0, the loop runs out and the look-up after it answers.
    for (unsigned int current = level; current > 0; --current) {
        const std::string key = "separator" + std::to_string(current);
        if (hasKey(key)) {
            return m_rules->getString(m_activeSection, key, emptyString());
        }
        // This can hold only in the first pass, while current is still the level asked for: a lone
        // separator3 leaves level 4 to the binding.
        if (!hasKey("separator1") && !hasKey("separator0")) {
            return binding.separatorForLevel(current);
        }
    }
    if (hasKey("separator0")) {
        return m_rules->getString(m_activeSection, "separator0", emptyString());
    }
    return binding.separatorForLevel(0);
}

std::string NamingRules::getRootNodeName(const std::string& name) const {
    return buildNameFromRule(name, "rootNode", "genericNode", "", "", "");
}

std::string NamingRules::getGenericChannelName(const std::string& name) const {
    return buildNameFromRule(name, "genericNode", "", "", "", "");
}

// Input and source channels try each other's key before genericNode, so a single inputNode rule
// covers both; output and sink channels are paired the same way.
std::string NamingRules::getInputChannelName(const std::string& name) const {
    return buildNameFromRule(name, "inputNode", "sourceNode", "genericNode", "", "");
}

std::string NamingRules::getOutputChannelName(const std::string& name) const {
    return buildNameFromRule(name, "outputNode", "sinkNode", "genericNode", "", "");
}

std::string NamingRules::getSourceChannelName(const std::string& name) const {
    return buildNameFromRule(name, "sourceNode", "inputNode", "genericNode", "", "");
}

std::string NamingRules::getSinkChannelName(const std::string& name) const {
    return buildNameFromRule(name, "sinkNode", "outputNode", "genericNode", "", "");
}

std::string NamingRules::getStateMachineNodeName(const std::string& name) const {
    return buildNameFromRule(name, "stateMachineNode", "genericNode", "", "", "");
}

std::string NamingRules::getInputPVName(const std::string& name) const {
    return buildNameFromRule(name, "inputPV", "genericPV", "", "", "");
}

std::string NamingRules::getOutputPVName(const std::string& name) const {
    return buildNameFromRule(name, "outputPV", "genericPV", "", "", "");
}

std::string NamingRules::getStateMachineSetStateName(const std::string& name) const {
    return buildNameFromRule(name, "setStatePV", "outputPV", "genericPV", "", "");
}

std::string NamingRules::getStateMachineGetStateName(const std::string& name) const {
    return buildNameFromRule(name, "getStatePV", "inputPV", "genericPV", "", "");
}

std::string NamingRules::getStateMachineGetGlobalStateName(const std::string& name) const {
    return buildNameFromRule(name, "getGlobalStatePV", "inputPV", "genericPV", "", "");
}

std::string NamingRules::getDecimationPVName(const std::string& name) const {
    return buildNameFromRule(name, "setDecimationPV", "outputPV", "genericPV", "", "");
}

std::string NamingRules::buildNameFromRule(const std::string& name, const std::string& key1, const std::string& key2,
                                           const std::string& key3, const std::string& key4,
                                           const std::string& key5) const {
    if (!inForce()) {
        return name;
    }

    static const std::string defaultRule("%s");
    const std::string* ruleKey = nullptr;
    // The first key present wins even when its value is empty, and so hides the later ones.
    for (const std::string* key : {&key1, &key2, &key3, &key4, &key5}) {
        if (!key->empty() && m_rules->keyExists(m_activeSection, *key)) {
            ruleKey = key;
            break;
        }
    }
    const std::string& rule = ruleKey ? m_rules->getString(m_activeSection, *ruleKey, defaultRule) : defaultRule;

    const RuleFormatter formatter = parseRule(ruleKey ? *ruleKey : emptyString(), rule);
    // Conversion comes before formatting, so it works on the name and not on the rule's own text.
    return formatter.apply(convertCase(name));
}

std::string NamingRules::convertCase(const std::string& name) const {
    // Only the exact value "1" switches a conversion on; "true" leaves it off. m_rules is used
    // unchecked here because buildNameFromRule has already tested inForce.
    const bool upper = m_rules->getString(m_activeSection, "toUpper", emptyString()) == "1";
    const bool lower = m_rules->getString(m_activeSection, "toLower", emptyString()) == "1";
    std::string converted(name);
    // Through unsigned char: a negative char is outside what toupper accepts.
    for (std::size_t index = 0; upper && index < name.size(); ++index) {
        converted[index] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[index])));
    }
    // From the unconverted name, so that with both set the result is lower case.
    for (std::size_t index = 0; lower && index < name.size(); ++index) {
        converted[index] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[index])));
    }
    return converted;
}

}  // namespace orv
