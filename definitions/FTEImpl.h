// orv::FTEImpl<T>: the node behind orv::FTE<T>, for T = std::string only.
//
// Both constructors build the same node: 27 PVs in a fixed order (the
// parameters, command and outcomes of "Set", then of "Suppress", of
// "ChgPeriod", of "TerminalPending", then "Maximum") and a synchronous state
// machine as the last child. The parameters hold the record's initial values
// with the timestamp zero. A command PV only calls the driver; the node
// never reads an outcome back.
//
// Thread safety: the node adds no lock of its own; each PV guards its value.
#ifndef ORV_DEFINITIONS_FTEIMPL_H
#define ORV_DEFINITIONS_FTEIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "definitions/nodeTypeImpl.h"
#include "orv/FTE.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class FTEImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef FTEArgs_t::writeInt32_t writeInt32_t;

    FTEImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
            transition_t stop, transition_t recover, allowChange_t allowStateChange, writeInt32_t writeSet,
            writeInt32_t writeSuppress, writeInt32_t writeChgPeriod, writeInt32_t writeTerminalPending,
            autoEnable_t autoEnable);
    // The record is read during the call only.
    FTEImpl(const std::string& name, const FTEArgs_t& args);
    ~FTEImpl() override;

    // clang-format off
    std::int32_t getTerminalSet() const { return valueOf(*m_terminalSet); }
    std::int32_t getModeSet() const { return valueOf(*m_modeSet); }
    std::int32_t getLevelSet() const { return valueOf(*m_levelSet); }
    std::int32_t getPeriodNsecSet() const { return valueOf(*m_periodNsecSet); }
    std::int32_t getDutyCycleSet() const { return valueOf(*m_dutyCycleSet); }
    std::int32_t getTerminalSuppress() const { return valueOf(*m_terminalSuppress); }
    std::int32_t getModeSuppress() const { return valueOf(*m_modeSuppress); }
    std::int32_t getAllSuppress() const { return valueOf(*m_allSuppress); }
    std::int32_t getTerminalChgPeriod() const { return valueOf(*m_terminalChgPeriod); }
    std::int32_t getPeriodChgPeriod() const { return valueOf(*m_periodChgPeriod); }
    timespec getStartTimeSet() const { return valueOf(*m_startTimeSet); }
    timespec getStopTimeSet() const { return valueOf(*m_stopTimeSet); }
    timespec getStartTimeSuppress() const { return valueOf(*m_startTimeSuppress); }

    void setSetStatus(const timespec& timestamp, const T& value) { storeAndPush(*m_setStatus, timestamp, value); }
    void setSuppressStatus(const timespec& timestamp, const T& value) { storeAndPush(*m_suppressStatus, timestamp, value); }
    void setChgPeriodStatus(const timespec& timestamp, const T& value) { storeAndPush(*m_chgPeriodStatus, timestamp, value); }
    void setPendingStatus(const timespec& timestamp, const T& value) { storeAndPush(*m_pendingStatus, timestamp, value); }
    void setSetCode(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_setCode, timestamp, value); }
    void setSuppressCode(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_suppressCode, timestamp, value); }
    void setChgPeriodCode(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_chgPeriodCode, timestamp, value); }
    void setPendingValue(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_pendingValue, timestamp, value); }
    void setPendingCode(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_pendingCode, timestamp, value); }
    void setMaximum(const timespec& timestamp, const std::int32_t& value) { storeAndPush(*m_maximum, timestamp, value); }
    // clang-format on

protected:
    // Creates the 27 PVs and the state machine and adds them as children.
    void constructorBody(const FTEArgs_t& args);

private:
    typedef PVVariableOutImpl<std::int32_t> int32Parameter_t;
    typedef PVVariableOutImpl<timespec> timeParameter_t;
    typedef PVDelegateOutImpl<std::int32_t> command_t;
    typedef PVVariableInImpl<T> status_t;
    typedef PVVariableInImpl<std::int32_t> code_t;

    std::shared_ptr<int32Parameter_t> m_terminalSet;
    std::shared_ptr<int32Parameter_t> m_modeSet;
    std::shared_ptr<timeParameter_t> m_startTimeSet;
    std::shared_ptr<timeParameter_t> m_stopTimeSet;
    std::shared_ptr<int32Parameter_t> m_levelSet;
    std::shared_ptr<int32Parameter_t> m_periodNsecSet;
    std::shared_ptr<int32Parameter_t> m_dutyCycleSet;
    std::shared_ptr<command_t> m_set;
    std::shared_ptr<status_t> m_setStatus;
    std::shared_ptr<code_t> m_setCode;
    std::shared_ptr<int32Parameter_t> m_terminalSuppress;
    std::shared_ptr<int32Parameter_t> m_modeSuppress;
    std::shared_ptr<int32Parameter_t> m_allSuppress;
    std::shared_ptr<timeParameter_t> m_startTimeSuppress;
    std::shared_ptr<command_t> m_suppress;
    std::shared_ptr<status_t> m_suppressStatus;
    std::shared_ptr<code_t> m_suppressCode;
    std::shared_ptr<int32Parameter_t> m_terminalChgPeriod;
    std::shared_ptr<int32Parameter_t> m_periodChgPeriod;
    std::shared_ptr<command_t> m_chgPeriod;
    std::shared_ptr<status_t> m_chgPeriodStatus;
    std::shared_ptr<code_t> m_chgPeriodCode;
    std::shared_ptr<command_t> m_terminalPending;
    std::shared_ptr<code_t> m_pendingValue;
    std::shared_ptr<status_t> m_pendingStatus;
    std::shared_ptr<code_t> m_pendingCode;
    std::shared_ptr<code_t> m_maximum;
};

extern template class FTEImpl<std::string>;

}  // namespace orv

#endif
