// orv::OrderedPublisher<Entry>: publishes values after the lock they were set
// under has been released, in the order they were set, and hands each call
// the errors of its own values.
//
// A value that is guarded by a broad lock (the state mutex) but must reach a
// PV (whose push runs receivers that may take that lock) is set and queued
// under the lock; the lock is released; then publish() pushes what is queued.
// The ticket ties the two steps of one call together:
//
//   OrderedPublisher<Entry>::Ticket ticket(m_publisher);
//   {
//       std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
//       m_value = value;
//       m_publisher.enqueue({timestamp, value}, ticket);
//   }
//   m_publisher.publish(ticket, [&](const Entry& entry) { pv.push(entry.first, entry.second, statusOk); },
//                       [&](const Entry& entry, const std::exception_ptr& error) { log(entry, error); });
//
// Because the entries are queued under the lock that orders the values, the
// entries are pushed in the order the values were set, and the last entry
// pushed is the value in force once every publish() has returned.
//
// One thread at a time pushes, and it pushes every entry queued, other
// threads' too; what a push throws goes to the ticket of the entry and is
// rethrown by that ticket's publish(), never by another call's. A publish()
// that finds another thread pushing waits (without its caller's locks, which
// it cannot release: see below) until its own entries are pushed.
//
// An entry queued from inside a push on the pushing thread (a receiver that
// sets the value again) belongs to the call whose entry was being pushed, one
// generation later: it is queued behind every entry already queued, so every
// receiver and replica sees the values in the order they were set, and the
// call that started it all returns once its whole chain is pushed, with the
// chain's first error. The publish() of such a nested call returns at once.
// A value that keeps coming back is a feedback loop: an entry more than
// maxHandOutNesting generations deep is not pushed, and its call gets
// feedbackLoopError of the PV the publisher serves.
//
// A publish() called inside a hand-out of an input PV does not wait for
// another thread: that thread's push may need the lock of the PV whose
// hand-out the caller is in. It returns at once, its entries are pushed by
// the pushing thread, and what their pushes throw is handed to that
// publish()'s report (the caller's own is no longer there to take it).
//
// A caller that must not push at all where it is (an asynchronous machine's
// setState inside a hand-out) leave()s its entries instead, and a thread of
// its own flush()es them.
//
// Thread safety: enqueue, publish, leave and flush may run on any threads. The internal
// mutex is a leaf: it is never held while an entry is pushed or an error
// reported.
#ifndef ORV_CORE_ORDEREDPUBLISHER_H
#define ORV_CORE_ORDEREDPUBLISHER_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <functional>
#include <string>

#include "core/feedbackGuard.h"
#include "core/handOutScope.h"

namespace orv {

template <typename Entry>
class OrderedPublisher {
public:
    // pvName gives the full name of the PV the entries are pushed through,
    // for the error that stops a feedback loop.
    explicit OrderedPublisher(std::function<std::string()> pvName) : m_pvName(std::move(pvName)) {}

    // One call's share of the queue: how many of its entries are not pushed
    // yet and the first error of their pushes. Lives on the caller's stack
    // from the first enqueue to publish(); a ticket that goes without
    // publish() (an error in between) leaves its entries to the next
    // publish(), and their errors to its report.
    class Ticket {
    public:
        explicit Ticket(OrderedPublisher& publisher) : m_publisher(publisher) {}
        ~Ticket() {
            if (m_open) m_publisher.release(*this);
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        friend class OrderedPublisher;
        OrderedPublisher& m_publisher;
        bool m_open = false;          // only its own thread: entries queued, publish() not returned
        std::size_t m_unpushed = 0;   // guarded by the publisher's m_mutex
        bool m_waiting = false;       // guarded by the publisher's m_mutex
        std::exception_ptr m_error;   // guarded by the publisher's m_mutex
    };

    // Called under the lock that orders the entries.
    void enqueue(Entry entry, Ticket& ticket) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pusher == std::this_thread::get_id() && m_inFlight != nullptr) {
            // Set from inside a push: part of that entry's chain.
            Ticket* owner = m_inFlight->owner;
            m_queue.push_back(Queued{std::move(entry), owner, m_inFlight->generation + 1});
            if (owner != nullptr) ++owner->m_unpushed;
            return;
        }
        m_queue.push_back(Queued{std::move(entry), &ticket, 0});
        ++ticket.m_unpushed;
        ticket.m_open = true;
    }

    // Sees the ticket's entries pushed in order through push(entry) and
    // rethrows the first error of their pushes (see above for who pushes
    // them). Every entry is pushed even when one push throws. An error of an
    // entry whose call no longer waits goes to report(entry, error), which
    // should not throw (what it throws is dropped). Call it without holding a lock that a push may need.
    template <typename Push, typename Report>
    void publish(Ticket& ticket, Push push, Report report) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        if (ticket.m_unpushed != 0 && m_pusher != std::thread::id() && m_pusher != self) {
            if (HandOutScope::isActive()) {
                detach(ticket);
                ticket.m_open = false;
                return;
            }
            ticket.m_waiting = true;
            ++m_waiters;
            m_pushed.wait(lock, [&] { return ticket.m_unpushed == 0 || m_pusher == std::thread::id(); });
            --m_waiters;
            ticket.m_waiting = false;
        }
        if (ticket.m_unpushed != 0) {
            if (m_pusher == self) {
                // Queued on the pushing thread outside any push (from a
                // report): the running loop pushes them after this returns.
                detach(ticket);
            } else {
                m_pusher = self;
                pushQueued(lock, push, report);
                stopPushing();
            }
        }
        const std::exception_ptr error = std::move(ticket.m_error);
        ticket.m_error = nullptr;
        ticket.m_open = false;
        lock.unlock();
        if (error) std::rethrow_exception(error);
    }

    // Leaves the ticket's entries to whichever call pushes next, without
    // waiting; what their pushes throw goes to that call's report.
    void leave(Ticket& ticket) {
        std::lock_guard<std::mutex> lock(m_mutex);
        detach(ticket);
        ticket.m_open = false;
    }

    // Pushes every queued entry when no thread is pushing; otherwise the
    // thread pushing does. Errors go to the entries' calls, or to report.
    template <typename Push, typename Report>
    void flush(Push push, Report report) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_pusher != std::thread::id() || m_queue.empty()) return;
        m_pusher = std::this_thread::get_id();
        pushQueued(lock, push, report);
        stopPushing();
    }

private:
    struct Queued {
        Entry entry;
        Ticket* owner;  // null once its call no longer waits
        // 0 for an entry its caller queued; one more than the entry in whose
        // push it was queued otherwise.
        std::uint32_t generation;
    };
    // The entry being pushed, on the stack of the pushing thread. Entries are
    // pushed one after the other, never nested, so there is one at most.
    struct InFlight {
        Ticket* owner;
        std::uint32_t generation;
    };

    // Pushes the whole queue from the front, entries queued meanwhile too.
    // Called and returns with the lock held.
    template <typename Push, typename Report>
    void pushQueued(std::unique_lock<std::mutex>& lock, Push& push, Report& report) {
        while (!m_queue.empty()) {
            InFlight current{m_queue.front().owner, m_queue.front().generation};
            const Entry next = std::move(m_queue.front().entry);
            m_queue.pop_front();
            m_inFlight = &current;
            lock.unlock();
            std::exception_ptr error;
            try {
                if (current.generation > maxHandOutNesting) throw feedbackLoopError(m_pvName());
                push(next);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_inFlight = nullptr;
            if (current.owner != nullptr) {
                settle(*current.owner, error);
            } else if (error) {
                lock.unlock();
                try {
                    report(next, error);
                } catch (...) {
                    // Nobody is left to tell; the entries behind it still go out.
                }
                lock.lock();
            }
        }
    }

    // Ends the pushing thread's turn and wakes the waiters; the lock is held.
    // A turn ends at every state change, mostly with nobody waiting, when the
    // wake-up is skipped.
    void stopPushing() {
        m_pusher = std::thread::id();
        if (m_waiters != 0) m_pushed.notify_all();
    }

    // Records the push of one of the ticket's entries; the lock is held.
    void settle(Ticket& ticket, const std::exception_ptr& error) {
        if (error && !ticket.m_error) ticket.m_error = error;
        if (--ticket.m_unpushed == 0 && ticket.m_waiting) m_pushed.notify_all();
    }

    // Leaves the ticket's entries, queued or in flight, to their pusher; the
    // lock is held.
    void detach(Ticket& ticket) {
        for (Queued& queued : m_queue)
            if (queued.owner == &ticket) queued.owner = nullptr;
        if (m_inFlight != nullptr && m_inFlight->owner == &ticket) m_inFlight->owner = nullptr;
        ticket.m_unpushed = 0;
        ticket.m_error = nullptr;
    }

    void release(Ticket& ticket) {
        std::lock_guard<std::mutex> lock(m_mutex);
        detach(ticket);
    }

    const std::function<std::string()> m_pvName;
    std::mutex m_mutex;
    // Signalled when the entries of a waiting ticket are pushed and when the
    // pushing thread stops.
    std::condition_variable m_pushed;
    std::deque<Queued> m_queue;           // guarded by m_mutex
    InFlight* m_inFlight = nullptr;       // guarded by m_mutex
    std::thread::id m_pusher;             // guarded by m_mutex; the default id when none pushes
    std::size_t m_waiters = 0;            // guarded by m_mutex; the calls waiting in publish()
};

}  // namespace orv

#endif
