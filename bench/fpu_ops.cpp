// Simulated floating-point operations (each one FPU operation with the processor's rounding,
// flags and traps) against the same loop in host doubles: the multiply-add kernel LINPACK spends
// its time in. Reports the ratio; it measures, it never gates.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "machine/cpu.h"
#include "machine/fpu.h"
#include "sim/machine.h"

namespace {

constexpr int N = 100;  // one LINPACK column

void BM_HostDaxpy(benchmark::State& state) {
  double x[N], y[N];
  for (int i = 0; i < N; ++i) x[i] = 1.0 / (i + 1), y[i] = i;
  volatile double a = 0.999;
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) y[i] = y[i] + a * x[i];
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(state.iterations() * 2 * N);
}

void BM_SimulatedDaxpy(benchmark::State& state) {
  sim::Machine machine(sim::parse_description("[processors]\ncount = 1\n[memory]\nbanks = [32]\n", "bench"));
  machine.power_on();
  set_sr(0x24000080);
  SimDouble x[N], y[N];
  for (int i = 0; i < N; ++i) x[i] = SimDouble::from_int(1) / SimDouble::from_int(i + 1), y[i] = SimDouble::from_int(i);
  const SimDouble a = SimDouble::from_bits(0x3FEFF7CED916872B);  // 0.999
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) y[i] = y[i] + a * x[i];
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(state.iterations() * 2 * N);
}

BENCHMARK(BM_HostDaxpy);
BENCHMARK(BM_SimulatedDaxpy);

}  // namespace

BENCHMARK_MAIN();
