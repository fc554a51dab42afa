// orv::TriggerAndClkImpl<T>: the node behind orv::TriggerAndClk<T>.
//
// Both constructors build the same node: 40 PVs in a fixed order and a
// synchronous state machine as the 41st child. The fifteen settings are
// stored output PVs written with their initial values and one construction
// timestamp; the five commands are delegate outputs that call the driver; the
// readbacks and outcomes are stored inputs that the setters fill. The routing
// child is added by the public handle; this class does nothing with it.
//
// Thread safety: each setter runs for one node on one driver thread at a time
// and relies on the locks of the PVs; the getters may run on any thread. The
// start timestamp and its delegate are guarded by the node.
#ifndef ORV_DEFINITIONS_TRIGGERANDCLKIMPL_H
#define ORV_DEFINITIONS_TRIGGERANDCLKIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "definitions/nodeTypeImpl.h"
#include "orv/triggerAndClk.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class TriggerAndClkImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef TriggerAndClkArgs_t::write_t write_t;

    // `routing` only fills the temporary record; it is not kept.
    TriggerAndClkImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                      transition_t stop, transition_t recover, allowChange_t allowStateChange, write_t writeSetSW,
                      write_t writeLoadTrigConf, write_t writeResetTrigConf, write_t writePLLSyncSET,
                      write_t writeEnableDisablePLL, const Routing<std::string>& routing, autoEnable_t autoEnable);
    // The record is read during the call only.
    TriggerAndClkImpl(const std::string& name, const TriggerAndClkArgs_t& args);
    ~TriggerAndClkImpl() override;

    // The stored settings.
    // clang-format off
    std::int32_t getHWBlock() const { return valueOf(*m_HWBlock); }
    std::int32_t getDAQStartTimeDelay() const { return valueOf(*m_DAQStartTimeDelay); }
    std::int32_t getTriggPeriod() const { return valueOf(*m_trigPeriod); }
    std::int32_t getLevel() const { return valueOf(*m_level); }
    std::int32_t getEdge() const { return valueOf(*m_edge); }
    std::int32_t getChange() const { return valueOf(*m_change); }
    std::int32_t getMode() const { return valueOf(*m_mode); }
    std::int32_t getClkDivider() const { return valueOf(*m_clkDivider); }
    std::int32_t getPreTrigSamples() const { return valueOf(*m_preTrigSamples); }
    std::int32_t getPostTrigSamples() const { return valueOf(*m_postTrigSamples); }
    std::int32_t getSyncMode() const { return valueOf(*m_syncMode); }
    std::int32_t getPLLRefFreq() const { return valueOf(*m_PLLRefFreq); }
    std::int32_t getPLLRefDiv() const { return valueOf(*m_PLLRefDiv); }
    std::int32_t getPLLRefMult() const { return valueOf(*m_PLLRefMult); }
    std::int32_t getPLLRefDivALL() const { return valueOf(*m_PLLRefDivALL); }

    // Each setter stores the value in its input PV, then publishes it.
    void setTrigLoadStatus(const timespec& t, const std::string& v) { storeAndPush(*m_trigLoadStatus, t, v); }
    void setTrigLoadCode(const timespec& t, const int& v) { storeAndPush(*m_trigLoadCode, t, v); }
    void setHWBlockRBV(const timespec& t, const int& v) { storeAndPush(*m_HWBlockRBV, t, v); }
    void setDAQStartTimeDelayRBV(const timespec& t, const int& v) { storeAndPush(*m_DAQStartTimeDelayRBV, t, v); }
    void setTriggPeriodRBV(const timespec& t, const int& v) { storeAndPush(*m_trigPeriodRBV, t, v); }
    void setLevelRBV(const timespec& t, const int& v) { storeAndPush(*m_levelRBV, t, v); }
    void setEdgeRBV(const timespec& t, const int& v) { storeAndPush(*m_edgeRBV, t, v); }
    void setChangeRBV(const timespec& t, const int& v) { storeAndPush(*m_changeRBV, t, v); }
    void setModeRBV(const timespec& t, const int& v) { storeAndPush(*m_modeRBV, t, v); }
    void setClkDividerRBV(const timespec& t, const int& v) { storeAndPush(*m_clkDividerRBV, t, v); }
    void setPreTrigSamplesRBV(const timespec& t, const int& v) { storeAndPush(*m_preTrigSamplesRBV, t, v); }
    void setPostTrigSamplesRBV(const timespec& t, const int& v) { storeAndPush(*m_postTrigSamplesRBV, t, v); }
    void setSyncModeRBV(const timespec& t, const int& v) { storeAndPush(*m_syncModeRBV, t, v); }
    void setPLLRefFreqRBV(const timespec& t, const int& v) { storeAndPush(*m_PLLRefFreqRBV, t, v); }
    void setPLLRefDivRBV(const timespec& t, const int& v) { storeAndPush(*m_PLLRefDivRBV, t, v); }
    void setPLLRefMultRBV(const timespec& t, const int& v) { storeAndPush(*m_PLLRefMultRBV, t, v); }
    void setPLLRefDivALLRBV(const timespec& t, const int& v) { storeAndPush(*m_PLLRefDivALLRBV, t, v); }
    void setPLLLoadStatus(const timespec& t, const std::string& v) { storeAndPush(*m_PLLLoadStatus, t, v); }
    void setPLLLoadCode(const timespec& t, const int& v) { storeAndPush(*m_PLLLoadCode, t, v); }
    void setEnableDisablePLLRBV(const timespec& t, const int& v) { storeAndPush(*m_enableDisablePLLRBV, t, v); }
    // clang-format on

protected:
    // Creates the 40 PVs and the state machine and adds them as children.
    void constructorBody(const TriggerAndClkArgs_t& args);

private:
    typedef PVVariableOutImpl<std::int32_t> setting_t;
    typedef PVVariableInImpl<std::int32_t> readback_t;
    typedef PVDelegateOutImpl<std::int32_t> command_t;
    typedef PVVariableInImpl<std::string> text_t;

    std::shared_ptr<setting_t> m_HWBlock;
    std::shared_ptr<readback_t> m_HWBlockRBV;
    std::shared_ptr<command_t> m_setSW;
    std::shared_ptr<setting_t> m_DAQStartTimeDelay;
    std::shared_ptr<readback_t> m_DAQStartTimeDelayRBV;
    std::shared_ptr<setting_t> m_trigPeriod;
    std::shared_ptr<readback_t> m_trigPeriodRBV;
    std::shared_ptr<setting_t> m_level;
    std::shared_ptr<readback_t> m_levelRBV;
    std::shared_ptr<setting_t> m_edge;
    std::shared_ptr<readback_t> m_edgeRBV;
    std::shared_ptr<setting_t> m_change;
    std::shared_ptr<readback_t> m_changeRBV;
    std::shared_ptr<setting_t> m_mode;
    std::shared_ptr<readback_t> m_modeRBV;
    std::shared_ptr<setting_t> m_clkDivider;
    std::shared_ptr<readback_t> m_clkDividerRBV;
    std::shared_ptr<setting_t> m_preTrigSamples;
    std::shared_ptr<readback_t> m_preTrigSamplesRBV;
    std::shared_ptr<setting_t> m_postTrigSamples;
    std::shared_ptr<readback_t> m_postTrigSamplesRBV;
    std::shared_ptr<command_t> m_loadTrigConf;
    std::shared_ptr<command_t> m_resetTrigConf;
    std::shared_ptr<text_t> m_trigLoadStatus;
    std::shared_ptr<readback_t> m_trigLoadCode;
    std::shared_ptr<setting_t> m_syncMode;
    std::shared_ptr<readback_t> m_syncModeRBV;
    std::shared_ptr<command_t> m_PLLSyncSET;
    std::shared_ptr<setting_t> m_PLLRefFreq;
    std::shared_ptr<readback_t> m_PLLRefFreqRBV;
    std::shared_ptr<setting_t> m_PLLRefDiv;
    std::shared_ptr<readback_t> m_PLLRefDivRBV;
    std::shared_ptr<setting_t> m_PLLRefMult;
    std::shared_ptr<readback_t> m_PLLRefMultRBV;
    std::shared_ptr<setting_t> m_PLLRefDivALL;
    std::shared_ptr<readback_t> m_PLLRefDivALLRBV;
    std::shared_ptr<text_t> m_PLLLoadStatus;
    std::shared_ptr<readback_t> m_PLLLoadCode;
    std::shared_ptr<command_t> m_enableDisablePLL;
    std::shared_ptr<readback_t> m_enableDisablePLLRBV;
};

extern template class TriggerAndClkImpl<std::vector<timespec>>;

}  // namespace orv

#endif
