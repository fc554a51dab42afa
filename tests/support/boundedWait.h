// Bounded waits for tests whose failure mode is a deadlock.
//
//   orvtest::finishWithin(std::chrono::seconds(60), [&] { runTheThreads(); });
//
// finishWithin runs the body on a thread of its own and waits for it at most
// `limit`. A body that ends in time is joined and what it threw is rethrown.
// One that does not is a deadlock: the threads it left behind can be neither
// joined nor destroyed, so the process is aborted with a message on standard
// error, which fails the test instead of stalling the run.
#ifndef ORV_TESTS_SUPPORT_BOUNDEDWAIT_H
#define ORV_TESTS_SUPPORT_BOUNDEDWAIT_H

#include <chrono>
#include <functional>

namespace orvtest {

void finishWithin(std::chrono::seconds limit, const std::function<void()>& body);

}  // namespace orvtest

#endif
