// orv::NamingRules: the naming rules of one control-system binding.
//
// Holds the parsed rules text (INI) and the selected section. With rules in
// force (a text loaded and a section selected) a rule of the section turns an
// object's external name into the piece that stands for it in its full
// external name, and separator keys give the text in front of each node level.
// Without rules, names pass unchanged and the binding's own separators apply.
//
// Rules are validated and applied by our own formatter; they are never handed
// to a printf-family function.
//
// Thread safety: none. Rules are loaded and selected before the trees of the
// binding are initialized; the const operations may then run concurrently.
#ifndef ORV_CORE_NAMINGRULES_H
#define ORV_CORE_NAMINGRULES_H

#include <istream>
#include <memory>
#include <string>

namespace orv {

class FactoryBaseImpl;
class IniFileParserImpl;

class NamingRules {
public:
    NamingRules();
    ~NamingRules();

    // Parses the text and makes it the rules; selects its section when it has
    // exactly one. A syntax error leaves the previous rules in force.
    void load(std::istream& rules);
    // Selects a section; the empty name switches the rules off.
    void select(const std::string& section);

    // The separator in front of an object of the node level; falls back to the
    // binding's separatorForLevel.
    const std::string& getSeparator(unsigned int level, const FactoryBaseImpl& binding) const;

    // The pieces of the thirteen kinds of object, each by its key chain.
    std::string getRootNodeName(const std::string& name) const;
    std::string getGenericChannelName(const std::string& name) const;
    std::string getInputChannelName(const std::string& name) const;
    std::string getOutputChannelName(const std::string& name) const;
    std::string getSourceChannelName(const std::string& name) const;
    std::string getSinkChannelName(const std::string& name) const;
    std::string getStateMachineNodeName(const std::string& name) const;
    std::string getInputPVName(const std::string& name) const;
    std::string getOutputPVName(const std::string& name) const;
    std::string getStateMachineSetStateName(const std::string& name) const;
    std::string getStateMachineGetStateName(const std::string& name) const;
    std::string getStateMachineGetGlobalStateName(const std::string& name) const;
    std::string getDecimationPVName(const std::string& name) const;

    // The piece for a name by the first rule found along the key chain (empty
    // keys stand for no key); "%s" when none is present.
    std::string buildNameFromRule(const std::string& name, const std::string& key1, const std::string& key2,
                                  const std::string& key3, const std::string& key4, const std::string& key5) const;

private:
    bool inForce() const;
    // The name in upper or lower case as "toUpper" and "toLower" ask.
    std::string convertCase(const std::string& name) const;

    std::unique_ptr<IniFileParserImpl> m_rules;
    std::string m_activeSection;
};

}  // namespace orv

#endif
