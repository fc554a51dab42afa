// Counts the heap allocations of every thread, so that a benchmark can show
// that an operation allocates nothing:
//
//   const long before = t_allocations;
//   for (auto _ : state) operation();
//   state.counters["allocs/iter"] = benchmark::Counter(t_allocations - before,
//                                                      benchmark::Counter::kAvgIterations);
//
// It replaces the global operator new and delete, so it is included by exactly
// one source file of a benchmark executable.
#ifndef ORV_BENCH_ALLOCATIONCOUNTER_H
#define ORV_BENCH_ALLOCATIONCOUNTER_H

#include <cstdlib>
#include <new>

// Allocations made and released by the calling thread; their difference is
// what the thread still holds of what it allocated.
thread_local long t_allocations = 0;
thread_local long t_releases = 0;

namespace orvbench {
__attribute__((noinline)) void* allocate(std::size_t size) {
    ++t_allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

__attribute__((noinline)) void release(void* memory) noexcept {
    if (memory != nullptr) ++t_releases;
    std::free(memory);
}
}  // namespace orvbench

void* operator new(std::size_t size) { return orvbench::allocate(size); }
void* operator new[](std::size_t size) { return orvbench::allocate(size); }
void operator delete(void* memory) noexcept { orvbench::release(memory); }
void operator delete[](void* memory) noexcept { orvbench::release(memory); }
void operator delete(void* memory, std::size_t) noexcept { orvbench::release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { orvbench::release(memory); }

#endif
