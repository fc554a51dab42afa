// orv::TimestampingImpl<T>: the node behind orv::Timestamping<T>, for
// T = orv::timestamp_t only.
//
// Both constructors build the same node: nine PVs in a fixed order
// ("Enable", "Enable_RBV", "Edge", "Edge_RBV", "Decimation",
// "ClearOverflow", "Timestamps", "MaxTimestamps", "Overflow") and a
// synchronous state machine as the last child. The start step sets the
// "Decimation" value, unchecked, as the factor of "Timestamps" before the
// driver's start callback runs.
//
// Thread safety: the node adds no lock of its own; each PV guards its value.
#ifndef ORV_DEFINITIONS_TIMESTAMPINGIMPL_H
#define ORV_DEFINITIONS_TIMESTAMPINGIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "definitions/nodeTypeImpl.h"
#include "definitions/timestamping.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class TimestampingImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef TimestampingArgs_t::writeInt32_t writeInt32_t;

    // The count is not used.
    TimestampingImpl(const std::string& name, unsigned long maxElements, transition_t switchOn,
                     transition_t switchOff, transition_t start, transition_t stop, transition_t recover,
                     allowChange_t allowStateChange, writeInt32_t writeEnable, writeInt32_t writeEdge,
                     writeInt32_t writeClearOverflow, autoEnable_t autoEnable);
    // The record is read during the call only.
    TimestampingImpl(const std::string& name, const TimestampingArgs_t& args);
    ~TimestampingImpl() override;

    // Hands the stamp to the push of "Timestamps": no copy, no store.
    void push(const timespec& timestamp, const T& value) { m_timestamps->push(timestamp, value, statusOk); }

    // clang-format off
    std::int32_t getEnable() const { return valueOf(*m_enableRBV); }
    std::int32_t getEdge() const { return valueOf(*m_edgeRBV); }
    std::int32_t getMaxTimestamps() const { return valueOf(*m_maxTimestamps); }
    std::int32_t getOverflow() const { return valueOf(*m_overflow); }
    std::int32_t getDecimation() const { return valueOf(*m_decimation); }

    void setMaxTimestamps(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_maxTimestamps, timestamp, value); }
    // clang-format on
    void setEnable(const timespec& timestamp, const std::int32_t& value);
    void setEdge(const timespec& timestamp, const std::int32_t& value);
    void setOverflow(const timespec& timestamp, const std::int32_t& value);
    void setDecimation(const timespec& timestamp, const std::int32_t& value);

protected:
    // Creates the nine PVs and the state machine and adds them as children.
    void constructorBody(const TimestampingArgs_t& args);

private:
    typedef PVDelegateOutImpl<std::int32_t> setting_t;
    typedef PVVariableInImpl<std::int32_t> readback_t;

    // What a validating setter accepts, what replaces anything else, and the
    // warning line around the refused value.
    struct Range {
        std::int32_t lowest;
        std::int32_t highest;
        std::int32_t substitute;
        const char* before;
        const char* after;
    };
    // The value, or the substitute with a warning when it is out of range.
    std::int32_t accepted(std::int32_t value, const Range& range);

    void beforeDriverStart() override;

    std::shared_ptr<setting_t> m_enable;
    std::shared_ptr<readback_t> m_enableRBV;
    std::shared_ptr<setting_t> m_edge;
    std::shared_ptr<readback_t> m_edgeRBV;
    std::shared_ptr<PVVariableOutImpl<std::int32_t>> m_decimation;
    std::shared_ptr<setting_t> m_clearOverflow;
    std::shared_ptr<PVVariableInImpl<T>> m_timestamps;
    std::shared_ptr<readback_t> m_maxTimestamps;
    std::shared_ptr<readback_t> m_overflow;
};

extern template class TimestampingImpl<timestamp_t>;

}  // namespace orv

#endif
