// orv::PVActionImpl: the int32 action PV, an output PV for actions a client
// triggers by writing a value.
//
// Every write goes to the driver's writer; the driver later sets a value
// back, which the PV pushes into its acknowledge input PV (if one is linked).
// Nothing in the library links the acknowledge PV: a binding that wants
// acknowledgements links an int32 input PV of its choice:
//
//   action->setAcknowledgePV(acknowledgeInput.get());
//   action->setValueBack(now, 1);   // pushed into acknowledgeInput
//
// Exported whole, for control-system bindings; drivers use orv::PVAction.
//
// Thread safety: the PV takes no lock; write, read and setValueBack run on the
// calling thread. Link the acknowledge PV before values are set back, not
// while another thread calls setValueBack; it must stay alive and initialized
// while it is linked.
#ifndef ORV_PVACTIONIMPL_H
#define ORV_PVACTIONIMPL_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "orv/export.h"
#include "orv/pvBaseOutImpl.h"
#include "orv/types.h"

namespace orv {

class PVBaseInImpl;

class ORV_API PVActionImpl : public PVBaseOutImpl {
public:
    typedef std::function<void(const timespec&, const std::int32_t&)> writer_t;
    typedef std::function<void(timespec*, std::int32_t*)> initialValueReader_t;

    // Reads answered by the reader; sets the process-at-init flag.
    PVActionImpl(const std::string& name, writer_t writer, initialValueReader_t initialValueReader,
                 outputPvType_t type);
    // Reads leave the caller's objects as they are.
    PVActionImpl(const std::string& name, writer_t writer, outputPvType_t type);
    ~PVActionImpl() override;

    using PVBaseOutImpl::read;
    using PVBaseOutImpl::write;
    void write(const timespec& timestamp, const std::int32_t& value) override;
    void read(timespec* timestamp, std::int32_t* value) const override;
    dataType_t getDataType() const override;

    // Pushes the value with status statusOk into the acknowledge PV, if any.
    void setValueBack(const timespec& timestamp, const std::int32_t& value);
    // Replaces the link to the acknowledge PV; null removes it.
    void setAcknowledgePV(PVBaseInImpl* acknowledge);

    void dontInitialize(timespec* timestamp, std::int32_t* value);

protected:
    const writer_t writer;
    const initialValueReader_t initialValueReader;
    PVBaseInImpl* acknowledgePV;
};

}  // namespace orv

#endif
