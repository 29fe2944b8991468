#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace murmurelle::bench {

// The smoke run of the test suite (ctest label "bench", MURMURELLE_BENCH_SMOKE set): every benchmark
// once, on its smallest case, so that a benchmark that no longer runs to its end fails the suite. Its
// figures then mean nothing.
inline bool isSmokeRun() {
    static const bool smoke = std::getenv("MURMURELLE_BENCH_SMOKE") != nullptr;
    return smoke;
}

// For a registration's Apply: at least `Seconds` of processor time measured, or one iteration in a
// smoke run (a benchmark takes either a time or a count, never both).
template <int Seconds>
void forSecondsOrOnce(benchmark::internal::Benchmark* benchmark) {
    if (isSmokeRun())
        benchmark->Iterations(1);
    else
        benchmark->MinTime(Seconds);
}

// `Count` iterations, or one in a smoke run.
template <int Count>
void iterationsOrOnce(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(isSmokeRun() ? 1 : Count);
}

}  // namespace murmurelle::bench
