// orv::InitializationJournal: what one root initialization has done so far,
// so that a failed initialization can be undone.
//
// While a journal is open on a thread, every tree object that starts its
// initialize on that thread records itself. If the root's initialization
// throws, undo() withdraws, in reverse order, what the recorded objects
// published: the commands of every object, and for PVs their publication on
// the port and their entries in the registry. Nothing of a tree that an earlier
// initialization published is touched, and nothing is left pointing at objects
// that the caller may now destroy. One exception: a root initialized again
// while its tree is still live loses its own commands, since the binding
// withdraws all commands of an object at once.
//
// Thread safety: a journal belongs to the thread that opened it; roots are
// initialized under the process-wide initialization mutex.
#ifndef ORV_CORE_INITIALIZATIONJOURNAL_H
#define ORV_CORE_INITIALIZATIONJOURNAL_H

#include <vector>

namespace orv {

class BaseImpl;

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

    // Withdraws what the recorded objects published. Failures while undoing are
    // dropped: the error that made the initialization fail is the one to report.
    void undo() noexcept;

private:
    std::vector<BaseImpl*> m_initialized;
    InitializationJournal* m_previous;
};

}  // namespace orv

#endif
