#include "core/nameClaims.h"

#include <stdexcept>
#include <utility>

#include "core/internalExceptions.h"
#include "core/nodeImpl.h"
#include "core/pvRegistry.h"
#include "orv/pvBaseImpl.h"

namespace orv {

namespace {

// Guarded by the initialization mutex. Never destroyed: trees that are
// deinitialized at process exit, after the static objects of the library
// have gone, still give their names back here.
NameClaims::holders_t& holders() {
    static NameClaims::holders_t* const table = new NameClaims::holders_t();
    return *table;
}

// Guarded by the initialization mutex.
std::uint64_t claimsMade = 0;

const char* kindOf(const PVBaseImpl& pv) { return pv.getDataDirection() == input ? "input" : "output"; }

// Calls visit(object, fullName) for every object of the subtree, with the
// full name its initialization will give it (component names joined by "-"
// from the root), in the order in which it will be initialized.
// `node` is the object as a node, or null.
template <typename Visit>
void walk(const std::shared_ptr<BaseImpl>& object, const NodeImpl* node, const std::string& fullName, Visit& visit) {
    visit(object, fullName);
    if (node == nullptr) return;
    node->forEachChild([&](const std::shared_ptr<BaseImpl>& child, const NodeImpl* childNode) {
        walk(child, childNode, fullName + "-" + child->getComponentName(), visit);
    });
}

}  // namespace

NameClaims::NameClaims(NodeImpl& root) : m_number(++claimsMade), m_kept(false) {
    claimSubtree(root.shared_from_this(), &root, root.getComponentName());
    if (m_pvClash.empty() && m_otherClash.empty()) return;
    giveBack();
    if (!m_pvClash.empty()) throw PVAlreadyDeclared(m_pvClash, statusError);
    throw std::logic_error("An object with the full name " + m_otherClash + " has already been initialized");
}

NameClaims::~NameClaims() {
    if (!m_kept) giveBack();
}

void NameClaims::claimSubtree(const std::shared_ptr<BaseImpl>& object, const NodeImpl* node, std::string fullName) {
    holders_t& table = holders();
    // The name's entry; the children's names are built from its key, which
    // stays in place, so that each full name is allocated once.
    const std::string* name = &fullName;
    auto entry = table.lower_bound(fullName);
    std::shared_ptr<BaseImpl> holder;
    const bool named = entry != table.end() && entry->first == fullName;
    if (named) holder = entry->second.object.lock();

    if (!holder) {
        if (named) {
            entry->second = holder_t{object, m_number};
        } else {
            entry = table.emplace_hint(entry, std::move(fullName), holder_t{object, m_number});
        }
        m_claimed.push_back(entry);
        name = &entry->first;
    } else if (holder == object && entry->second.claim != m_number) {
        m_heldBefore.insert(object.get());
    } else if (holder != object) {
        // Held by a live object, or by one claimed earlier in this tree.
        const PVBaseImpl* pv = dynamic_cast<const PVBaseImpl*>(object.get());
        const PVBaseImpl* heldBy = dynamic_cast<const PVBaseImpl*>(holder.get());
        if (pv != nullptr && heldBy != nullptr) {
            if (m_pvClash.empty()) m_pvClash = PVRegistry::nameTaken(fullName, kindOf(*pv), kindOf(*heldBy)).what();
        } else if (m_otherClash.empty()) {
            m_otherClash = fullName;
        }
    }

    if (node == nullptr) return;
    node->forEachChild([&](const std::shared_ptr<BaseImpl>& child, const NodeImpl* childNode) {
        claimSubtree(child, childNode, *name + "-" + child->getComponentName());
    });
}

void NameClaims::giveBack() {
    holders_t& table = holders();
    for (holders_t::iterator entry : m_claimed) table.erase(entry);
    m_claimed.clear();
}

void NameClaims::releaseTree(NodeImpl& root) {
    holders_t& table = holders();
    auto release = [&table](const std::shared_ptr<BaseImpl>& object, const std::string& fullName) {
        auto entry = table.find(fullName);
        // Only the object's own claim: a tree that was refused (or never
        // initialized) holds nothing, and its names may be another tree's.
        if (entry != table.end() && entry->second.object.lock() == object) table.erase(entry);
    };
    walk(root.shared_from_this(), &root, root.getComponentName(), release);
}

}  // namespace orv
