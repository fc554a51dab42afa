#include "pvAccess.h"

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "orv/pvBaseImpl.h"
#include "valueText.h"

namespace orvmemory {

namespace {

// Calls the visitor with a default value of the PV's own value type.
template <typename Visitor>
void visitValueType(orv::dataType_t type, Visitor&& visit) {
    switch (type) {
        case orv::dataTypeInt32: visit(std::int32_t()); return;
        case orv::dataTypeInt64: visit(std::int64_t()); return;
        case orv::dataTypeFloat32: visit(float()); return;
        case orv::dataTypeFloat64: visit(double()); return;
        case orv::dataTypeBoolArray: visit(std::vector<bool>()); return;
        case orv::dataTypeUint8Array: visit(std::vector<std::uint8_t>()); return;
        case orv::dataTypeUint16Array: visit(std::vector<std::uint16_t>()); return;
        case orv::dataTypeUint32Array: visit(std::vector<std::uint32_t>()); return;
        case orv::dataTypeInt8Array: visit(std::vector<std::int8_t>()); return;
        case orv::dataTypeInt16Array: visit(std::vector<std::int16_t>()); return;
        case orv::dataTypeInt32Array: visit(std::vector<std::int32_t>()); return;
        case orv::dataTypeInt64Array: visit(std::vector<std::int64_t>()); return;
        case orv::dataTypeFloat32Array: visit(std::vector<float>()); return;
        case orv::dataTypeFloat64Array: visit(std::vector<double>()); return;
        case orv::dataTypeString: visit(std::string()); return;
        case orv::dataTypeTimespec: visit(timespec()); return;
        case orv::dataTypeTimespecArray: visit(std::vector<timespec>()); return;
        case orv::dataTypeTimestamp: visit(orv::timestamp_t()); return;
    }
    throw std::logic_error("The PV reports the unknown value type " + std::to_string(static_cast<int>(type)));
}

}  // namespace

std::string publishedName(const orv::PVBaseImpl& pv) {
    return pv.getFullExternalName();
}

std::string describePV(const orv::PVBaseImpl& pv) {
    std::string text = pv.getDataDirection() == orv::input ? "input " : "output ";
    text += dataTypeName(pv.getDataType());
    if (!pv.getUnits().empty()) text += " [" + pv.getUnits() + "]";
    if (!pv.getDescription().empty()) text += " \"" + pv.getDescription() + "\"";
    return text;
}

std::string readPV(const orv::PVBaseImpl& pv, timespec* timestamp) {
    std::string text;
    visitValueType(pv.getDataType(), [&](auto value) {
        pv.read(timestamp, &value);
        text = formatValue(value);
    });
    return text;
}

void writePV(orv::PVBaseImpl& pv, const std::string& text) {
    visitValueType(pv.getDataType(), [&](auto value) {
        parseValue(text, &value);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        pv.write(now, value);
    });
}

}  // namespace orvmemory
