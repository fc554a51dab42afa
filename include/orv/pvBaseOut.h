// orv::PVBaseOut: the public handle of any output PV.
//
// A driver reads and writes an output PV through its typed operations and can
// subscribe it to an input PV, after which every value pushed into (or stored
// into) that input PV is written into this one:
//
//   orv::PVVariableOut<std::int32_t> setpoint("Setpoint");
//   ...                                        // tree built and initialized
//   setpoint.subscribeTo("Dev-P-Ch-Readback"); // internal full name
//
// read<T> and write<T> exist for the eighteen value types; a type the PV does
// not serve fails with "Incorrect data type".
//
// Thread safety: the operations have the thread safety of the PV they reach.
#ifndef ORV_PVBASEOUT_H
#define ORV_PVBASEOUT_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBase.h"
#include "orv/types.h"

namespace orv {

class PVBaseOutImpl;

class ORV_API PVBaseOut : public PVBase {
public:
    PVBaseOut();
    explicit PVBaseOut(std::shared_ptr<PVBaseOutImpl> implementation);
    ~PVBaseOut() override;

    // Makes this PV a receiver of the input PV with that internal full name.
    // Both must be registered (FactoryError for a missing input PV,
    // std::logic_error for this one); a data-type mismatch throws
    // std::logic_error.
    void subscribeTo(const std::string& inputName);

    // The stored value or the reader's answer; a PV without either leaves the
    // caller's objects as they were.
    template <typename T>
    void read(timespec* timestamp, T* value) const;

    // Stores the value or hands it to the driver's writer, whose exceptions
    // reach the caller.
    template <typename T>
    void write(const timespec& timestamp, const T& value);

protected:
    PVBaseOutImpl& outputPV() const;
};

extern template void PVBaseOut::read<std::int32_t>(timespec*, std::int32_t*) const;
extern template void PVBaseOut::read<std::int64_t>(timespec*, std::int64_t*) const;
extern template void PVBaseOut::read<float>(timespec*, float*) const;
extern template void PVBaseOut::read<double>(timespec*, double*) const;
extern template void PVBaseOut::read<std::vector<bool>>(timespec*, std::vector<bool>*) const;
extern template void PVBaseOut::read<std::vector<std::uint8_t>>(timespec*, std::vector<std::uint8_t>*) const;
extern template void PVBaseOut::read<std::vector<std::uint16_t>>(timespec*, std::vector<std::uint16_t>*) const;
extern template void PVBaseOut::read<std::vector<std::uint32_t>>(timespec*, std::vector<std::uint32_t>*) const;
extern template void PVBaseOut::read<std::vector<std::int8_t>>(timespec*, std::vector<std::int8_t>*) const;
extern template void PVBaseOut::read<std::vector<std::int16_t>>(timespec*, std::vector<std::int16_t>*) const;
extern template void PVBaseOut::read<std::vector<std::int32_t>>(timespec*, std::vector<std::int32_t>*) const;
extern template void PVBaseOut::read<std::vector<std::int64_t>>(timespec*, std::vector<std::int64_t>*) const;
extern template void PVBaseOut::read<std::vector<float>>(timespec*, std::vector<float>*) const;
extern template void PVBaseOut::read<std::vector<double>>(timespec*, std::vector<double>*) const;
extern template void PVBaseOut::read<std::string>(timespec*, std::string*) const;
extern template void PVBaseOut::read<timespec>(timespec*, timespec*) const;
extern template void PVBaseOut::read<std::vector<timespec>>(timespec*, std::vector<timespec>*) const;
extern template void PVBaseOut::read<timestamp_t>(timespec*, timestamp_t*) const;

extern template void PVBaseOut::write<std::int32_t>(const timespec&, const std::int32_t&);
extern template void PVBaseOut::write<std::int64_t>(const timespec&, const std::int64_t&);
extern template void PVBaseOut::write<float>(const timespec&, const float&);
extern template void PVBaseOut::write<double>(const timespec&, const double&);
extern template void PVBaseOut::write<std::vector<bool>>(const timespec&, const std::vector<bool>&);
extern template void PVBaseOut::write<std::vector<std::uint8_t>>(const timespec&, const std::vector<std::uint8_t>&);
extern template void PVBaseOut::write<std::vector<std::uint16_t>>(const timespec&,
                                                                  const std::vector<std::uint16_t>&);
extern template void PVBaseOut::write<std::vector<std::uint32_t>>(const timespec&,
                                                                  const std::vector<std::uint32_t>&);
extern template void PVBaseOut::write<std::vector<std::int8_t>>(const timespec&, const std::vector<std::int8_t>&);
extern template void PVBaseOut::write<std::vector<std::int16_t>>(const timespec&, const std::vector<std::int16_t>&);
extern template void PVBaseOut::write<std::vector<std::int32_t>>(const timespec&, const std::vector<std::int32_t>&);
extern template void PVBaseOut::write<std::vector<std::int64_t>>(const timespec&, const std::vector<std::int64_t>&);
extern template void PVBaseOut::write<std::vector<float>>(const timespec&, const std::vector<float>&);
extern template void PVBaseOut::write<std::vector<double>>(const timespec&, const std::vector<double>&);
extern template void PVBaseOut::write<std::string>(const timespec&, const std::string&);
extern template void PVBaseOut::write<timespec>(const timespec&, const timespec&);
extern template void PVBaseOut::write<std::vector<timespec>>(const timespec&, const std::vector<timespec>&);
extern template void PVBaseOut::write<timestamp_t>(const timespec&, const timestamp_t&);

}  // namespace orv

#endif
