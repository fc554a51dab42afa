// Callbacks that show what a node's construction does with the copies it
// makes: CountedDelegate counts its live copies, RefusingCallback makes every
// copy throw "copy refused" while armed. Both fit any callback signature.
#ifndef ORV_TESTS_DEFINITIONS_COPYPROBES_H
#define ORV_TESTS_DEFINITIONS_COPYPROBES_H

#include <stdexcept>

namespace nodetest {

struct CountedDelegate {
    static inline int live = 0;
    CountedDelegate() { ++live; }
    CountedDelegate(const CountedDelegate&) { ++live; }
    ~CountedDelegate() { --live; }
    template <typename... Arguments>
    void operator()(const Arguments&...) const {}
};

struct RefusingCallback {
    static inline bool armed = false;
    RefusingCallback() = default;
    RefusingCallback(const RefusingCallback&) {
        if (armed) throw std::runtime_error("copy refused");
    }
    template <typename... Arguments>
    void operator()(const Arguments&...) const {}
};

}  // namespace nodetest

#endif
