// orv::PVAction: the public handle of an int32 action PV.
//
// A client triggers an action by writing the PV; the value goes to the
// driver's writer. The driver can later set a value back, which reaches the
// acknowledge PV a binding may have linked to the implementation:
//
//   orv::PVAction reset("Reset", [&](const timespec&, const std::int32_t& v) { hardware.reset(v); });
//   ...
//   reset.setValueBack(now, 0);
//
// Thread safety: as orv::PVActionImpl; a default-constructed handle must be
// assigned an action PV before use.
#ifndef ORV_PVACTION_H
#define ORV_PVACTION_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "orv/export.h"
#include "orv/pvBaseOut.h"
#include "orv/types.h"

namespace orv {

class ORV_API PVAction : public PVBaseOut {
public:
    typedef std::function<void(const timespec&, const std::int32_t&)> writer_t;
    typedef std::function<void(timespec*, std::int32_t*)> initialValueReader_t;

    PVAction();
    // The reader answers reads and makes the binding read the PV at
    // publication.
    PVAction(const std::string& name, writer_t writer, initialValueReader_t initialValueReader);
    // Reads leave the caller's objects as they were.
    PVAction(const std::string& name, writer_t writer);
    ~PVAction() override;

    // Pushes the value with statusOk into the acknowledge PV a binding linked;
    // does nothing while none is linked.
    void setValueBack(const timespec& timestamp, const std::int32_t& value);
};

}  // namespace orv

#endif
