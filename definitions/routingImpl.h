// orv::RoutingImpl<T>: the node behind orv::Routing<T>.
//
// Both constructors build the same node: 18 PVs in a fixed order and a
// synchronous state machine as the last child. The six settings are stored
// output PVs, each written with its initial value and a timestamp of its own;
// the four commands are delegate outputs that call the driver; the eight
// outcomes and answers are stored inputs that the setters fill.
//
// Thread safety: each setter runs for one node on one driver thread at a time
// and relies on the locks of the PVs; the getters may run on any thread. The
// start timestamp and its delegate are guarded by the node.
#ifndef ORV_DEFINITIONS_ROUTINGIMPL_H
#define ORV_DEFINITIONS_ROUTINGIMPL_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "definitions/nodeTypeImpl.h"
#include "orv/routing.h"
#include "orv/types.h"

namespace orv {

template <typename T>
class RoutingImpl : public NodeTypeImpl {
public:
    typedef StateMachineArgs_t::allowChange_t allowChange_t;
    typedef RoutingArgs_t::write_t write_t;

    RoutingImpl(const std::string& name, transition_t switchOn, transition_t switchOff, transition_t start,
                transition_t stop, transition_t recover, allowChange_t allowStateChange, write_t writeClkSet,
                write_t writeClkDstRead, write_t writeTermSet, write_t writeTermDstRead, autoEnable_t autoEnable);
    // The record is read during the call only.
    RoutingImpl(const std::string& name, const RoutingArgs_t& args);
    ~RoutingImpl() override;

    // The stored settings, widened to 64 bits.
    // clang-format off
    std::int64_t getClkSrc() const { return valueOf(*m_clkSrc); }
    std::int64_t getClkDst() const { return valueOf(*m_clkDst); }
    std::int64_t getTermSrc() const { return valueOf(*m_termSrc); }
    std::int64_t getTermDst() const { return valueOf(*m_termDst); }
    std::int64_t getTermSyncSet() const { return valueOf(*m_termSyncSet); }
    std::int64_t getTermInvertSet() const { return valueOf(*m_termInvertSet); }

    void setClkSetStatus(const timespec& t, const std::string& text) { storeAndPush(*m_clkSetStatus, t, text); }
    void setTermSetStatus(const timespec& t, const std::string& text) { storeAndPush(*m_termSetStatus, t, text); }
    void setClkSetCode(const timespec& t, const std::int32_t& v) { storeAndPush(*m_clkSetCode, t, v); }
    void setClkSrcRead(const timespec& t, const std::int32_t& v) { storeAndPush(*m_clkSrcRead, t, v); }
    void setTermSetCode(const timespec& t, const std::int32_t& v) { storeAndPush(*m_termSetCode, t, v); }
    void setTermSrcRead(const timespec& t, const std::int32_t& v) { storeAndPush(*m_termSrcRead, t, v); }
    void setTermSyncRead(const timespec& t, const std::int32_t& v) { storeAndPush(*m_termSyncRead, t, v); }
    void setTermInvertRead(const timespec& t, const std::int32_t& v) { storeAndPush(*m_termInvertRead, t, v); }
    // clang-format on

protected:
    // Creates the 18 PVs and the state machine and adds them as children.
    void constructorBody(const RoutingArgs_t& args);

private:
    typedef PVVariableOutImpl<std::int32_t> setting_t;
    typedef PVDelegateOutImpl<std::int32_t> command_t;
    typedef PVVariableInImpl<std::int32_t> code_t;
    typedef PVVariableInImpl<std::string> text_t;

    std::shared_ptr<setting_t> m_clkSrc;
    std::shared_ptr<setting_t> m_clkDst;
    std::shared_ptr<command_t> m_clkSet;
    std::shared_ptr<text_t> m_clkSetStatus;
    std::shared_ptr<code_t> m_clkSetCode;
    std::shared_ptr<command_t> m_clkDstRead;
    std::shared_ptr<code_t> m_clkSrcRead;
    std::shared_ptr<setting_t> m_termSrc;
    std::shared_ptr<setting_t> m_termDst;
    std::shared_ptr<setting_t> m_termSyncSet;
    std::shared_ptr<setting_t> m_termInvertSet;
    std::shared_ptr<command_t> m_termSet;
    std::shared_ptr<text_t> m_termSetStatus;
    std::shared_ptr<code_t> m_termSetCode;
    std::shared_ptr<command_t> m_termDstRead;
    std::shared_ptr<code_t> m_termSrcRead;
    std::shared_ptr<code_t> m_termSyncRead;
    std::shared_ptr<code_t> m_termInvertRead;
};

extern template class RoutingImpl<std::string>;

}  // namespace orv

#endif
