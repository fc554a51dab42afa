// orv::PVNameTable: the PVs of one direction, filed under their full names.
//
// An ordered map from name to PV, as the registry's data model wants it, with
// a hash index beside it: a look-up by name then costs one hash and one string
// comparison instead of a comparison per tree level, each of which reads a
// different string (full names are long and share their device prefix).
// Iteration is in name order.
//
// Thread safety: none; the registry's PV lock guards it.
#ifndef ORV_CORE_PVNAMETABLE_H
#define ORV_CORE_PVNAMETABLE_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv {

template <typename PV>
class PVNameTable {
public:
    typedef std::map<std::string, PV*> map_t;
    typedef typename map_t::iterator iterator;
    typedef typename map_t::const_iterator const_iterator;

    iterator begin() { return m_byName.begin(); }
    iterator end() { return m_byName.end(); }
    const_iterator begin() const { return m_byName.begin(); }
    const_iterator end() const { return m_byName.end(); }

    iterator find(const std::string& name) {
        auto entry = m_index.find(std::string_view(name));
        return entry == m_index.end() ? m_byName.end() : entry->second;
    }
    const_iterator find(const std::string& name) const {
        auto entry = m_index.find(std::string_view(name));
        return entry == m_index.end() ? m_byName.end() : const_iterator(entry->second);
    }
    std::size_t count(const std::string& name) const { return m_index.count(std::string_view(name)); }

    // Files the PV unless the name is taken; the index refers to the map's own
    // key, which stays where it is for as long as the entry exists.
    void emplace(const std::string& name, PV* pv) {
        auto filed = m_byName.emplace(name, pv);
        if (filed.second) m_index.emplace(std::string_view(filed.first->first), filed.first);
    }

    void erase(iterator entry) {
        m_index.erase(std::string_view(entry->first));
        m_byName.erase(entry);
    }

private:
    map_t m_byName;
    std::unordered_map<std::string_view, iterator> m_index;
};

}  // namespace orv

#endif
