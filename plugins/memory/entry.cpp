// Plug-in entry of the memory binding.
#include "memoryControlSystem.h"

extern "C" __attribute__((visibility("default"))) orv::FactoryBaseImpl* allocateControlSystem() {
    return new orvmemory::MemoryControlSystem();
}
