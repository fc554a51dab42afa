// orv::NameClaims: the internal full names of every initialized tree object
// of the process, so that an initialization that would publish an object
// under the full name of a live object is refused before anything is
// published. Two objects under one full name would share their entries in a
// binding and in the registry, and withdrawing one would withdraw the other.
//
// A root's initialization claims the names of its whole subtree at once, by
// constructing a NameClaims, before the first binding call. If the
// initialization succeeds it keeps them (keep()); otherwise the claims are
// given back when the object goes. A root's deinitialization gives back the
// names its subtree holds (releaseTree). A claim refers to its object weakly,
// so a tree dropped while still initialized frees its names.
//
// Thread safety: used under the process-wide initialization mutex only.
#ifndef ORV_CORE_NAMECLAIMS_H
#define ORV_CORE_NAMECLAIMS_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orv {

class BaseImpl;
class NodeImpl;

class NameClaims {
public:
    // Claims the full name of every object of the root's subtree, as its
    // initialization will compute them. Throws PVAlreadyDeclared when a PV's
    // name is held by another PV (checked first, so that a PV clash is
    // reported as the registry would), std::logic_error for any other clash,
    // also between two objects of the tree itself; nothing is claimed then.
    explicit NameClaims(NodeImpl& root);
    // Gives back what was claimed, unless keep() was called.
    ~NameClaims();

    NameClaims(const NameClaims&) = delete;
    NameClaims& operator=(const NameClaims&) = delete;

    // The initialization succeeded: the names stay claimed.
    void keep() { m_kept = true; }

    // True when the object already held its name before this claim: it
    // belongs to a live tree initialized again, and what it published then
    // is not this initialization's to undo.
    bool heldBefore(const BaseImpl& object) const { return m_heldBefore.count(&object) != 0; }

    // Gives back the names that the objects of the root's subtree hold.
    static void releaseTree(NodeImpl& root);

    // The object that holds a full name, and the claim that gave it the name.
    struct holder_t {
        std::weak_ptr<BaseImpl> object;
        std::uint64_t claim;
    };
    // Every live object of the process under its full name.
    typedef std::map<std::string, holder_t> holders_t;

private:
    // `node` is the object as a node, or null.
    void claimSubtree(const std::shared_ptr<BaseImpl>& object, const NodeImpl* node, std::string fullName);
    void giveBack();

    // The entries this claim made, in the table of holders.
    std::vector<holders_t::iterator> m_claimed;
    std::set<const BaseImpl*> m_heldBefore;
    // The first clash found: a PV named like a PV, else any other.
    std::string m_pvClash;
    std::string m_otherClash;
    // Tells this claim's entries from those of earlier ones.
    std::uint64_t m_number;
    bool m_kept;
};

}  // namespace orv

#endif
