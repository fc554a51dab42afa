/*
 * Forwards join to the shared thread implementation that a handle holds; a handle made without one
 * throws std::logic_error instead of following a null pointer.
 */
#include "orv/thread.h"

#include <stdexcept>
#include <utility>

#include "orv/threadBaseImpl.h"

namespace orv {

Thread::Thread() = default;

Thread::Thread(std::shared_ptr<ThreadBaseImpl> thread) : m_thread(std::move(thread)) {}

Thread::Thread(const Thread& other) = default;

Thread& Thread::operator=(const Thread& other) = default;

Thread::~Thread() = default;

void Thread::join() {
    if (!m_thread) throw std::logic_error("The ORV object has not been allocated");
    m_thread->join();
}

}  // namespace orv
