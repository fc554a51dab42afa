// orv::PVBaseIn: the public handle of any input PV.
//
// A driver reads an input PV, pushes new values into it (every n-th goes to
// the control system, every one to the subscribed output PVs and replicating
// input PVs), sets its decimation and makes it replicate another input PV:
//
//   orv::PVVariableIn<double> data("Data");
//   ...                                        // tree built and initialized
//   data.setDecimation(10);                    // one value in ten published
//   data.push(now, 3.5, orv::statusOk);        // published, not stored
//
// read<T> and push<T> exist for the eighteen value types. A push does not
// store the value: a stored-value PV keeps answering reads with what its
// setValue stored.
//
// Thread safety: every operation may run concurrently on several threads and
// through several handles on one PV.
#ifndef ORV_PVBASEIN_H
#define ORV_PVBASEIN_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "orv/export.h"
#include "orv/pvBase.h"
#include "orv/types.h"

namespace orv {

class PVBaseInImpl;

class ORV_API PVBaseIn : public PVBase {
public:
    PVBaseIn();
    explicit PVBaseIn(std::shared_ptr<PVBaseInImpl> implementation);
    ~PVBaseIn() override;

    // The PV's typed read of T: the stored value, the reader's answer, or
    // "Incorrect data type" for a type the PV does not serve.
    template <typename T>
    void read(timespec* timestamp, T* value) const;

    // Decimated forwarding to the binding and hand-out to receivers and
    // replicas. T is not checked against the PV's type: push the PV's own.
    // Throws NoPortDefinedError without a port above the PV and
    // std::logic_error before the port is initialized; errors of the binding,
    // the receivers and the replicas reach the caller.
    template <typename T>
    void push(const timespec& timestamp, const T& value, const statusPV_t& status);

    // Publishes every factor-th push from the next one on; 0 publishes none.
    void setDecimation(std::uint32_t factor);
    // The input PV with that internal full name replicates into this one.
    // An unregistered source throws FactoryError; this PV unregistered, a
    // data-type mismatch or a cycle of replications throws std::logic_error.
    void replicateFrom(const std::string& sourceName);

protected:
    PVBaseInImpl& inputPV() const;
};

extern template void PVBaseIn::read<std::int32_t>(timespec*, std::int32_t*) const;
extern template void PVBaseIn::read<std::int64_t>(timespec*, std::int64_t*) const;
extern template void PVBaseIn::read<float>(timespec*, float*) const;
extern template void PVBaseIn::read<double>(timespec*, double*) const;
extern template void PVBaseIn::read<std::vector<bool>>(timespec*, std::vector<bool>*) const;
extern template void PVBaseIn::read<std::vector<std::uint8_t>>(timespec*, std::vector<std::uint8_t>*) const;
extern template void PVBaseIn::read<std::vector<std::uint16_t>>(timespec*, std::vector<std::uint16_t>*) const;
extern template void PVBaseIn::read<std::vector<std::uint32_t>>(timespec*, std::vector<std::uint32_t>*) const;
extern template void PVBaseIn::read<std::vector<std::int8_t>>(timespec*, std::vector<std::int8_t>*) const;
extern template void PVBaseIn::read<std::vector<std::int16_t>>(timespec*, std::vector<std::int16_t>*) const;
extern template void PVBaseIn::read<std::vector<std::int32_t>>(timespec*, std::vector<std::int32_t>*) const;
extern template void PVBaseIn::read<std::vector<std::int64_t>>(timespec*, std::vector<std::int64_t>*) const;
extern template void PVBaseIn::read<std::vector<float>>(timespec*, std::vector<float>*) const;
extern template void PVBaseIn::read<std::vector<double>>(timespec*, std::vector<double>*) const;
extern template void PVBaseIn::read<std::string>(timespec*, std::string*) const;
extern template void PVBaseIn::read<timespec>(timespec*, timespec*) const;
extern template void PVBaseIn::read<std::vector<timespec>>(timespec*, std::vector<timespec>*) const;
extern template void PVBaseIn::read<timestamp_t>(timespec*, timestamp_t*) const;

extern template void PVBaseIn::push<std::int32_t>(const timespec&, const std::int32_t&, const statusPV_t&);
extern template void PVBaseIn::push<std::int64_t>(const timespec&, const std::int64_t&, const statusPV_t&);
extern template void PVBaseIn::push<float>(const timespec&, const float&, const statusPV_t&);
extern template void PVBaseIn::push<double>(const timespec&, const double&, const statusPV_t&);
extern template void PVBaseIn::push<std::vector<bool>>(const timespec&, const std::vector<bool>&, const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::uint8_t>>(const timespec&, const std::vector<std::uint8_t>&,
                                                               const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::uint16_t>>(const timespec&, const std::vector<std::uint16_t>&,
                                                                const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::uint32_t>>(const timespec&, const std::vector<std::uint32_t>&,
                                                                const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::int8_t>>(const timespec&, const std::vector<std::int8_t>&,
                                                              const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::int16_t>>(const timespec&, const std::vector<std::int16_t>&,
                                                               const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::int32_t>>(const timespec&, const std::vector<std::int32_t>&,
                                                               const statusPV_t&);
extern template void PVBaseIn::push<std::vector<std::int64_t>>(const timespec&, const std::vector<std::int64_t>&,
                                                               const statusPV_t&);
extern template void PVBaseIn::push<std::vector<float>>(const timespec&, const std::vector<float>&,
                                                        const statusPV_t&);
extern template void PVBaseIn::push<std::vector<double>>(const timespec&, const std::vector<double>&,
                                                         const statusPV_t&);
extern template void PVBaseIn::push<std::string>(const timespec&, const std::string&, const statusPV_t&);
extern template void PVBaseIn::push<timespec>(const timespec&, const timespec&, const statusPV_t&);
extern template void PVBaseIn::push<std::vector<timespec>>(const timespec&, const std::vector<timespec>&,
                                                           const statusPV_t&);
extern template void PVBaseIn::push<timestamp_t>(const timespec&, const timestamp_t&, const statusPV_t&);

}  // namespace orv

#endif
