#include "core/initializationJournal.h"

#include "core/nameClaims.h"
#include "core/nodeImpl.h"
#include "orv/baseImpl.h"

namespace orv {

namespace {

thread_local InitializationJournal* t_openJournal = nullptr;

}  // namespace

InitializationJournal::InitializationJournal() : m_previous(t_openJournal) { t_openJournal = this; }

InitializationJournal::~InitializationJournal() { t_openJournal = m_previous; }

void InitializationJournal::record(BaseImpl& object) {
    if (t_openJournal != nullptr) t_openJournal->m_initialized.push_back(&object);
}

void InitializationJournal::undo(const NameClaims& claims) noexcept {
    for (auto it = m_initialized.rbegin(); it != m_initialized.rend(); ++it) {
        BaseImpl* object = *it;
        // A live tree initialized again: what it published stays.
        if (claims.heldBefore(*object)) continue;
        try {
            // A node's own deinitialize would walk into children that this
            // initialization may never have reached (or that an earlier one
            // published): withdraw only the node's own commands. Leaves undo
            // everything they published.
            if (dynamic_cast<NodeImpl*>(object) != nullptr) {
                object->BaseImpl::deinitialize();
            } else {
                object->deinitialize();
            }
        } catch (...) {
        }
    }
    m_initialized.clear();
}

}  // namespace orv
