// The simulated Marlune: built from a machine description, powered on once. Everything a
// processor does to memory and devices goes through load/store here.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/corlan.h"
#include "sim/cpu.h"
#include "sim/description.h"
#include "sim/exception.h"
#include "sim/kelt3.h"
#include "sim/memory.h"

namespace sim {

class Machine {
public:
  // Builds every model and applies the description's faults; throws DescError.
  explicit Machine(const MachineDesc& desc);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Makes this the machine the processors' accesses reach. One machine is powered on at a time.
  void power_on();
  static Machine* current();

  const MachineDesc& desc() const { return desc_; }
  Clock& clock() { return clock_; }
  Memory& memory() { return *memory_; }
  Bus& bus() { return bus_; }
  Corlan& corlan() { return *corlan_; }
  Kelt3Misc& kelt3() { return kelt3_; }
  CpuState& cpu(unsigned n) { return cpus_[n]; }

  // The non-volatile store's environment variables, seeded from the description.
  bool env_get(const std::string& name, std::string& value) const;
  void env_set(const std::string& name, const std::string& value);
  bool env_unset(const std::string& name);
  std::vector<std::pair<std::string, std::string>> env_list() const;
  CpuState& this_cpu() { return cpus_[current_cpu()]; }

  // One access by the current processor at a virtual address. false: the access faulted and
  // `exc` says how; nothing was changed beyond the error latches.
  bool load(uint64_t va, unsigned width, uint64_t& value, Exception& exc);
  bool store(uint64_t va, unsigned width, uint64_t value, Exception& exc);
  // Read-modify-write at a virtual address as one device access (memory: read then write).
  bool modify(uint64_t va, unsigned width, const std::function<uint64_t(uint64_t)>& change, uint64_t& old, Exception& exc);

private:
  bool resolve(uint64_t va, unsigned width, bool store, uint64_t& pa, Exception& exc);

  MachineDesc desc_;
  Clock clock_;
  std::unique_ptr<Memory> memory_;
  Bus bus_;
  std::unique_ptr<Corlan> corlan_;
  Kelt3Misc kelt3_;
  std::array<CpuState, MAX_CPUS> cpus_{};
  std::vector<std::pair<std::string, std::string>> env_;
  mutable std::mutex env_lock_;
};

}  // namespace sim
