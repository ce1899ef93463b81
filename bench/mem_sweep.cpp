// Uncached 64-bit write-then-read sweep over simulated memory, against the same loop over a
// plain host array. Reports the speed ratio (simulated / plain); it measures, it never gates.
//
//   build/bench/mem_sweep [--sweep-mb=N] [benchmark options]     (default 256 MB)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "machine/machine.h"
#include "median_reporter.h"
#include "sim/machine.h"

namespace {

uint64_t g_bytes = 256ull << 20;
constexpr uint64_t kBase = 0x21000000;  // above KAV's 16 MB

// Each accessor steps through its own kind of address, as a memory test does: the plain one a
// host pointer, the machine one an uncached simulated address. Same widths and order.
struct NativeAccess {
  using Addr = uint8_t*;
  uint8_t* mem;
  Addr first() const { return mem; }
  void write64(Addr a, uint64_t v) { __atomic_store_n(reinterpret_cast<volatile uint64_t*>(a), v, __ATOMIC_RELAXED); }
  uint64_t read64(Addr a) { return __atomic_load_n(reinterpret_cast<volatile uint64_t*>(a), __ATOMIC_RELAXED); }
};

struct MachineAccess {
  using Addr = uint64_t;
  Addr first() const { return PHYS_TO_UNCACHED(kBase); }
  void write64(Addr a, uint64_t v) { reg_write64(a, v); }
  uint64_t read64(Addr a) { return reg_read64(a); }
};

template <typename Access>
uint64_t sweep(Access a, uint64_t bytes) {
  const typename Access::Addr first = a.first(), end = first + bytes;
  uint64_t i = 0;
  for (auto p = first; p != end; p += 8, ++i) a.write64(p, i ^ 0x5A5A5A5A5A5A5A5Aull);
  uint64_t bad = 0;
  i = 0;
  for (auto p = first; p != end; p += 8, ++i) bad += a.read64(p) != (i ^ 0x5A5A5A5A5A5A5A5Aull);
  return bad;
}

template <typename Access>
void run(benchmark::State& state, Access a) {
  sweep(a, g_bytes);  // touch every page first: no page faults inside the timing
  for (auto _ : state) {
    uint64_t bad = sweep(a, g_bytes);
    if (bad) state.SkipWithError("miscompare");
    benchmark::DoNotOptimize(bad);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes * 2));
}

void BM_PlainArray(benchmark::State& state) {
  void* p = mmap(nullptr, g_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  madvise(p, g_bytes, MADV_HUGEPAGE);
  NativeAccess a{static_cast<uint8_t*>(p)};
  run(state, a);
  munmap(p, g_bytes);
}

void BM_SimulatedUncached(benchmark::State& state) {
  const uint64_t mb = std::max<uint64_t>(512, ((g_bytes + (16 << 20)) >> 20) + 31) / 32 * 32;
  std::string banks = mb <= 2048 ? std::to_string(mb) : "2048, " + std::to_string(mb - 2048);
  sim::Machine machine(sim::parse_description("[processors]\ncount = 1\n[memory]\nbanks = [" + banks + "]\n", "bench"));
  machine.power_on();
  MachineAccess a;
  run(state, a);
}

// Keeps each run's time so that the ratio of the medians can be printed at the end.
class RatioReporter : public MedianReporter {
public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    double plain = median("BM_PlainArray"), simulated = median("BM_SimulatedUncached");
    if (plain > 0 && simulated > 0)
      std::printf("\nuncached 64-bit sweep over %llu MB: simulated runs at %.2f times the speed of the plain array "
                  "(target at least 0.80)\n",
                  static_cast<unsigned long long>(g_bytes >> 20), plain / simulated);
  }

};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sweep-mb=", 11) == 0) g_bytes = std::strtoull(argv[i] + 11, nullptr, 10) << 20;
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::RegisterBenchmark("BM_PlainArray", BM_PlainArray)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SimulatedUncached", BM_SimulatedUncached)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
