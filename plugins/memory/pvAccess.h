// PV access for the memory binding: a PV's published name and description,
// and typed reads and writes from and to the console's text forms.
//
// Reads and writes go through the PV's own typed operations for its value
// type, so the PV's rules apply (an output PV's write reaches the driver);
// errors from the PV or from parsing pass to the caller.
//
// Thread safety: as the PV operations called.
#ifndef ORV_PLUGINS_MEMORY_PVACCESS_H
#define ORV_PLUGINS_MEMORY_PVACCESS_H

#include <ctime>
#include <string>

namespace orv {
class PVBaseImpl;
}  // namespace orv

namespace orvmemory {

// The full external name under which the PV is served.
std::string publishedName(const orv::PVBaseImpl& pv);
// Direction, value type, units and description on one line.
std::string describePV(const orv::PVBaseImpl& pv);
// The PV's value in its text form, with its timestamp.
std::string readPV(const orv::PVBaseImpl& pv, timespec* timestamp);
// Parses the text as the PV's value type and writes it with the current time.
void writePV(orv::PVBaseImpl& pv, const std::string& text);

}  // namespace orvmemory

#endif
