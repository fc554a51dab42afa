// orv::PVRegistry: the process-wide maps of registered input and output PVs,
// keyed by internal full name, and the subscribe / replicate routing between
// them. Owned by orv::OrvFactoryImpl, which forwards its PV operations here.
//
// Thread safety: every operation takes one recursive PV lock for its whole
// run. Lock order: initialization mutex, a binding's device lock, the PV lock,
// then the locks of individual PVs.
#ifndef ORV_CORE_PVREGISTRY_H
#define ORV_CORE_PVREGISTRY_H

#include <map>
#include <mutex>
#include <string>

namespace orv {

class PVBaseInImpl;
class PVBaseOutImpl;

class PVRegistry {
public:
    PVRegistry();
    ~PVRegistry();

    void registerInputPV(PVBaseInImpl* pv);
    void registerOutputPV(PVBaseOutImpl* pv);
    void deregisterInputPV(PVBaseInImpl* pv);
    void deregisterOutputPV(PVBaseOutImpl* pv);
    void subscribe(const std::string& inputPVName, PVBaseOutImpl* outputPV);
    void subscribe(const std::string& inputPVName, const std::string& outputPVName);
    void unsubscribe(PVBaseOutImpl* outputPV);
    void unsubscribe(const std::string& outputPVName);
    void replicate(const std::string& sourceName, PVBaseInImpl* destination);
    void replicate(const std::string& sourceName, const std::string& destinationName);
    void stopReplicationTo(PVBaseInImpl* destination);
    void stopReplicationTo(const std::string& destinationName);

private:
    std::map<std::string, PVBaseInImpl*> m_inputPVs;
    std::map<std::string, PVBaseOutImpl*> m_outputPVs;
    std::recursive_mutex m_pvMutex;
};

}  // namespace orv

#endif
