// PV access for the memory binding: a PV's description, and typed reads and
// writes from and to the console's text forms.
//
// Reads and writes go through the PV's own typed operations for its value
// type, so the PV's rules apply (an output PV's write reaches the driver).
// Before that the binding refuses what a client may not write: any value to
// an input PV, a vector longer than the PV's maximum number of elements (when
// that is above 0), and a string of more bytes than that maximum (when it is
// above 1: 1 stands for one string of any length). An enumerated int32 PV
// takes one of its labels or their numbers, no other number; the elements of
// a bool vector with labels may be its first label (0) or its second (1).
// Errors from the PV or from parsing pass to the caller.
//
// Thread safety: as the PV operations called.
#ifndef ORV_PLUGINS_MEMORY_PVACCESS_H
#define ORV_PLUGINS_MEMORY_PVACCESS_H

#include <cstdint>
#include <ctime>
#include <string>

namespace orv {
class PVBaseImpl;
}  // namespace orv

namespace orvmemory {

// Direction, value type, units, description, whether it can be written, its
// maximum number of elements and its labels, on one line.
std::string describePV(const orv::PVBaseImpl& pv);
// The PV's value in its text form, with its timestamp.
std::string readPV(const orv::PVBaseImpl& pv, timespec* timestamp);
// An int32 value for the PV: a number, or one of the PV's labels; with
// labels, only their numbers.
std::int32_t parseInt32For(const orv::PVBaseImpl& pv, const std::string& text);
// Parses the text as the PV's value type and writes it with the current time;
// throws std::invalid_argument for what the binding refuses.
void writePV(orv::PVBaseImpl& pv, const std::string& text);

}  // namespace orvmemory

#endif
