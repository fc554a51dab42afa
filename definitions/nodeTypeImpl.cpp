#include "definitions/nodeTypeImpl.h"

namespace orv {

NodeTypeImpl::NodeTypeImpl(const std::string& name, nodeType_t type, transition_t startCallback)
    : NodeImpl(name, type),
      m_startCallback(std::move(startCallback)),
      m_startTimestampDelegate([this] { return getTimestamp(); }),
      m_startTimestamp{0, 0} {}

NodeTypeImpl::~NodeTypeImpl() = default;

void NodeTypeImpl::describe(const PVRow& row, PVBaseImpl& pv) {
    pv.setDescription(row.description);
    if (row.setsScanType) pv.setScanType(row.scanType, 0.0);
    if (row.enumeration != nullptr) pv.setEnumeration(*row.enumeration);
    if (row.maxElements) pv.setMaxElements(*row.maxElements);
    if (row.units != nullptr) pv.setUnits(row.units);
}

void NodeTypeImpl::addStateMachine(const StateMachineArgs_t& args) {
    // Always synchronous, and started through onStart: the driver's start
    // runs only after the start timestamp and the node's own settings are in
    // place.
    m_stateMachine = std::make_shared<StateMachineImpl>(false, args.switchOn, args.switchOff, [this] { onStart(); },
                                                        args.stop, args.recover, args.allowStateChange,
                                                        args.autoEnable);
    addChild(m_stateMachine);
}

void NodeTypeImpl::setStartTimestampDelegate(std::function<timespec()> delegate) {
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_startTimestampDelegate.swap(delegate);
    }
    // The replaced delegate is released here, outside the lock.
}

timespec NodeTypeImpl::getStartTimestamp() const {
    std::lock_guard<std::mutex> lock(m_startMutex);
    return m_startTimestamp;
}

void NodeTypeImpl::onStart() {
    // The delegate is the driver's code: call a copy, without holding the lock.
    std::function<timespec()> delegate;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        delegate = m_startTimestampDelegate;
    }
    const timespec startTimestamp = delegate();
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_startTimestamp = startTimestamp;
    }
    beforeDriverStart();
    m_startCallback();
}

state_t NodeTypeImpl::getState() const {
    return m_stateMachine->getLocalState();
}

void NodeTypeImpl::setState(const state_t& state) {
    m_stateMachine->setState(state);
}

void applyDecimation(const PVVariableOutImpl<std::int32_t>& decimation, PVBaseInImpl& data) {
    data.setDecimation(static_cast<std::uint32_t>(decimation.getValue()));
}

}  // namespace orv
