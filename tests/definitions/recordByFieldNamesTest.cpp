// A driver's record filled field by field, as the README shows it: with every
// delegate assigned to the field it is named for, each setting a client
// writes reaches the board operation of its own name, and each transition
// its own step.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "orv/dataAcquisition.h"
#include "orv/types.h"
#include "publicTree.h"

namespace {

// The simulated board the delegates call; it logs what each was given.
struct Board {
    // One log for settings and transitions alike, so comparing it also checks the order of the
    // calls.
    std::vector<std::string> calls;
    // Writes an entry such as "setGain 1". The cast drops any fraction, so 1.9 would log as 1 too;
    // the test therefore uses whole numbers. Transitions have no value and log the default, as in
    // "powerUp 0".
    void call(const std::string& operation, double value = 0) {
        calls.push_back(operation + " " + std::to_string(static_cast<int>(value)));
    }
    void powerUp() { call("powerUp"); }
    void powerDown() { call("powerDown"); }
    void startAcquisition() { call("startAcquisition"); }
    void stopAcquisition() { call("stopAcquisition"); }
    void reset() { call("reset"); }
    void setGain(double value) { call("setGain", value); }
    void setOffset(double value) { call("setOffset", value); }
    void setBandWidth(double value) { call("setBandWidth", value); }
    void setResolution(double value) { call("setResolution", value); }
    void setImpedance(double value) { call("setImpedance", value); }
    void setCoupling(std::int32_t value) { call("setCoupling", value); }
    void setSignalRefType(std::int32_t value) { call("setSignalRefType", value); }
    void setGround(std::int32_t value) { call("setGround", value); }
    void setDMAEnable(std::int32_t value) { call("setDMAEnable", value); }
    void setSamplingRate(double value) { call("setSamplingRate", value); }
};

// The README's example, word for word from the record onwards.
orv::DataAcquisitionArgs_t recordFor(Board& board) {
    // Starts with all 16 callbacks empty: five transitions, the state check and ten settings. A
    // field not assigned below would stay empty.
    orv::DataAcquisitionArgs_t args(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    orv::OFF);
    // Like the other delegates that use the board, this one holds it by reference, so the board
    // must exist whenever a delegate is called.
    args.switchOn = [&board] { board.powerUp(); };
    args.switchOff = [&board] { board.powerDown(); };
    args.start = [&board] { board.startAcquisition(); };
    args.stop = [&board] { board.stopAcquisition(); };
    args.recover = [&board] { board.reset(); };
    args.allowStateChange = [](orv::state_t, orv::state_t, orv::state_t) { return true; };
    args.writeGain = [&board](const timespec&, const double& gain) { board.setGain(gain); };
    args.writeOffset = [&board](const timespec&, const double& offset) { board.setOffset(offset); };
    args.writeBandWidth = [&board](const timespec&, const double& hertz) { board.setBandWidth(hertz); };
    args.writeResolution = [&board](const timespec&, const double& bits) { board.setResolution(bits); };
    args.writeImpedance = [&board](const timespec&, const double& ohms) { board.setImpedance(ohms); };
    args.writeCoupling = [&board](const timespec&, const std::int32_t& mode) { board.setCoupling(mode); };
    args.writeSignalRefType = [&board](const timespec&, const std::int32_t& type) { board.setSignalRefType(type); };
    args.writeGround = [&board](const timespec&, const std::int32_t& ground) { board.setGround(ground); };
    args.writeDMAEnable = [&board](const timespec&, const std::int32_t& on) { board.setDMAEnable(on); };
    args.writeSamplingRate = [&board](const timespec&, const double& rate) { board.setSamplingRate(rate); };
    return args;
}

// Needs no Driver type, since the callbacks come from a Board made in the test.
class RecordByFieldNames : public nodetest::PublicTree<> {};

// Each setting gets its own value from 1 to 10. If two delegates were swapped, an entry would pair
// a name with the wrong number, for example "setOffset 1" where "setGain 1" is expected.
TEST_F(RecordByFieldNames, EverySettingAndTransitionReachesTheOperationOfItsName) {
    Board board;
    orv::DataAcquisition<std::vector<std::int16_t>> channel("CH0", 16, recordFor(board));
    root.addChild(channel);
    // Comes after addChild(), so that the channel's PVs are published and published() can find
    // them.
    initialize();

    // The value is kept as a double for all rows; isInt32 tells which type the PV has to be
    // written with.
    struct Setting {
        const char* pv;
        double value;
        bool isInt32;
    };
    // The name serves twice: "Gain" gives the PV "Dev-CH0-Gain" and the expected entry "setGain
    // 1". A row therefore works only if the PV and the board operation share their name.
    const Setting settings[] = {{"Gain", 1, false},        {"Offset", 2, false},       {"BandWidth", 3, false},
                                {"Resolution", 4, false},  {"Impedance", 5, false},    {"Coupling", 6, true},
                                {"SignalRefType", 7, true}, {"Ground", 8, true},       {"DMAEnable", 9, true},
                                {"SamplingRate", 10, false}};
    std::vector<std::string> expected;
    for (const Setting& setting : settings) {
        auto pv = published(std::string("Dev-CH0-") + setting.pv);
        // The argument's type selects what is written, so Coupling must be passed 6 as a
        // std::int32_t and not as 6.0.
        if (setting.isInt32) {
            pv->write(timespec{1, 0}, static_cast<std::int32_t>(setting.value));
        } else {
            pv->write(timespec{1, 0}, setting.value);
        }
        expected.push_back(std::string("set") + setting.pv + " " + std::to_string(static_cast<int>(setting.value)));
    }
    // Walks from OFF to RUNNING and back, which runs four of the five transition steps once each.
    // The recover step isn't part of this path.
    channel.setState(orv::ON);
    channel.setState(orv::RUNNING);
    channel.setState(orv::ON);
    channel.setState(orv::OFF);
    // Listed in the order the four state changes above cause them.
    for (const char* step : {"powerUp", "startAcquisition", "stopAcquisition", "powerDown"}) {
        expected.push_back(std::string(step) + " 0");
    }
    // Compares all 14 entries at once, ten settings and then four steps, so a missing, repeated or
    // misplaced call fails as well as a wrong one.
    EXPECT_EQ(board.calls, expected);
}

}  // namespace
