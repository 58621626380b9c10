// Des2 over its longest input (255 bytes: 32 blocks of triple DES).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "vantrel.h"

static void BM_Des2Encrypt255(benchmark::State& state) {
    std::array<int16_t, 255> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i);
    for (auto _ : state) {
        Des2(data.data(), 255, 0);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * 255);
}
BENCHMARK(BM_Des2Encrypt255);

BENCHMARK_MAIN();
