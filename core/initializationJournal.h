// orv::InitializationJournal: what one root initialization has done so far,
// so that a failed initialization can be undone.
//
// While a journal is open on a thread, every tree object that starts its
// initialize on that thread records itself. If the root's initialization
// throws, undo() withdraws, in reverse order, what the recorded objects
// published: the commands of every object, and for PVs their publication on
// the port and their entries in the registry. Nothing that an earlier
// initialization published is touched (a live tree initialized again keeps its
// publications: a binding withdraws all commands of an object at once), and
// nothing is left pointing at objects that the caller may now destroy.
//
// Thread safety: a journal belongs to the thread that opened it; roots are
// initialized under the process-wide initialization mutex.
#ifndef ORV_CORE_INITIALIZATIONJOURNAL_H
#define ORV_CORE_INITIALIZATIONJOURNAL_H

#include <vector>

namespace orv {

class BaseImpl;
class NameClaims;

class InitializationJournal {
public:
    // Opens the journal of the calling thread.
    InitializationJournal();
    // Closes it; what was recorded stays done unless undo() ran.
    ~InitializationJournal();

    InitializationJournal(const InitializationJournal&) = delete;
    InitializationJournal& operator=(const InitializationJournal&) = delete;

    // Records an object whose initialize is starting, when the calling thread
    // has an open journal.
    static void record(BaseImpl& object);

    // Withdraws what the recorded objects published, except for the objects
    // that held their names before the claims were made. Failures while
    // undoing are dropped: the error that made the initialization fail is the
    // one to report.
    void undo(const NameClaims& claims) noexcept;

private:
    std::vector<BaseImpl*> m_initialized;
    InitializationJournal* m_previous;
};

}  // namespace orv

#endif
