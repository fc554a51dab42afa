// The timing node from inside the library: its PV table, the UTC text of
// "HTime", the stored time that setTime and getTime change and push and
// client reads leave alone, the decimation of "Time" at start, and a reader
// that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/portImpl.h"
#include "definitions/timingImpl.h"
#include "orv/factory.h"
#include "nodeTree.h"
#include "pvTable.h"
#include "testValues.h"
#include "support/recordingBinding.h"

namespace timingtest {
namespace {

using orv::interrupt;
using orv::passive;
using pvtable::isA;

using nodetest::seconds;

// Its text differs from that of the initial epoch, so a test can tell that this time was stored
// and later kept.
const timespec oneDay{86400, 0};

// The driver's time source: what the reader reports, and how often it ran.
struct Clock {
    timespec now{0, 0};
    // No test passes this timestamp to a setter, so finding it on a value shows that it came from
    // the reader.
    timespec stamp{3, 4};
    std::atomic<int> reads{0};
    // The returned function keeps a pointer to this Clock and looks at its members on each call. A
    // test can therefore change the time after the node is built, but the Clock must outlive any
    // use of the reader.
    orv::TimingArgs_t::readTime_t reader() {
        return [this](timespec* timestamp, timespec* time) {
            ++reads;
            *timestamp = stamp;
            *time = now;
        };
    }
};

// The state check accepts each change, so a test can bring the node to RUNNING. A test that must
// act during the start passes its own callback.
orv::TimingArgs_t argsWith(orv::TimingArgs_t::readTime_t readTime, std::function<void()> start = [] {}) {
    auto none = [] {};
    return orv::TimingArgs_t(none, none, std::move(start), none, none,
                             [](orv::state_t, orv::state_t, orv::state_t) { return true; }, std::move(readTime), 0);
}

// ---------------------------------------------------------------- PV table

TEST(TimingPVSet, BothConstructorsBuildTheEightPVsAndAMachine) {
    // The two timespec rows carry an extra 2 at the end. "SyncStatus" is the one row with state
    // names, which stand for the values 0 to 3 in this order.
    const std::vector<pvtable::Row> rows = {
        {"Time", isA<orv::PVDelegateInImpl<timespec>>, "Get Time", interrupt, {}, 2},
        {"HTime", isA<orv::PVDelegateInImpl<std::string>>, "Get Time in UTC format", interrupt, {}},
        {"ClkFrequency", isA<orv::PVVariableInImpl<double>>, "Clock frequency", interrupt, {}},
        {"ClkMultiplier", isA<orv::PVVariableInImpl<std::int32_t>>, "Clock multiplier", interrupt, {}},
        {"SyncStatus", isA<orv::PVVariableInImpl<std::int32_t>>, "Synchronization status", interrupt,
         {"NOT_SYNCED", "SYNCING", "SYNCED", "LOST_SYNC"}},
        {"SecsLastSync", isA<orv::PVVariableInImpl<std::int32_t>>, "Seconds since last synchronisation", interrupt,
         {}},
        {"RefTimeBase", isA<orv::PVVariableInImpl<timespec>>, "Reference time Base", interrupt, {}, 2},
        {"Decimation", isA<orv::PVVariableOutImpl<std::int32_t>>, "Decimation", passive, {}},
    };
    Clock clock;
    const orv::TimingArgs_t args = argsWith(clock.reader());
    // The two clock readings enclose both constructions, so a timestamp taken while either node
    // was built must lie between them.
    timespec before;
    clock_gettime(CLOCK_REALTIME, &before);
    const std::vector<std::shared_ptr<orv::TimingImpl>> nodes = {
        std::make_shared<orv::TimingImpl>("Tim", args),
        std::make_shared<orv::TimingImpl>("Tim", args.switchOn, args.switchOff, args.start, args.stop, args.recover,
                                          args.allowStateChange, args.readTime, args.autoEnable)};
    timespec after;
    clock_gettime(CLOCK_REALTIME, &after);

    for (const auto& node : nodes) {
        pvtable::expectRows(*node, rows);
        for (const char* name : {"Time", "HTime", "Decimation"}) {
            EXPECT_FALSE(pvtable::pvOf(*node, name)->getProcessAtInit()) << name;
        }
        // "Decimation" holds 1, stamped with the node's clock while it was built.
        auto decimation = pvtable::readOf<std::int32_t>(*pvtable::pvOf(*node, "Decimation"));
        EXPECT_EQ(decimation.first, 1);
        EXPECT_GE(seconds(decimation.second), seconds(before));
        EXPECT_LE(seconds(decimation.second), seconds(after));
        // The stored readbacks start at zero.
        EXPECT_EQ(node->getClkFrequency(), 0.0);
        EXPECT_EQ(node->getSyncStatus(), 0);
        EXPECT_EQ(seconds(node->getRefTimeBase()), std::make_pair(0L, 0L));
        EXPECT_EQ(node->getState(), orv::OFF);
    }
    // Both nodes got their reader from the same clock, so this one count covers both constructors.
    EXPECT_EQ(clock.reads, 0) << "construction reads no time";
}

// Each callback adds its own power of ten, so 11111 means that each ran once. One that was skipped
// or ran twice would show as a 0 or a 2 in its digit.
TEST(TimingArgs, ConstructorFillsTheStateMachinePartAndTheReader) {
    int calls = 0;
    orv::TimingArgs_t args([&] { calls += 1; }, [&] { calls += 10; }, [&] { calls += 100; }, [&] { calls += 1000; },
                           [&] { calls += 10000; }, [](orv::state_t, orv::state_t, orv::state_t) { return false; },
                           [](timespec*, timespec* time) { *time = {9, 9}; }, 6);
    // No constructor argument asks for this; the constructor sets it by itself.
    EXPECT_TRUE(args.asynchronous);
    EXPECT_EQ(args.autoEnable, 6);
    args.switchOn();
    args.switchOff();
    args.start();
    args.stop();
    args.recover();
    EXPECT_EQ(calls, 11111);
    timespec stamp{}, time{};
    args.readTime(&stamp, &time);
    EXPECT_EQ(seconds(time), std::make_pair(9L, 9L));
}

// ---------------------------------------------------------------- UTC text

struct TextCase {
    long long seconds;
    const char* text;
};

TEST(UtcText, IsTheClassicFormOrOneFixedText) {
    // The table below keeps pointers into this string, so it must live and stay unchanged as long
    // as the cases do.
    const std::string fixed = orv::unconvertibleTimeText;
    // The classic form also has 25 characters, newline included, so both kinds of text have the
    // same length.
    ASSERT_EQ(fixed.size(), 25u);
    // The limits are tested on both sides. 253402300799 is the last second of the year 9999 and
    // one more gives a five-digit year; -30610224000 is the first second of the year 1000 and one
    // less falls in 999.
    const std::vector<TextCase> cases = {
        {0, "Thu Jan  1 00:00:00 1970\n"},
        {86400, "Fri Jan  2 00:00:00 1970\n"},
        {-1, "Wed Dec 31 23:59:59 1969\n"},
        {951782400, "Tue Feb 29 00:00:00 2000\n"},
        {1700000000, "Tue Nov 14 22:13:20 2023\n"},
        {253402300799LL, "Fri Dec 31 23:59:59 9999\n"},
        {-30610224000LL, "Wed Jan  1 00:00:00 1000\n"},
        // Years of five digits, of three, and times with no calendar date.
        {253402300800LL, fixed.c_str()},
        {-30610224001LL, fixed.c_str()},
        {static_cast<long long>(std::numeric_limits<std::time_t>::max()), fixed.c_str()},
        {static_cast<long long>(std::numeric_limits<std::time_t>::min()), fixed.c_str()},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(orv::utcText(static_cast<std::time_t>(c.seconds)), c.text) << c.seconds;
    }
}

// ---------------------------------------------------------------- runtime

inline constexpr char timingName[] = "Tim";

// A port "Dev" holding the timing node "Tim", initialized on a recording
// binding; the driver's part is its clock.
class TimingTree : public nodetest::NodeTree<orv::TimingImpl, Clock, timingName> {
protected:
    // Tests call this before they touch the node. The node is added before the tree is
    // initialized, so that its PVs are published with the device.
    void build(const orv::TimingArgs_t& args) {
        add(std::make_shared<orv::TimingImpl>(timingName, args));
        initialize();
    }
    // The reader points at the fixture's own clock, so a test can set clock.now after building and
    // the next reading reports it.
    void build() { build(argsWith(driver.reader())); }

    // This goes through the PV as a client does, while getHumanTime asks the node directly. Both
    // give the text of the stored time without calling the driver.
    std::string clientReadsHTime() const { return pvtable::readOf<std::string>(*pv("HTime")).first; }

    Clock& clock = driver;
};

TEST_F(TimingTree, StoredTimeIsTheEpochBeforeAnySetOrGet) {
    build();
    EXPECT_EQ(node->getHumanTime(), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(clientReadsHTime(), "Thu Jan  1 00:00:00 1970\n");
    // The clock would report the epoch too, so the texts alone do not show where they came from.
    // The count of zero shows that they came from the stored time.
    EXPECT_EQ(clock.reads, 0);
}

TEST_F(TimingTree, SetTimeStoresAndPushesTheTimeAndItsTextWithTheCallersTimestamp) {
    build();
    // The timestamp and the time differ in both fields, so a mix-up of the two arguments would
    // show in the published values.
    node->setTime({7, 8}, {0, 500});
    ASSERT_EQ(published("Time"), 1u);
    ASSERT_EQ(published("HTime"), 1u);
    EXPECT_EQ(seconds(std::get<timespec>(last("Time").value)), std::make_pair(0L, 500L));
    EXPECT_EQ(seconds(last("Time").timestamp), std::make_pair(7L, 8L));
    EXPECT_EQ(std::get<std::string>(last("HTime").value), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(seconds(last("HTime").timestamp), std::make_pair(7L, 8L));
    EXPECT_EQ(last("HTime").status, orv::statusOk);

    node->setTime({9, 0}, {1700000000, 999999999});
    EXPECT_EQ(std::get<std::string>(last("HTime").value), "Tue Nov 14 22:13:20 2023\n") << "nanoseconds play no part";
    EXPECT_EQ(node->getHumanTime(), "Tue Nov 14 22:13:20 2023\n");
    EXPECT_EQ(clock.reads, 0) << "setTime does not read the driver's time";
}

TEST_F(TimingTree, PushAndClientReadsOfTimeLeaveTheStoredTime) {
    build();
    node->setTime({1, 0}, oneDay);
    // A push publishes "Time" but neither stores the value nor renews the text. That gives two
    // publications of "Time", one from setTime and one from here, against one of "HTime".
    node->push({2, 0}, {1700000000, 0});
    EXPECT_EQ(published("Time"), 2u);
    EXPECT_EQ(published("HTime"), 1u);
    EXPECT_EQ(node->getHumanTime(), "Fri Jan  2 00:00:00 1970\n");

    // A client's read of "Time" asks the driver and fills the client's values.
    clock.now = {1700000000, 5};
    auto reading = pvtable::readOf<timespec>(*pv("Time"));
    EXPECT_EQ(clock.reads, 1);
    EXPECT_EQ(seconds(reading.first), std::make_pair(1700000000L, 5L));
    EXPECT_EQ(seconds(reading.second), std::make_pair(3L, 4L));
    // The client's read above returned a day in 2023, yet the stored time is still the one from
    // setTime.
    EXPECT_EQ(clientReadsHTime(), "Fri Jan  2 00:00:00 1970\n");
}

TEST_F(TimingTree, GetTimeStoresTheDriversReadingAndPublishesNothing) {
    build();
    clock.now = oneDay;
    // Unlike a client's read of "Time", this call also stores what the driver reports, as the text
    // read below shows.
    EXPECT_EQ(seconds(node->getTime()), std::make_pair(86400L, 0L));
    EXPECT_EQ(clock.reads, 1);
    EXPECT_EQ(clientReadsHTime(), "Fri Jan  2 00:00:00 1970\n");
    // The counts cannot be negative, so a sum of zero means that neither PV was published.
    EXPECT_EQ(published("Time") + published("HTime"), 0u);
}

TEST_F(TimingTree, ReaderThatFailsLeavesTheStoredTime) {
    bool fail = false;
    // The time is written before the exception is thrown. A node that let the reader write
    // straight into its stored time would be left with the 2023 date.
    build(argsWith([&](timespec*, timespec* time) {
        *time = {1700000000, 0};
        if (fail) throw std::runtime_error("no clock");
    }));
    node->setTime({1, 0}, oneDay);
    fail = true;
    // The driver's exception passes through getTime to the caller unchanged.
    EXPECT_THROW(node->getTime(), std::runtime_error);
    EXPECT_EQ(node->getHumanTime(), "Fri Jan  2 00:00:00 1970\n") << "half a reading is not kept";
}

TEST_F(TimingTree, WithoutAReaderTimeCannotBeReadAndTheStoredTimeStays) {
    // A null pointer makes an empty std::function, which throws std::bad_function_call when
    // called. Building and initializing still succeed; the failure appears at the first attempt to
    // read.
    build(argsWith(nullptr));
    node->setTime({1, 0}, oneDay);
    EXPECT_THROW(node->getTime(), std::bad_function_call);
    EXPECT_THROW(pvtable::readOf<timespec>(*pv("Time")), std::bad_function_call);
    EXPECT_EQ(node->getHumanTime(), "Fri Jan  2 00:00:00 1970\n");
}

TEST_F(TimingTree, TimeBeyondTheClassicFormShowsTheFixedText) {
    build();
    // This is the first second of the year 10000. The time is stored and pushed like any other,
    // and just its text is replaced.
    node->setTime({1, 0}, {253402300800LL, 0});
    EXPECT_EQ(std::get<std::string>(last("HTime").value), orv::unconvertibleTimeText);
    clock.now = {std::numeric_limits<std::time_t>::max(), 0};
    // The same limit is checked for a time that arrives through the reader instead of setTime.
    node->getTime();
    EXPECT_EQ(clientReadsHTime(), orv::unconvertibleTimeText);
}

TEST_F(TimingTree, DecimationAppliesToTimeFromTheNextStart) {
    build();
    // The write is kept but has no effect yet, so the four times that follow are all published.
    pv("Decimation")->write(timespec{1, 0}, std::int32_t{4});
    for (int n = 0; n < 4; ++n) node->setTime({n, 0}, {n, 0});
    EXPECT_EQ(published("Time"), 4u) << "not before the start";

    start();
    ASSERT_EQ(node->getState(), orv::RUNNING);
    // With a factor of 4 the fourth and the eighth call get through, n = 3 and n = 7. Two
    // publications are added to the earlier four, and the last one holds 7 seconds.
    for (int n = 0; n < 8; ++n) node->setTime({n, 0}, {n, 0});
    EXPECT_EQ(published("Time"), 4u + 2u);
    EXPECT_EQ(seconds(std::get<timespec>(last("Time").value)), std::make_pair(7L, 0L)) << "every fourth";
    // The text went out with each of the 4 calls before the start and the 8 calls after it.
    EXPECT_EQ(published("HTime"), 12u) << "HTime keeps its own factor";
    // These three pushes are numbers one to three of the next group of four and are held back. The
    // push at 12 seconds completes the group and is published.
    node->push({9, 0}, {9, 0});
    node->push({10, 0}, {10, 0});
    node->push({11, 0}, {11, 0});
    EXPECT_EQ(published("Time"), 6u);
    node->push({12, 0}, {12, 0});
    EXPECT_EQ(published("Time"), 7u) << "push counts with setTime";
}

TEST_F(TimingTree, DecimationIsAppliedBeforeTheDriverStarts) {
    std::size_t publishedDuringStart = 0;
    // The callback runs during start(), when build has long set the node it uses. Three pushes at
    // a factor of 3 give one publication; had the factor been applied after the callback, all
    // three would have been published.
    build(argsWith(clock.reader(), [&] {
        for (int n = 0; n < 3; ++n) node->push({n, 0}, {n, 0});
        publishedDuringStart = published("Time");
    }));
    pv("Decimation")->write(timespec{1, 0}, std::int32_t{3});
    start();
    EXPECT_EQ(publishedDuringStart, 1u);
}

// A case pairs one setter with a check that looks at both the getter and the published value, so a
// setter that stores without pushing, or pushes without storing, fails.
struct ReadbackCase {
    const char* name;
    std::function<void(orv::TimingImpl&, const timespec&)> set;
    std::function<bool(orv::TimingImpl&, const orvtest::PublishedValue&)> holds;
};

// The values include some that a checking setter might reject, such as a clock multiplier of -3.
// They must be stored and published exactly as given.
TEST_F(TimingTree, SettersStoreAndPushEveryValueUnchecked) {
    build();
    const std::vector<ReadbackCase> cases = {
        {"ClkFrequency", [](orv::TimingImpl& n, const timespec& t) { n.setClkFrequency(t, 125e6); },
         [](orv::TimingImpl& n, const orvtest::PublishedValue& p) {
             return n.getClkFrequency() == 125e6 && std::get<double>(p.value) == 125e6;
         }},
        {"ClkMultiplier", [](orv::TimingImpl& n, const timespec& t) { n.setClkMultiplier(t, -3); },
         [](orv::TimingImpl& n, const orvtest::PublishedValue& p) {
             return n.getClkMultiplier() == -3 && std::get<std::int32_t>(p.value) == -3;
         }},
        {"SyncStatus", [](orv::TimingImpl& n, const timespec& t) { n.setSyncStatus(t, 2); },
         [](orv::TimingImpl& n, const orvtest::PublishedValue& p) {
             return n.getSyncStatus() == 2 && std::get<std::int32_t>(p.value) == 2;
         }},
        {"SyncStatus", [](orv::TimingImpl& n, const timespec& t) { n.setSyncStatus(t, 9); },
         [](orv::TimingImpl& n, const orvtest::PublishedValue& p) {
             // The PV has names for the states 0 to 3, so 9 has no name and must still pass
             // through unchanged.
             return n.getSyncStatus() == 9 && std::get<std::int32_t>(p.value) == 9;
         }},
        {"SecsLastSync", [](orv::TimingImpl& n, const timespec& t) { n.setSecsLastSync(t, 3600); },
         [](orv::TimingImpl& n, const orvtest::PublishedValue& p) {
             return n.getSecsLastSync() == 3600 && std::get<std::int32_t>(p.value) == 3600;
         }},
        {"RefTimeBase", [](orv::TimingImpl& n, const timespec& t) { n.setRefTimeBase(t, {12, 34}); },
         [](orv::TimingImpl& n, const orvtest::PublishedValue& p) {
             return seconds(n.getRefTimeBase()) == std::make_pair(12L, 34L) &&
                    seconds(std::get<timespec>(p.value)) == std::make_pair(12L, 34L);
         }},
    };
    // Each case gets a new timestamp, starting with 101 seconds, so one left over from an earlier
    // case cannot pass for the current one. This matters for "SyncStatus", which occurs twice.
    long stamp = 100;
    for (const ReadbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        const timespec timestamp{++stamp, 1};
        // The second "SyncStatus" case starts from a count of 1, so the test compares with the
        // count before the call and not with a fixed number.
        const std::size_t before = published(c.name);
        c.set(*node, timestamp);
        ASSERT_EQ(published(c.name), before + 1);
        EXPECT_TRUE(c.holds(*node, last(c.name)));
        EXPECT_EQ(seconds(last(c.name).timestamp), seconds(timestamp));
        // The stored value carries the setter's timestamp too.
        timespec storedStamp{};
        // The value passed to read must have the PV's own type, so the name selects the variable.
        // A new case whose type is neither timespec, double nor a 32-bit integer needs a branch of
        // its own.
        if (std::string(c.name) == "RefTimeBase") {
            timespec value{};
            pv(c.name)->read(&storedStamp, &value);
        } else if (std::string(c.name) == "ClkFrequency") {
            double value = 0;
            pv(c.name)->read(&storedStamp, &value);
        } else {
            std::int32_t value = 0;
            pv(c.name)->read(&storedStamp, &value);
        }
        EXPECT_EQ(seconds(storedStamp), seconds(timestamp));
    }
}

}  // namespace
}  // namespace timingtest
