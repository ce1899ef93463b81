// Faults injected into the processors: cache arrays and logic, TLB fields, CP0 registers, the
// FPU, Count, exception logic, and processors that stop answering. Each entry names its CPU and
// leaves the other alone.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "sim/cache.h"
#include "sim/cpu.h"
#include "sim/faults.h"
#include "sim/fpu.h"
#include "sim/tlb.h"

namespace sim {

struct Cp0Fault {
  unsigned reg;
  uint64_t and_mask = ~0ull, or_mask = 0, no_load = 0;
};

struct ProcessorFaultPlan {
  struct PerCpu {
    CacheFaults caches;
    FpuFaults fpu;
    CpuLogicFaults logic;
    std::vector<TlbFieldFault> tlb;
    std::vector<Cp0Fault> cp0;
  };
  std::array<PerCpu, MAX_CPUS> cpu;
};

// The processors' fault kinds (cache.*, tlb.*, cp0.*, cpu.*, fpu.*), applied through add_processor_fault.
const FaultArea& processor_faults();
// Adds one description entry to the plan; throws DescError naming the entry's field.
void add_processor_fault(const FaultSpec& entry, unsigned cpus, ProcessorFaultPlan& plan);

}  // namespace sim
