// Values the node types' tests build, compare and print: a timestamp as a
// comparable pair of seconds and nanoseconds, a sample of any sample type that
// carries a number, and a value as a driver log line shows it ("2.5",
// "[1,0]"). Only the exported interface is used, so the helpers serve static
// and shared test builds alike.
#ifndef ORV_TESTS_DEFINITIONS_TESTVALUES_H
#define ORV_TESTS_DEFINITIONS_TESTVALUES_H

#include <ctime>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nodetest {

// A timestamp as a comparable, printable pair of seconds and nanoseconds.
inline std::pair<long, long> seconds(const timespec& timestamp) {
    return {static_cast<long>(timestamp.tv_sec), static_cast<long>(timestamp.tv_nsec)};
}

// A sample of type T that carries the number n: the number itself, or a
// block of two elements for the vector types.
template <typename T>
struct Sample {
    static T make(int n) { return static_cast<T>(n); }
};
template <typename E>
struct Sample<std::vector<E>> {
    static std::vector<E> make(int n) { return {static_cast<E>(n), static_cast<E>(n + 1)}; }
};

template <typename V>
std::string text(const V& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
// Elements are printed as numbers, also those of one byte.
template <typename E>
std::string text(const std::vector<E>& value) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < value.size(); ++i) out << (i ? "," : "") << +value[i];
    out << "]";
    return out.str();
}

}  // namespace nodetest

#endif
