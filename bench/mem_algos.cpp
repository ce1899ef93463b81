// The twelve memory algorithms from one source on two accessors: the machine's uncached memory
// (the accessor memtest uses, its activity indicator aside) and a plain host array of the same
// size (same widths and order, relaxed volatile accesses, no byte swap; CORLAN_SYNC a volatile
// host word; messages and reports no-ops). Prints per algorithm the accesses, the time, the
// accesses per second and the time ratio machine / plain against its target. Measures; never gates.
//
//   build/bench/mem_algos [--mb=N] [--only=NAME] [benchmark options]   (default 256 MB)
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diag/msg.h"
#include "hwtests/mem/altaccess.h"
#include "hwtests/mem/butterfly.h"
#include "hwtests/mem/fasttest.h"
#include "hwtests/mem/kh.h"
#include "hwtests/mem/march.h"
#include "hwtests/mem/memaccess.h"
#include "hwtests/mem/movi.h"
#include "hwtests/mem/uniq.h"
#include "median_reporter.h"
#include "sim/machine.h"

namespace {

// The megabytes each algorithm covers, unless its row caps it. main sets it from --mb= before it
// sizes the banks or calls row_bytes.
uint64_t g_mb = 256;
// The native accessors map an address a to mem[a - BASE], so the algorithms pass the same
// addresses to the plain array and to the machine.
constexpr uint64_t BASE = PHYS_TO_UNCACHED(0x21000000);

// The same rd, wr and sync calls as the machine accessor, but on the host array. Each memalgo call
// in ROWS is compiled once against every accessor type.
struct NativeMem : memalgo::HostServices {
  uint8_t* mem;  // standing for BASE
  // Volatile, so each sync() performs a real load, as a sync word read does on the machine side.
  volatile uint64_t sync_word = 0;
  template <typename T>
  T rd(uint64_t a) {
    // A relaxed atomic load through a volatile pointer keeps each access at its own width and in
    // program order, with no byte swap.
    return __atomic_load_n(reinterpret_cast<volatile T*>(mem + (a - BASE)), __ATOMIC_RELAXED);
  }
  template <typename T>
  void wr(uint64_t a, T v) {
    __atomic_store_n(reinterpret_cast<volatile T*>(mem + (a - BASE)), v, __ATOMIC_RELAXED);
  }
  uint64_t sync() { return sync_word; }
};

// Hides MachineMem's busy and poll with no-ops, so the activity indicator and polling take no
// share of the machine timing.
struct BenchMachineMem : MachineMem {
  void busy(int) {}
  void poll() {}
};

// Counts what an algorithm does, on the plain array.
struct CountingMem : NativeMem {
  // Counts every rd, wr and sync. Because CountingMem hides NativeMem's members, an algorithm
  // built on CountingMem calls these counting versions.
  uint64_t accesses = 0;
  template <typename T>
  T rd(uint64_t a) {
    ++accesses;
    return NativeMem::rd<T>(a);
  }
  template <typename T>
  void wr(uint64_t a, T v) {
    ++accesses;
    NativeMem::wr<T>(a, v);
  }
  uint64_t sync() {
    ++accesses;
    return NativeMem::sync();
  }
};

// A plain function pointer. The capture-free lambdas made by KAV_BENCH_ROW convert to it.
template <typename M>
using Algorithm = bool (*)(M& m, uint64_t bytes);

struct Row {
  const char* name;
  // 0 means no cap.
  uint64_t max_mb;  // the longest ones run on less
  // Printed beside the measured machine/plain ratio. Nothing checks the result against it.
  double target;
  Algorithm<NativeMem> native;
  Algorithm<BenchMachineMem> machine;
  Algorithm<CountingMem> counting;
};

// For 256 MB the count passed is 268435456 / 4 = 67108864.
addr_range units(uint64_t bytes) {
  return addr_range{BASE, bytes / 4, 4};
}

// `call` is pasted into all three lambdas, so one line builds the native, machine and counting
// versions. `m` and `bytes` inside it bind to each lambda's own parameters.
#define KAV_BENCH_ROW(name, mb, target, call)                                                    \
  Row {                                                                                          \
    name, mb, target, [](NativeMem& m, uint64_t bytes) { return call; },                         \
        [](BenchMachineMem& m, uint64_t bytes) { return call; },                                 \
        [](CountingMem& m, uint64_t bytes) { return call; }                                      \
  }

// Each call's value becomes the pass result. march_y and march_x report success as 0, hence the ==
// 0.
const Row ROWS[] = {
    KAV_BENCH_ROW("AddrUniq", 0, 1.25, memalgo::addr_uniq_run(m, units(bytes), 0, 0, nullptr)),
    KAV_BENCH_ROW("Kh", 0, 1.25, memalgo::Kh_l(m, BASE, BASE + bytes - 1)),
    KAV_BENCH_ROW("FastTest", 0, 1.25, memalgo::Fastmemtest_l(m, BASE, BASE + bytes - 1, nullptr)),
    KAV_BENCH_ROW("MarchY", 0, 1.25, memalgo::march_y(m, BASE, BASE + bytes - 1) == 0),
    KAV_BENCH_ROW("MarchX", 0, 1.25, memalgo::march_x(m, BASE, BASE + bytes - 1) == 0),
    KAV_BENCH_ROW("Mats", 0, 1.25, memalgo::mats(m, BASE, BASE + bytes - 1)),
    KAV_BENCH_ROW("Butterfly", 0, 1.25, memalgo::butterfly(m, BASE, BASE + bytes - 1)),
    KAV_BENCH_ROW("AltAccess", 0, 1.25, memalgo::Altaccess_l(m, BASE, BASE + bytes - 1)),
    KAV_BENCH_ROW("March", 0, 1.25, memalgo::March_l(m, BASE, BASE + bytes - 1)),
    KAV_BENCH_ROW("WalkingBit", 16, 2.0, memalgo::walking_bit_run(m, units(bytes), 0, 0, nullptr)),
    KAV_BENCH_ROW("Movi", 64, 1.25, memalgo::Movi_l(m, BASE, BASE + bytes - 1)),
    KAV_BENCH_ROW("Patterns", 0, 1.25, memalgo::Patterns_l(m, BASE, BASE + bytes - 1, nullptr)),
};

// With --mb=256, WalkingBit gets 16 << 20 = 16777216 bytes, Movi gets 64 MB and the other rows get
// 256 MB. With --mb=8 every row gets 8 MB.
uint64_t row_bytes(const Row& r) { return (r.max_mb ? std::min(r.max_mb, g_mb) : g_mb) << 20; }

// Mapped in main before any run. The counting and native passes share it.
uint8_t* g_plain;
// Filled by the counting pass in main and read in Finalize.
std::map<std::string, uint64_t> g_accesses;

// Each iteration is one whole pass over row_bytes. A false result marks the run as a miscompare.
void bench_native(benchmark::State& state, const Row* r) {
  NativeMem m;
  m.mem = g_plain;
  for (auto _ : state)
    if (!r->native(m, row_bytes(*r))) state.SkipWithError("miscompare");
}

// Reaches memory through the machine that main powers on, so that machine must live until the runs
// end.
void bench_machine(benchmark::State& state, const Row* r) {
  BenchMachineMem m;
  for (auto _ : state)
    if (!r->machine(m, row_bytes(*r))) state.SkipWithError("miscompare");
}

class RatioReporter : public MedianReporter {
public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-11s %6s %14s %10s %10s %12s %12s %7s %7s %7s\n", "algorithm", "MB", "accesses", "plain s",
                "machine s", "plain acc/s", "machine acc/s", "ratio", "cpu", "target");
    for (const Row& r : ROWS) {
      const std::string name(r.name);
      // The medians are looked up by the names main registers.
      const double plain = median("native/" + name), machine = median("machine/" + name);
      const double plain_cpu = median_cpu("native/" + name), machine_cpu = median_cpu("machine/" + name);
      // A row filtered out by --only has no times, so its median is 0 and the row is skipped.
      if (plain <= 0 || machine <= 0) continue;
      // For example, 1e9 accesses in a 2.0 s median give 5e8 accesses per second.
      const double n = static_cast<double>(g_accesses[r.name]);
      std::printf("%-11s %6llu %14.0f %10.3f %10.3f %12.3g %12.3g %7.2f %7.2f %7.2f\n", r.name,
                  static_cast<unsigned long long>(row_bytes(r) >> 20), n, plain, machine, n / plain, n / machine,
                  machine / plain, plain_cpu > 0 ? machine_cpu / plain_cpu : 0.0, r.target);
    }
    std::printf("(times are medians of real time; \"cpu\" is the ratio of the medians of CPU time, which leaves out\n"
                " what other programs on a shared host took)\n");
  }

};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  std::string only;
  // Starts at 0 so that argv[0] is kept for benchmark::Initialize. --mb and --only are taken out
  // here and not passed on.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mb=", 5) == 0) g_mb = std::strtoull(argv[i] + 5, nullptr, 10);
    else if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
    else args.push_back(argv[i]);
  }
  const uint64_t bytes = g_mb << 20;
  // Covers g_mb plus 16 MB, rounded up to 32 MB and never under 256. For example, --mb=256 gives
  // (256+16+31)/32*32 = 288, and --mb=1024 gives 1056.
  const uint64_t bank_mb = std::max<uint64_t>(256, (g_mb + 16 + 31) / 32 * 32);
  sim::Machine machine(sim::parse_description(
      "[processors]\ncount = 1\n[memory]\nbanks = [" + std::to_string(bank_mb) + ", " + std::to_string(bank_mb) + "]\n",
      "bench"));
  machine.power_on();
  // msg_printf shows levels up to 2 while the runs go on. It is unbound at the end, before this
  // local goes away.
  int64_t report = 2;
  msg_bind_report(&report);

  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Asks the host for huge pages over the plain array.
  madvise(p, bytes, MADV_HUGEPAGE);
  g_plain = static_cast<uint8_t*>(p);
  std::memset(g_plain, 0, bytes);  // both sides pre-faulted
  // Touches one word in each 4096-byte step of the machine range.
  for (uint64_t a = 0; a < bytes; a += 4096) reg_write64(BASE + a, 0);

  for (const Row& r : ROWS) {
    if (!only.empty() && only != r.name) continue;
    // The count comes before registration, so every row's access total exists by the time Finalize
    // runs.
    CountingMem c;
    c.mem = g_plain;
    r.counting(c, row_bytes(r));
    g_accesses[r.name] = c.accesses;
    // &r points into the static ROWS, which lives for the whole program. One iteration and five
    // repetitions give five times per row, and the median is the third after sorting.
    benchmark::RegisterBenchmark(("native/" + std::string(r.name)).c_str(), bench_native, &r)
        ->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
    benchmark::RegisterBenchmark(("machine/" + std::string(r.name)).c_str(), bench_machine, &r)
        ->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Unbound before `report` goes out of scope.
  msg_bind_report(nullptr);
  return 0;
}
