/*
 * Checks how naming rules read from INI text turn component names into pieces of external names,
 * and which separator they give for a tree level. Each test loads text into one rules object and
 * then queries it; a successful load replaces what was loaded before, which lets the table-driven
 * tests reuse the object for case after case. A text with a single section applies without being
 * selected, while with two sections nothing applies until one is chosen. Separators that the rules
 * do not supply come from the recording binding, whose values carry their level number so that a
 * fallback shows in the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/internalExceptions.h"
#include "core/namingRules.h"
#include "support/recordingBinding.h"

namespace {

using orv::NamingRules;

class NamingRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The binding's own separator for level n is "<n>".
        for (std::uint32_t level = 0; level < 20; ++level) {
            m_binding->setSeparator(level, "<" + std::to_string(level) + ">");
        }
    }

    // A parse error leaves this helper as an exception, which the test of broken text relies on.
    void load(const std::string& text) {
        std::istringstream stream(text);
        m_rules.load(stream);
    }
    // The piece of an input PV under a single-section text holding the line.
    std::string inputPiece(const std::string& line, const std::string& name) {
        load("[S]\n" + line + "\n");
        return m_rules.getInputPVName(name);
    }

    NamingRules m_rules;
    std::shared_ptr<orvtest::RecordingBinding> m_binding = std::make_shared<orvtest::RecordingBinding>();
};

// The name operations in the table share this signature, so one loop can call them all through a
// member pointer.
typedef std::string (NamingRules::*nameOperation_t)(const std::string&) const;

// The chain lists the keys an operation consults, the preferred one first and the generic one
// last.
struct ChainCase {
    const char* operation;
    nameOperation_t function;
    std::vector<std::string> chain;
};

// The chains are not all plain specializations: an input channel tries inputNode before
// sourceNode, a source channel the reverse, and outputs and sinks mirror each other in the same
// way.
const std::vector<ChainCase>& chainCases() {
    static const std::vector<ChainCase> cases = {
        {"getRootNodeName", &NamingRules::getRootNodeName, {"rootNode", "genericNode"}},
        {"getGenericChannelName", &NamingRules::getGenericChannelName, {"genericNode"}},
        {"getInputChannelName", &NamingRules::getInputChannelName, {"inputNode", "sourceNode", "genericNode"}},
        {"getOutputChannelName", &NamingRules::getOutputChannelName, {"outputNode", "sinkNode", "genericNode"}},
        {"getSourceChannelName", &NamingRules::getSourceChannelName, {"sourceNode", "inputNode", "genericNode"}},
        {"getSinkChannelName", &NamingRules::getSinkChannelName, {"sinkNode", "outputNode", "genericNode"}},
        {"getStateMachineNodeName", &NamingRules::getStateMachineNodeName, {"stateMachineNode", "genericNode"}},
        {"getInputPVName", &NamingRules::getInputPVName, {"inputPV", "genericPV"}},
        {"getOutputPVName", &NamingRules::getOutputPVName, {"outputPV", "genericPV"}},
        {"getStateMachineSetStateName", &NamingRules::getStateMachineSetStateName,
         {"setStatePV", "outputPV", "genericPV"}},
        {"getStateMachineGetStateName", &NamingRules::getStateMachineGetStateName,
         {"getStatePV", "inputPV", "genericPV"}},
        {"getStateMachineGetGlobalStateName", &NamingRules::getStateMachineGetGlobalStateName,
         {"getGlobalStatePV", "inputPV", "genericPV"}},
        {"getDecimationPVName", &NamingRules::getDecimationPVName, {"setDecimationPV", "outputPV", "genericPV"}},
    };
    return cases;
}

// Holds each key that occurs in a chain. A key added to a chain belongs here too, or it is never
// tried as a foreign key for the other operations.
const std::vector<std::string> ruleKeys = {"rootNode", "genericNode", "inputNode", "outputNode", "sourceNode",
                                           "sinkNode", "stateMachineNode", "genericPV", "inputPV", "outputPV",
                                           "setStatePV", "getStatePV", "getGlobalStatePV", "setDecimationPV"};

TEST_F(NamingRulesTest, withoutRulesNamesAndSeparatorsPassUnchanged) {
    const auto expectOff = [this](const std::string& situation) {
        for (const ChainCase& c : chainCases()) {
            EXPECT_EQ("my node", (m_rules.*c.function)("my node")) << situation << ": " << c.operation;
        }
        // Compares addresses, not text: without rules the binding's own string has to be returned,
        // not a copy of it.
        EXPECT_EQ(&m_binding->separatorForLevel(2), &m_rules.getSeparator(2, *m_binding)) << situation;
    };
    expectOff("nothing loaded");
    load("[A]\ngenericNode = A_%s\ngenericPV = A_%s\n[B]\ngenericNode = B_%s\ngenericPV = B_%s\nseparator0 = :\n");
    expectOff("two sections, none selected");
    // Keys ahead of the first header belong to no section, so they supply no rule.
    load("genericNode = X_%s\ngenericPV = X_%s\nseparator0 = :\n");
    expectOff("only keys before any header");
}

// For each operation: the first key of its chain present wins, and no key
// outside its chain is consulted.
TEST_F(NamingRulesTest, firstKeyOfTheChainSuppliesTheRule) {
    for (const ChainCase& c : chainCases()) {
        std::string foreign;
        for (const std::string& key : ruleKeys) {
            if (std::find(c.chain.begin(), c.chain.end(), key) == c.chain.end()) {
                foreign += key + " = foreign_%s\n";
            }
        }
        load("[S]\n" + foreign);
        EXPECT_EQ("Gain", (m_rules.*c.function)("Gain")) << c.operation << " with no key of its chain";

        // Each round drops one more key from the front of the chain. For getInputChannelName the
        // results are inputNode_Gain, then sourceNode_Gain, then genericNode_Gain.
        for (std::size_t first = 0; first < c.chain.size(); ++first) {
            std::string text = "[S]\n" + foreign;
            for (std::size_t index = first; index < c.chain.size(); ++index) {
                text += c.chain[index] + " = " + c.chain[index] + "_%s\n";
            }
            load(text);
            EXPECT_EQ(c.chain[first] + "_Gain", (m_rules.*c.function)("Gain")) << c.operation;
        }
    }
}

// Blanks in the formatted text become zeros: "%3s" pads 7 to two blanks and 7, giving 007, and "my
// node" gives my0node. An unquoted value ends at its first blank, so PV %s yields PV, while the
// quoted form yields PV0Gain. Precision cuts before width pads: "%-4.1s" takes a from abc and
// fills up to a000.
TEST_F(NamingRulesTest, ruleFormatsTheName) {
    const struct {
        std::string value;  // as written after "inputPV = "
        std::string name;
        std::string piece;
    } cases[] = {
        {"PV_%s", "Gain", "PV_Gain"},
        {"PV %s", "Gain", "PV"},
        {"\"PV %s\"", "Gain", "PV0Gain"},
        {"%s", "my node", "my0node"},
        {"%3s", "7", "007"},
        {"%5s", "ab", "000ab"},
        {"%-5s", "ab", "ab000"},
        {"%2s", "abcd", "abcd"},
        {"%.1s", "ab", "a"},
        {"%.s", "ab", ""},
        {"%-4.1s", "abc", "a000"},
        {"\"%+# 06.2s\"", "abc", "0000ab"},
        {"100%%", "Gain", "100%"},
        {"%%%s%%", "x", "%x%"},
        {"'[%s]'", "x", "[x]"},
        {"", "Gain", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.piece, inputPiece("inputPV = " + c.value, c.name)) << c.value;
    }
}

TEST_F(NamingRulesTest, ruleOutsideTheFormIsRefusedNamingKeyAndRule) {
    // A rule may hold one %s with flags, width and precision, plus %% for a percent sign. Other
    // conversions, a second %s, a star, a length modifier or an unfinished conversion are refused.
    for (const std::string rule : {"%d", "%s%s", "%*s", "%.*s", "%ls", "%5.2d", "abc%", "%-", "%5", "%s%"}) {
        load("[S]\nsetStatePV = \"" + rule + "\"\n");
        try {
            // The rule is refused when it is used, not when it is loaded: the load above stands
            // outside the try block.
            m_rules.getStateMachineSetStateName("Gain");
            ADD_FAILURE() << rule << " was accepted";
        } catch (const orv::INIParserSyntaxError& error) {
            const std::string message = error.what();
            EXPECT_NE(std::string::npos, message.find("setStatePV")) << message;
            EXPECT_NE(std::string::npos, message.find("\"" + rule + "\"")) << message;
            EXPECT_EQ(orv::statusError, error.status);
        }
    }
}

TEST_F(NamingRulesTest, formattedPieceIsCutAfter1023Characters) {
    const std::string zeros(1023, '0');
    // Width 2000 puts 1999 blanks before the x. They become zeros, and the cut after 1023
    // characters removes the x.
    EXPECT_EQ(zeros, inputPiece("inputPV = %2000s", "x"));
    EXPECT_EQ(zeros, inputPiece("inputPV = %99999999999999999999999999s", "x"));
    EXPECT_EQ(std::string(1023, 'n'), inputPiece("inputPV = %s", std::string(1500, 'n')));
    // Literal text counts towards the limit: 2 characters of ab leave room for 1021 of the name.
    EXPECT_EQ("ab" + std::string(1021, 'n'), inputPiece("inputPV = ab%s", std::string(1500, 'n')));
    EXPECT_EQ("n", inputPiece("inputPV = %.1s", std::string(1500, 'n')));
}

// Pre_ keeps its case in each row, so the conversion touches the name and not the rule's text. The
// byte outside ASCII stays as it is, and with both keys set to 1 the result is lower case.
TEST_F(NamingRulesTest, caseIsConvertedBeforeTheRuleOnlyForTheValueOne) {
    const struct {
        std::string keys;
        std::string piece;
    } cases[] = {
        {"toUpper = 1", "Pre_MIXED\xC4"},
        {"toLower = 1", "Pre_mixed\xC4"},
        {"toUpper = 1\ntoLower = 1", "Pre_mixed\xC4"},
        {"toUpper = yes\ntoLower = 0", "Pre_MiXed\xC4"},
        {"", "Pre_MiXed\xC4"},
    };
    for (const auto& c : cases) {
        load("[S]\ngenericNode = Pre_%s\n" + c.keys + "\n");
        EXPECT_EQ(c.piece, m_rules.getGenericChannelName("MiXed\xC4")) << c.keys;
    }
}

TEST_F(NamingRulesTest, emptyRuleGivesAnEmptyPiece) {
    // A key present without a value is still a rule and yields an empty piece, unlike an absent
    // key, which passes the name unchanged.
    load("[S]\nstateMachineNode =\n");
    EXPECT_EQ("", m_rules.getStateMachineNodeName("StateMachine"));
    EXPECT_EQ("Channel", m_rules.getGenericChannelName("Channel"));
}

TEST_F(NamingRulesTest, selectingSwitchesBetweenSectionsAndOff) {
    load("[A]\ninputPV = A_%s\n[B]\ninputPV = B_%s\nseparator0 = :\n");
    m_rules.select("B");
    EXPECT_EQ("B_Gain", m_rules.getInputPVName("Gain"));
    EXPECT_EQ(":", m_rules.getSeparator(0, *m_binding));

    // Selecting an unknown section does not fail here; the queries that follow do.
    m_rules.select("Missing");
    const std::string missing = "The section Missing is missing from the INI file";
    try {
        m_rules.getOutputPVName("Gain");
        FAIL() << "no exception";
    } catch (const orv::INIParserMissingSection& error) {
        EXPECT_EQ(missing, error.what());
        EXPECT_EQ(orv::statusError, error.status);
    }
    EXPECT_THROW(m_rules.getSeparator(0, *m_binding), orv::INIParserMissingSection);
    // The missing section is reported for a level without a key as well, instead of falling back
    // to the binding.
    EXPECT_THROW(m_rules.getSeparator(3, *m_binding), orv::INIParserMissingSection);

    m_rules.select("");
    EXPECT_EQ("Gain", m_rules.getInputPVName("Gain"));
    // Both sections stayed loaded through the failed selection, so A can still be chosen.
    m_rules.select("A");
    EXPECT_EQ("A_Gain", m_rules.getInputPVName("Gain"));
}

TEST_F(NamingRulesTest, loadingBrokenTextKeepsTheRulesInForce) {
    load("[A]\ninputPV = A_%s\n");
    // The last line has no equals sign. The valid section before it is not taken over either: the
    // rules change completely or not at all.
    EXPECT_THROW(load("[B]\ninputPV = B_%s\nbroken\n"), orv::INIParserSyntaxError);
    EXPECT_EQ("A_Gain", m_rules.getInputPVName("Gain"));

    load("[C]\ninputPV = C_%s\n");
    EXPECT_EQ("C_Gain", m_rules.getInputPVName("Gain"));
    m_rules.select("A");
    // The earlier section went with the successful load, so selecting it now leads to the
    // missing-section error.
    EXPECT_THROW(m_rules.getInputPVName("Gain"), orv::INIParserMissingSection);
}

// With separator0 present, a level without its own key takes the nearest lower one: separator0 and
// separator3 give level 2 the colon and level 4 the hash. Levels below the first key use the
// binding. separator2 alone serves just level 2, and level 3 returns to <3>. The key separator01
// does not count as level 1.
TEST_F(NamingRulesTest, separatorFallsBackLevelByLevel) {
    const struct {
        std::string keys;
        std::vector<std::string> byLevel;  // levels 0, 1, 2, ...
    } cases[] = {
        {"separator0 = :", {":", ":", ":", ":"}},
        {"separator0 = :\nseparator1 = -", {":", "-", "-", "-"}},
        {"separator1 = _", {"<0>", "_", "_", "_"}},
        {"separator2 = +", {"<0>", "<1>", "+", "<3>"}},
        {"separator0 = :\nseparator3 = #", {":", ":", ":", "#", "#"}},
        {"separator0 = \" \"\nseparator10 = /", {" ", " ", " ", " ", " ", " ", " ", " ", " ", " ", "/", "/"}},
        {"separator01 = x\ngenericNode = %s", {"<0>", "<1>", "<2>"}},
    };
    for (const auto& c : cases) {
        load("[S]\n" + c.keys + "\n");
        for (unsigned int level = 0; level < c.byLevel.size(); ++level) {
            EXPECT_EQ(c.byLevel[level], m_rules.getSeparator(level, *m_binding)) << c.keys << ", level " << level;
        }
    }
}

TEST_F(NamingRulesTest, separatorReferenceStaysValidUntilTheNextLoad) {
    load("[S]\nseparator0 = :\n");
    const std::string& separator = m_rules.getSeparator(4, *m_binding);
    m_rules.getInputPVName("Gain");
    m_rules.getSeparator(0, *m_binding);
    EXPECT_EQ(":", separator);
    // Levels 4 and 1 both fall back to separator0 and share one string object, which the lookups
    // in between did not move.
    EXPECT_EQ(&separator, &m_rules.getSeparator(1, *m_binding));
}

}  // namespace
