// A driver as an author outside the project writes it.
#include <map>
#include <string>

#include <orv/orv.h>

namespace {

struct ConsumerDevice {
    explicit ConsumerDevice(const std::string& name) : root(name, orv::genericNode) {
        root.addChild(orv::Node("Board", orv::genericNode));
    }
    orv::Port root;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* getDeviceName() {
    return "Consumer";
}

extern "C" __attribute__((visibility("default"))) void* allocateDevice(
    orv::Factory& factory, const std::string& deviceName, const std::map<std::string, std::string>&) {
    auto* device = new ConsumerDevice(deviceName);
    // The tree gets the device's own pointer, the same one that is returned and later handed to
    // deallocateDevice().
    device->root.initialize(device, factory);
    return device;
}

extern "C" __attribute__((visibility("default"))) void deallocateDevice(void* device) {
    // The cast restores the type allocateDevice() created; deleting a void* would not run the
    // destructor, and root would not be torn down.
    delete static_cast<ConsumerDevice*>(device);
}
