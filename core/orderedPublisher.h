// orv::OrderedPublisher<Entry>: publishes values after the lock they were set
// under has been released, in the order they were set.
//
// A value that is guarded by a broad lock (the state mutex) but must reach a
// PV (whose push runs receivers that may take that lock) is set and queued
// under the lock; the lock is released; then publish() pushes what is queued:
//
//   {
//       std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
//       m_value = value;
//       m_publisher.enqueue({timestamp, value});
//   }
//   m_publisher.publish([&](const Entry& entry) { pv.push(entry.first, entry.second, statusOk); });
//
// Because the entries are queued under the lock that orders the values, the
// last entry pushed is the value in force once every publish() has returned.
//
// Thread safety: enqueue and publish may run on any threads. One thread at a
// time pushes: a publish() that finds another one running (on another thread,
// or an outer call on its own thread, from inside the push) returns at once
// and leaves its entries to that one. The internal mutex is a leaf: it is
// never held while an entry is pushed.
#ifndef ORV_CORE_ORDEREDPUBLISHER_H
#define ORV_CORE_ORDEREDPUBLISHER_H

#include <deque>
#include <exception>
#include <mutex>

namespace orv {

template <typename Entry>
class OrderedPublisher {
public:
    // Called under the lock that orders the entries.
    void enqueue(const Entry& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(entry);
    }

    // Pushes the queued entries in order through push(entry), unless another
    // call is doing so. Every entry is pushed even when one push throws; the
    // first error is rethrown at the end. Call it without holding a lock that
    // a push may need.
    template <typename Push>
    void publish(Push push) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_publishing) return;
        m_publishing = true;
        std::exception_ptr firstError;
        while (!m_queue.empty()) {
            const Entry next = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            try {
                push(next);
            } catch (...) {
                if (!firstError) firstError = std::current_exception();
            }
            lock.lock();
        }
        m_publishing = false;
        lock.unlock();
        if (firstError) std::rethrow_exception(firstError);
    }

private:
    std::mutex m_mutex;
    std::deque<Entry> m_queue;  // guarded by m_mutex
    bool m_publishing = false;  // guarded by m_mutex
};

}  // namespace orv

#endif
