#pragma once
// What a fuzz target does when a property of the code under test does not hold: stops at
// once with the reason, so the fuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace tenrec::fuzz {

inline void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace tenrec::fuzz
