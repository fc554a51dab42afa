// Feeds arbitrary bytes to the INI parser as naming rules, then selects each
// section found and builds every kind of piece and a few separators. Besides
// the sanitizers it checks what must hold for any input: with rules in force a
// piece is at most 1023 characters and holds no blank; without them it is the
// name unchanged.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/iniFileParserImpl.h"
#include "core/internalExceptions.h"
#include "orv/factoryBaseImpl.h"

namespace {

class FuzzBinding : public orv::FactoryBaseImpl {
public:
    const std::string& separatorForLevel(std::uint32_t) const override { return m_separator; }
    std::string controlSystemName() override { return "fuzz"; }
    orv::InterfaceBaseImpl* createPortInterface(const std::string&) override { return nullptr; }
    void runControlSystem(int, char**) override {}
    orv::LogStreamGetterImpl* logStreamSource() override { return nullptr; }
    void publishCommand(orv::BaseImpl&, const std::string&, const std::string&, std::uint64_t,
                        commandHandler_t) override {}
    void withdrawCommands(orv::BaseImpl&) override {}

private:
    const std::string m_separator = "-";
};

typedef std::string (orv::FactoryBaseImpl::*nameOperation_t)(const std::string&) const;

const nameOperation_t nameOperations[] = {
    &orv::FactoryBaseImpl::getRootNodeName,
    &orv::FactoryBaseImpl::getGenericChannelName,
    &orv::FactoryBaseImpl::getInputChannelName,
    &orv::FactoryBaseImpl::getOutputChannelName,
    &orv::FactoryBaseImpl::getSourceChannelName,
    &orv::FactoryBaseImpl::getSinkChannelName,
    &orv::FactoryBaseImpl::getStateMachineNodeName,
    &orv::FactoryBaseImpl::getInputPVName,
    &orv::FactoryBaseImpl::getOutputPVName,
    &orv::FactoryBaseImpl::getStateMachineSetStateName,
    &orv::FactoryBaseImpl::getStateMachineGetStateName,
    &orv::FactoryBaseImpl::getStateMachineGetGlobalStateName,
    &orv::FactoryBaseImpl::getDecimationPVName,
};

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = {
        "Gain", "my node", "", "%s%n%d", std::string("\xC4\xFF\0z", 4), std::string(1100, 'n'),
    };
    return list;
}

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void applyEveryRule(const orv::FactoryBaseImpl& binding, bool inForce) {
    for (const std::string& name : names()) {
        for (nameOperation_t operation : nameOperations) {
            try {
                const std::string piece = (binding.*operation)(name);
                check(inForce ? piece.size() <= 1023 && piece.find(' ') == std::string::npos : piece == name);
            } catch (const orv::INIParserError&) {
            }
        }
    }
    for (unsigned int level : {0u, 1u, 2u, 3u, 17u}) {
        try {
            binding.getSeparator(level);
        } catch (const orv::INIParserError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::list<std::string> sections;
    try {
        std::istringstream stream(text);
        sections = orv::IniFileParserImpl(stream).getSections();
    } catch (const orv::INIParserSyntaxError&) {
        return 0;
    }

    FuzzBinding binding;
    std::istringstream rules(text);
    binding.loadNamingRules(rules);
    // Whatever loading selected by itself, then each section, then one that
    // the text lacks.
    applyEveryRule(binding, sections.size() == 1 && !sections.front().empty());
    for (const std::string& section : sections) {
        binding.setNamingRules(section);
        applyEveryRule(binding, !section.empty());
    }
    binding.setNamingRules("\x01 no such section");
    applyEveryRule(binding, true);
    return 0;
}
