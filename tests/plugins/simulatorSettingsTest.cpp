// The simulator's settings as a control-system binding writes them: the real
// plug-in, loaded through the library's loader, builds a device on a recording
// binding, and each case writes a PV through the binding-side write. The
// simulated hardware refuses what it could not take with
// std::invalid_argument and keeps its readback; what it can take reaches the
// readback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "orv/factory.h"
#include "orv/pvBaseImpl.h"
#include "support/recordingBinding.h"

namespace {

// The alternative held selects the write or read overload of the PV, so the type of a literal
// matters in the tables below: 0 addresses a PV as an int32 and 0.0 as a double.
typedef std::variant<std::int32_t, double> Setting;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One simulator device "sim0" on a recording binding, with its PVs reached
// as the binding reaches them.
class SimulatorDevice : public ::testing::Test {
protected:
    // The fixture is built anew for every test and every table row, so each case starts from the
    // device's initial settings. The refusal table depends on that, since its expected values are
    // those initial settings.
    void SetUp() override { m_factory.createDevice("Simulator", "sim0", {{"channels", "1"}}); }
    void TearDown() override { m_factory.destroyDevice("sim0"); }

    // A name that is not published throws std::logic_error instead of giving null. The refusal
    // test catches only std::invalid_argument, a class derived from it, so a misspelt PV fails the
    // case and cannot pass as a refusal by the hardware.
    std::shared_ptr<orv::PVBaseImpl> pv(const std::string& name) const {
        const orvtest::RecordingInterface* interface = m_binding->interfaceFor("sim0");
        if (interface == nullptr) throw std::logic_error("sim0 has no interface");
        for (const auto& published : interface->publishedPVObjects()) {
            if (orvtest::pvName(published.get()) == name) return published;
        }
        throw std::logic_error("no PV " + name);
    }

    void write(const std::string& name, const Setting& value) const {
        const std::shared_ptr<orv::PVBaseImpl> target = pv(name);
        const timespec now{};
        // The visitor is instantiated for both alternatives, and the one held at run time decides
        // whether the int32 or the double write is called. An exception from the PV passes through
        // to the caller, which the refusal cases need.
        std::visit([&](const auto& typed) { target->write(now, typed); }, value);
    }

    // The PV's value read as the type of `like`.
    Setting read(const std::string& name, const Setting& like) const {
        const std::shared_ptr<orv::PVBaseImpl> source = pv(name);
        timespec when{};
        // Copying `like` only selects the alternative, so that the visit below hands the PV a
        // pointer of the matching type. The read then replaces the copied number.
        Setting value = like;
        std::visit([&](auto& typed) { source->read(&when, &typed); }, value);
        return value;
    }

    // Declared before the factory because the factory's initializer uses it. Members are destroyed
    // in reverse order, so the factory also goes first.
    std::shared_ptr<orvtest::RecordingBinding> m_binding = std::make_shared<orvtest::RecordingBinding>();
    orv::Factory m_factory{m_binding};
};

std::string text(const Setting& value) {
    return std::visit([](const auto& typed) { return std::to_string(typed); }, value);
}

// Values of different alternatives are never equal, so int32 1 and double 1.0 differ. Doubles are
// compared without a tolerance: a 3.3 must come back as exactly the same double.
bool same(const Setting& a, const Setting& b) {
    // This check also guards the std::get<double>(b) below, which would throw if b held an int32.
    if (a.index() != b.index()) return false;
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        // NaN is unequal even to itself, so two NaNs need a test of their own.
        return (std::isnan(*x) && std::isnan(y)) || *x == y;
    }
    return a == b;
}

// One row of a table. Both PV names leave out the "sim0-" prefix, which the tests add. The row's
// name becomes part of the test's name, so it must be unique in its table and hold only letters,
// digits and underscores.
struct SettingCase {
    const char* name;
    const char* pv;
    Setting written;
    // The PV that shows what the hardware holds, and its value after the write.
    const char* readback;
    // Its type also chooses how the readback is read, so it has to match the PV's type and not
    // just its number.
    Setting expected;
};

// GoogleTest finds this function by argument-dependent lookup. Without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<SettingCase>& info) { return info.param.name; }

class SimulatorRefuses : public SimulatorDevice, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SimulatorRefuses, WhatItsHardwareCannotTakeAndKeepsTheReadback) {
    const SettingCase& c = GetParam();
    const std::string setting = std::string("sim0-") + c.pv;
    try {
        write(setting, c.written);
        // Reached only when the write returned without throwing. The failure is not fatal, so the
        // readback is still checked and shows what the hardware then held.
        ADD_FAILURE() << setting << " took " << text(c.written);
    } catch (const std::invalid_argument& error) {
        // rfind with position 0 can match only at the start, so this is a test for the prefix. The
        // rest of the message names the setting and is left open, but appears if the check fails.
        EXPECT_EQ(std::string(error.what()).rfind(std::string("The simulated hardware cannot take the "), 0), 0u)
            << error.what();
    }
    const Setting after = read(std::string("sim0-") + c.readback, c.expected);
    EXPECT_TRUE(same(after, c.expected)) << c.readback << " is " << text(after);
}

// The expected values are what the device holds before any write. Rows with doubles try NaN,
// infinities and negative numbers; rows with integers try numbers past the last label or below
// zero. Frontend-Armed is its own readback, so its rows name the same PV twice.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatorRefuses,
    ::testing::Values(
        SettingCase{"GeneratorNaNFrequency", "Generator-Frequency", nan, "Generator-Frequency_RBV", 125.0},
        SettingCase{"GeneratorNegativeFrequency", "Generator-Frequency", -1.0, "Generator-Frequency_RBV", 125.0},
        SettingCase{"GeneratorNegativeRefFrequency", "Generator-RefFrequency", -1.0, "Generator-RefFrequency_RBV",
                    10000000.0},
        SettingCase{"GeneratorInfiniteAmplitude", "Generator-Amplitude", inf, "Generator-Amplitude_RBV", 1.0},
        SettingCase{"GeneratorNaNPhase", "Generator-Phase", nan, "Generator-Phase_RBV", 0.0},
        SettingCase{"GeneratorNegativeUpdateRate", "Generator-UpdateRate", -1.0, "Generator-UpdateRate_RBV", 1000.0},
        SettingCase{"GeneratorNegativeDutyCycle", "Generator-DutyCycle", -1.0, "Generator-DutyCycle_RBV", 50.0},
        SettingCase{"GeneratorInfiniteOffset", "Generator-Offset", -inf, "Generator-Offset_RBV", 0.0},
        SettingCase{"GeneratorNegativeBandWidth", "Generator-BandWidth", -5.0, "Generator-BandWidth_RBV", 100000.0},
        SettingCase{"GeneratorNegativeResolution", "Generator-Resolution", -5.0, "Generator-Resolution_RBV", 16.0},
        SettingCase{"GeneratorUnlabelledSignalType", "Generator-SignalType", 42, "Generator-SignalType_RBV", 0},
        SettingCase{"GeneratorNegativeSignalType", "Generator-SignalType", -1, "Generator-SignalType_RBV", 0},
        SettingCase{"GeneratorUnlabelledImpedance", "Generator-Impedance", 9, "Generator-Impedance_RBV", 0},
        SettingCase{"GeneratorUnlabelledGround", "Generator-Ground", 2, "Generator-Ground_RBV", 1},
        SettingCase{"HealthUnlabelledTestType", "Health-TestType", 5, "Health-TestType_RBV", 0},
        SettingCase{"HealthNaNTriggerLevel", "Health-SignalQFlagTrigLevel", nan, "Health-SignalQFlagTrigLevel_RBV",
                    0.0},
        SettingCase{"DigitalNaNHighLevel", "Digital-VoltLevelHigh", nan, "Digital-VoltLevelHigh_RBV", 3.3},
        SettingCase{"DigitalInfiniteLowLevel", "Digital-VoltLevelLow", -inf, "Digital-VoltLevelLow_RBV", 0.0},
        SettingCase{"FrontendNaNGain", "Frontend-Gain", nan, "Frontend-Gain_RBV", 1.0},
        SettingCase{"FrontendArmedTwo", "Frontend-Armed", 2, "Frontend-Armed", 0},
        SettingCase{"FrontendArmedNegative", "Frontend-Armed", -1, "Frontend-Armed", 0},
        SettingCase{"ChannelNegativeSamplingRate", "Channels-CH0-SamplingRate", -1.0, "Channels-CH0-SamplingRate_RBV",
                    1000.0},
        SettingCase{"MonitorUnlabelledCoupling", "Channels-Monitor-Coupling", 2, "Channels-Monitor-Coupling_RBV", 1}),
    caseName);

class SimulatorTakes : public SimulatorDevice, public ::testing::WithParamInterface<SettingCase> {};

// There is no try block: if the write throws, GoogleTest reports the exception as a failure of the
// case.
TEST_P(SimulatorTakes, WhatItsHardwareCanTakeIntoTheReadback) {
    const SettingCase& c = GetParam();
    write(std::string("sim0-") + c.pv, c.written);
    const Setting after = read(std::string("sim0-") + c.readback, c.expected);
    EXPECT_TRUE(same(after, c.expected)) << c.readback << " is " << text(after);
}

// These rows mark the other side of the limits: frequency 0.0 is taken where -1.0 is refused, and
// signal type 7 where 42 is refused. Each expected value differs from the initial one, for example
// 0.0 against 125.0, so a write that did nothing would fail.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatorTakes,
    ::testing::Values(
        SettingCase{"GeneratorZeroFrequency", "Generator-Frequency", 0.0, "Generator-Frequency_RBV", 0.0},
        SettingCase{"GeneratorNegativeAmplitude", "Generator-Amplitude", -2.0, "Generator-Amplitude_RBV", -2.0},
        SettingCase{"GeneratorNegativePhase", "Generator-Phase", -90.0, "Generator-Phase_RBV", -90.0},
        SettingCase{"GeneratorLastSignalType", "Generator-SignalType", 7, "Generator-SignalType_RBV", 7},
        SettingCase{"GeneratorInfImpedance", "Generator-Impedance", 1, "Generator-Impedance_RBV", 1},
        SettingCase{"HealthFullTest", "Health-TestType", 1, "Health-TestType_RBV", 1},
        SettingCase{"HealthNegativeTriggerLevel", "Health-SignalQFlagTrigLevel", -0.5,
                    "Health-SignalQFlagTrigLevel_RBV", -0.5},
        SettingCase{"DigitalNegativeLowLevel", "Digital-VoltLevelLow", -3.3, "Digital-VoltLevelLow_RBV", -3.3},
        SettingCase{"FrontendArmed", "Frontend-Armed", 1, "Frontend-Armed", 1}),
    caseName);

// A refused test type leaves the board on the type it had: the self-test that
// runs is the one its readback names.
TEST_F(SimulatorDevice, SelfTestRunsTheTypeTheBoardTook) {
    // Type 1 is chosen because the board starts on 0. A refusal that put the type back to its
    // initial value would then show in both the readback and the result text.
    write("sim0-Health-TestType", 1);
    EXPECT_THROW(write("sim0-Health-TestType", 5), std::invalid_argument);
    // The run is over when this write returns, since its result is read below without waiting.
    write("sim0-Health-TestEnable", 1);
    EXPECT_EQ(std::get<std::int32_t>(read("sim0-Health-TestType_RBV", 0)), 1);
    timespec when{};
    std::string result;
    // Read directly through the PV, as a Setting cannot hold a string.
    pv("sim0-Health-TestTxtResult")->read(&when, &result);
    EXPECT_EQ(result, "Full-Test passed: 64 of 64 checks");
}

// A disarmed front end, also after a refused Armed, rolls a start back; an
// armed one runs.
TEST_F(SimulatorDevice, OnlyAnArmedFrontendStarts) {
    // State numbers as the state machine's PVs carry them: 4 is ON and 7 is RUNNING.
    const std::int32_t on = 4;
    const std::int32_t running = 7;
    write("sim0-Frontend-StateMachine-setState", on);
    EXPECT_THROW(write("sim0-Frontend-Armed", 5), std::invalid_argument);
    // This write does not throw. The rollback shows only in getState, which is still ON
    // afterwards.
    write("sim0-Frontend-StateMachine-setState", running);
    EXPECT_EQ(std::get<std::int32_t>(read("sim0-Frontend-StateMachine-getState", 0)), on);
    write("sim0-Frontend-Armed", 1);
    write("sim0-Frontend-StateMachine-setState", running);
    EXPECT_EQ(std::get<std::int32_t>(read("sim0-Frontend-StateMachine-getState", 0)), running);
    // Leaves RUNNING before TearDown destroys the device.
    write("sim0-Frontend-StateMachine-setState", on);
}

// The trigger unit's settings are only stored: its load commands refuse
// negative times and frequencies and keep the readbacks as they were.
TEST_F(SimulatorDevice, LoadCommandsRefuseNegativeTimesAndFrequencies) {
    // One setting with the value to be refused, the command that loads it, the PV with the
    // command's answer code, the code expected on refusal, and the readback that must not move.
    // The names lack the "sim0-Trigger-" prefix.
    struct StoredCase {
        const char* setting;
        std::int32_t value;
        const char* load;
        const char* code;
        std::int32_t refused;
        const char* readback;
    };
    // The two commands refuse with different codes, 1 for the trigger configuration and 2 for the
    // PLL, so each row carries its own.
    const StoredCase cases[] = {
        {"TrigPeriod", -1, "LoadTrigConf", "TrigLoadCode", 1, "TrigPeriod_RBV"},
        {"DAQStartTimeDelay", -1, "LoadTrigConf", "TrigLoadCode", 1, "DAQStartTimeDelay_RBV"},
        {"PLLRefFreq", -1, "PLLSyncSET", "PLLLoadCode", 2, "PLLRefFreq_RBV"},
        {"PLLRefMult", -1, "PLLSyncSET", "PLLLoadCode", 2, "PLLRefMult_RBV"},
        {"PLLRefDiv", -2, "PLLSyncSET", "PLLLoadCode", 2, "PLLRefDiv_RBV"},
    };
    const std::string trigger = "sim0-Trigger-";
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.setting);
        // Every other setting is one the unit takes.
        write(trigger + "ClkDivider", 1);
        // The PLL dividers must be set first: a PLL load on a fresh device is refused with code 2.
        // In the PLLRefDiv row this 2 is replaced by the 3 written below.
        write(trigger + "PLLRefDiv", 2);
        write(trigger + "PLLRefDivALL", 2);
        write(trigger + c.setting, 3);
        // A first load with 3 has to succeed, so that the readback holds a known number. After the
        // refused load it must still be 3, which tells a kept value from one that was cleared or
        // overwritten with the negative one.
        write(trigger + c.load, 1);
        ASSERT_EQ(std::get<std::int32_t>(read(trigger + c.code, 0)), 0);
        ASSERT_EQ(std::get<std::int32_t>(read(trigger + c.readback, 0)), 3);

        write(trigger + c.setting, c.value);
        write(trigger + c.load, 1);
        EXPECT_EQ(std::get<std::int32_t>(read(trigger + c.code, 0)), c.refused);
        EXPECT_EQ(std::get<std::int32_t>(read(trigger + c.readback, 0)), 3);
        // All rows share one device, and a stored setting stays until it is written again. A
        // TrigPeriod left at -1 would make the next row's first LoadTrigConf fail, although that
        // row tests DAQStartTimeDelay.
        write(trigger + c.setting, 3);
    }
}

// Each trigger the driver sends is counted once: a read of the count shows
// it and hands nothing to the multiplexer's trigger.
TEST_F(SimulatorDevice, TriggerCountReadsWhatWasPushed) {
    const std::int32_t on = 4;
    const std::int32_t running = 7;
    const timespec now{};
    EXPECT_EQ(std::get<std::int32_t>(read("sim0-MultiplexerTriggers", 0)), 0);
    // The input holds four samples, but SamplesPerChannel is set to 2 below, so each trigger hands
    // out only {1, 2}.
    pv("sim0-Multiplexer-DataIn_0")->write(now, std::vector<std::int16_t>{1, 2, 3, 4});
    write("sim0-Multiplexer-StateMachine-setState", on);
    write("sim0-Multiplexer-SamplesPerChannel", 2);
    write("sim0-Multiplexer-StateMachine-setState", running);
    // A fatal check, since the trigger commands below are meant for a running node and their
    // counts would say nothing otherwise.
    ASSERT_EQ(std::get<std::int32_t>(read("sim0-Multiplexer-StateMachine-getState", 0)), running);

    m_binding->runCommand("sim0-Multiplexer", "trigger");
    m_binding->runCommand("sim0-Multiplexer", "trigger");
    EXPECT_EQ(std::get<std::int32_t>(read("sim0-MultiplexerTriggers", 0)), 2);
    // The second read must give the same 2: a read that itself acted as a trigger would raise the
    // count.
    EXPECT_EQ(std::get<std::int32_t>(read("sim0-MultiplexerTriggers", 0)), 2);
    // Two publications for two triggers: none of the three reads, including the one before the
    // start, added one.
    EXPECT_EQ(m_binding->publishCount("sim0-MultiplexerTriggers"), 2u);
    EXPECT_EQ(m_binding->publishCount("sim0-Multiplexer-DataOut_0"), 2u);
    EXPECT_EQ(m_binding->lastValue<std::vector<std::int16_t>>("sim0-Multiplexer-DataOut_0"),
              (std::vector<std::int16_t>{1, 2}));
    write("sim0-Multiplexer-StateMachine-setState", on);
}

}  // namespace
