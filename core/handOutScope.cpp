#include "core/handOutScope.h"

namespace orv {

namespace {

// How many hand-outs the thread is inside, nested ones included.
thread_local std::uint32_t t_handOuts = 0;

}  // namespace

HandOutScope::HandOutScope() noexcept { ++t_handOuts; }

HandOutScope::~HandOutScope() { --t_handOuts; }

bool HandOutScope::isActive() noexcept { return t_handOuts != 0; }

}  // namespace orv
