#include "core/nameClaims.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/internalExceptions.h"
#include "core/nodeImpl.h"
#include "core/pvRegistry.h"
#include "orv/pvBaseImpl.h"

namespace orv {

namespace {

typedef std::map<std::string, std::weak_ptr<BaseImpl>> holders_t;

// Guarded by the initialization mutex. Never destroyed: trees that are
// deinitialized at process exit, after the static objects of the library
// have gone, still give their names back here.
holders_t& holders() {
    static holders_t* const table = new holders_t();
    return *table;
}

typedef std::vector<std::pair<std::string, std::shared_ptr<BaseImpl>>> namedObjects_t;

// Every object of the subtree under the full name its initialization will
// give it (component names joined by "-" from the root), in the order in
// which it will be initialized.
void collect(const std::shared_ptr<BaseImpl>& object, const std::string& fullName, namedObjects_t& objects) {
    objects.emplace_back(fullName, object);
    const NodeImpl* node = dynamic_cast<const NodeImpl*>(object.get());
    if (node == nullptr) return;
    for (const auto& child : node->getChildren()) collect(child.second, fullName + "-" + child.first, objects);
}

namedObjects_t subtreeOf(NodeImpl& root) {
    namedObjects_t objects;
    collect(root.shared_from_this(), root.getComponentName(), objects);
    return objects;
}

const char* kindOf(const PVBaseImpl& pv) { return pv.getDataDirection() == input ? "input" : "output"; }

// The first clash of the list: a PV named like another PV first, as the
// registry would report it, any other pair of objects after that.
class ClashFinder {
public:
    void add(const std::string& name, const BaseImpl& object, const BaseImpl& holder) {
        const PVBaseImpl* pv = dynamic_cast<const PVBaseImpl*>(&object);
        const PVBaseImpl* heldBy = dynamic_cast<const PVBaseImpl*>(&holder);
        if (pv != nullptr && heldBy != nullptr) throw PVRegistry::nameTaken(name, kindOf(*pv), kindOf(*heldBy));
        if (m_first.empty()) m_first = name;
    }

    void throwFirst() const {
        if (m_first.empty()) return;
        throw std::logic_error("An object with the full name " + m_first + " has already been initialized");
    }

private:
    std::string m_first;
};

}  // namespace

NameClaims::NameClaims(NodeImpl& root) : m_kept(false) {
    const namedObjects_t objects = subtreeOf(root);
    holders_t& table = holders();

    ClashFinder clashes;
    std::map<std::string, const BaseImpl*> inThisTree;
    for (const auto& object : objects) {
        auto sibling = inThisTree.emplace(object.first, object.second.get());
        if (!sibling.second && sibling.first->second != object.second.get()) {
            clashes.add(object.first, *object.second, *sibling.first->second);
            continue;
        }
        auto entry = table.find(object.first);
        if (entry == table.end()) continue;
        const std::shared_ptr<BaseImpl> holder = entry->second.lock();
        if (holder && holder != object.second) clashes.add(object.first, *object.second, *holder);
    }
    clashes.throwFirst();

    for (const auto& object : objects) {
        std::weak_ptr<BaseImpl>& entry = table[object.first];
        if (entry.lock() == object.second) {
            m_heldBefore.insert(object.second.get());
            continue;
        }
        entry = object.second;
        m_claimed.push_back(object.first);
    }
}

NameClaims::~NameClaims() {
    if (m_kept) return;
    holders_t& table = holders();
    for (const std::string& name : m_claimed) table.erase(name);
}

void NameClaims::releaseTree(NodeImpl& root) {
    holders_t& table = holders();
    for (const auto& object : subtreeOf(root)) {
        auto entry = table.find(object.first);
        // Only the object's own claim: a tree that was refused (or never
        // initialized) holds nothing, and its names may be another tree's.
        if (entry != table.end() && entry->second.lock() == object.second) table.erase(entry);
    }
}

}  // namespace orv
