/*
 * Keeps one entry per running call, filed by thread id; close() sets its flag before waiting, so
 * the entries of other threads can only dwindle.
 */
#include "callGate.h"

namespace orvmemory {

bool CallGate::enter() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    m_callers.insert(std::this_thread::get_id());
    return true;
}

void CallGate::leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto caller = m_callers.find(std::this_thread::get_id());
    // Erasing by iterator removes one entry; erasing by id would also drop enclosing calls.
    if (caller != m_callers.end()) m_callers.erase(caller);
    m_left.notify_all();
}

void CallGate::close() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closed = true;
    m_left.wait(lock, [this] { return callersOnOtherThreads() == 0; });
}

std::size_t CallGate::callersOnOtherThreads() const {
    return m_callers.size() - m_callers.count(std::this_thread::get_id());
}

}  // namespace orvmemory
