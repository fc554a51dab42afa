// Log streams per thread and severity, and log levels changed while other
// threads log.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/nodeImpl.h"
#include "support/recordingBinding.h"

namespace {

using orv::logLevel_t;

// Lets a fixed number of threads wait for each other.
class Rendezvous {
public:
    // The count must equal the number of threads that will arrive. With fewer arrivals it never
    // reaches zero and those already waiting stay blocked. Nothing resets it, so one object serves
    // for one meeting.
    explicit Rendezvous(int parties) : m_waiting(parties) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The last thread to arrive takes the count to zero and wakes the others; its own wait
        // then returns at once because the condition already holds. Counting under the mutex means
        // no thread can miss the wake-up between its check and its sleep.
        if (--m_waiting == 0) m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_waiting == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting;
};

class LogStreamTest : public ::testing::Test {
protected:
    // Declared before the source because members are initialized in this order and the source is
    // built from the recorder.
    std::shared_ptr<orvtest::Recorder> recorder = std::make_shared<orvtest::Recorder>();
    std::unique_ptr<orvtest::RecordingLogStreams> source{new orvtest::RecordingLogStreams(recorder)};
};

TEST_F(LogStreamTest, EachThreadGetsItsOwnStreamPerSeverityMadeOnce) {
    std::ostream* mainInfo = &source->getLogStream(logLevel_t::info);
    EXPECT_EQ(&source->getLogStream(logLevel_t::info), mainInfo);
    EXPECT_NE(&source->getLogStream(logLevel_t::error), mainInfo);

    std::ostream* otherInfo = nullptr;
    std::thread other([&] {
        otherInfo = &source->getLogStream(logLevel_t::info);
        EXPECT_EQ(&source->getLogStream(logLevel_t::info), otherInfo);
        *otherInfo << "from the other thread";
    });
    // The join makes the write to otherInfo visible here. From now on the pointer is only compared
    // and not followed, since the stream is deleted with its thread.
    other.join();
    EXPECT_NE(otherInfo, mainInfo);
    // Two threads asked for info, giving 2, and only the main thread asked for error, giving 1.
    // The repeated requests add nothing, so the recorder sees 3 creations in all.
    EXPECT_EQ(source->book().madeCount(logLevel_t::info), 2u);
    EXPECT_EQ(source->book().madeCount(logLevel_t::error), 1u);
    EXPECT_EQ(recorder->count("makeLogStream"), 3u);
    EXPECT_THROW(source->getLogStream(logLevel_t::none), std::logic_error);
}

TEST_F(LogStreamTest, StreamsOfAThreadAreDeletedWhenItEnds) {
    std::thread logging([&] {
        source->getLogStream(logLevel_t::debug) << "one";
        source->getLogStream(logLevel_t::warning) << "two";
    });
    logging.join();
    // A thread that takes no stream ends as well, and must change neither count.
    std::thread silent([] {});
    silent.join();

    EXPECT_EQ(source->book().madeCount(), 2u);
    EXPECT_EQ(source->book().deletedCount(), 2u);
    EXPECT_EQ(source->book().deletedTexts(logLevel_t::debug), std::vector<std::string>{"one"});
    EXPECT_EQ(source->book().deletedTexts(logLevel_t::warning), std::vector<std::string>{"two"});
}

TEST_F(LogStreamTest, DestroyingTheSourceDeletesOnlyTheDestroyingThreadsStreams) {
    source->getLogStream(logLevel_t::info) << "main";
    // Taken before the source is destroyed, so that the records can still be read afterwards.
    std::shared_ptr<orvtest::StreamBook> book = source->sharedBook();

    std::mutex mutex;
    std::condition_variable changed;
    bool streamTaken = false;
    bool sourceGone = false;
    std::ostream* survivor = nullptr;
    std::thread keeper([&] {
        std::ostream& stream = source->getLogStream(logLevel_t::info);
        {
            std::unique_lock<std::mutex> lock(mutex);
            survivor = &stream;
            streamTaken = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets the main thread see streamTaken and destroy
            // the source while this thread is still alive and holds its stream.
            changed.wait(lock, [&] { return sourceGone; });
        }
        stream << " still usable";
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return streamTaken; });
    }
    source.reset();
    EXPECT_EQ(book->deletedTexts(logLevel_t::info), std::vector<std::string>{"main"});
    {
        std::lock_guard<std::mutex> lock(mutex);
        sourceGone = true;
        changed.notify_all();
    }
    keeper.join();
    // The keeper has ended, but with the source gone its end deletes nothing: the count stays at
    // the one stream of the main thread.
    EXPECT_EQ(book->deletedCount(), 1u);

    // Nothing deletes the survivor any more; the test releases it.
    delete survivor;
    // The text written after the source was destroyed is recorded too, so the stream kept its
    // buffer until the delete.
    EXPECT_EQ(book->deletedTexts(logLevel_t::info), (std::vector<std::string>{"main", " still usable"}));
}

TEST_F(LogStreamTest, ManyThreadsTakeTheirStreamsAtOnce) {
    constexpr int threadCount = 8;
    const logLevel_t severities[] = {logLevel_t::debug, logLevel_t::info, logLevel_t::warning, logLevel_t::error};
    Rendezvous allTaken(threadCount);
    std::mutex mutex;
    std::set<const std::ostream*> streams;
    // Atomic because the threads increment it without holding the mutex.
    std::atomic<int> mismatches{0};

    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&] {
            std::vector<const std::ostream*> mine;
            for (logLevel_t severity : severities) mine.push_back(&source->getLogStream(severity));
            for (int round = 0; round < 200; ++round) {
                for (int level = 0; level < 4; ++level) {
                    std::ostream& stream = source->getLogStream(severities[level]);
                    if (&stream != mine[level]) ++mismatches;
                    stream << round;
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                streams.insert(mine.begin(), mine.end());
            }
            allTaken.arriveAndWait();  // no stream is freed before all are counted
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(mismatches.load(), 0);
    // 8 threads times 4 severities make 32 addresses. A stream shared by two threads would enter
    // the set once and leave fewer.
    EXPECT_EQ(streams.size(), static_cast<std::size_t>(threadCount * 4));
    EXPECT_EQ(source->book().madeCount(), static_cast<std::size_t>(threadCount * 4));
    EXPECT_EQ(source->book().deletedCount(), static_cast<std::size_t>(threadCount * 4));
}

TEST(LogLevelRaceTest, LevelsChangeWhileOtherThreadsLog) {
    auto binding = std::make_shared<orvtest::RecordingBinding>();
    auto root = std::make_shared<orv::NodeImpl>("Dev", orv::genericNode);
    auto channel = std::make_shared<orv::NodeImpl>("Ch", orv::genericNode);
    root->addChild(channel);
    root->initializeRootNode(nullptr, *binding);

    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int index = 0; index < 4; ++index) {
        loggers.emplace_back([&] {
            while (!stop.load()) {
                if (channel->isLogLevelEnabled(logLevel_t::info)) channel->getLogger(logLevel_t::info) << "x\n";
            }
        });
    }
    std::thread commands([&] {
        for (int round = 0; round < 200; ++round)
            binding->runCommand("Dev", round % 2 ? "setLogLevelError" : "setLogLevelDebug");
    });
    // Competes with the command thread: even rounds set none here and debug there, odd rounds set
    // info here and error there.
    for (int round = 0; round < 200; ++round) root->setLogLevel(round % 2 ? logLevel_t::info : logLevel_t::none);
    commands.join();
    // Set only after the command thread has ended, so no later command can replace it, yet while
    // the loggers still run. The final check on the channel relies on this order.
    root->setLogLevel(logLevel_t::error);
    stop.store(true);
    for (std::thread& logger : loggers) logger.join();

    EXPECT_FALSE(channel->isLogLevelEnabled(logLevel_t::warning));
}

}  // namespace
