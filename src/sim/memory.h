// Main memory of the simulated machine: big-endian doublewords (kept in host order, their lanes
// reached as fastview.h says) from physical 0x20000000 in up to four banks, the low alias of its
// first 16 KB at physical 0, SEC-DED check bytes and fault injection. At power-on the first
// 16 MB hold what the cells came up with (a pattern of the description's seed) and the rest
// reads zero.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/description.h"
#include "sim/fastview.h"

namespace sim {

constexpr uint64_t MEM_BASE = 0x20000000;
constexpr uint64_t LOW_ALIAS_SIZE = 0x4000;
constexpr uint64_t PHYS_LIMIT = 1ull << 40;

constexpr uint64_t NOISE_END = 0x21000000;    // power-on contents up to here; zero above

// Where the memory latches its errors: the Corlan's error registers.
class MemoryErrorSink {
public:
  virtual ~MemoryErrorSink() = default;
  virtual void memory_ecc_error(bool uncorrectable, unsigned cpu, uint8_t syndrome, uint64_t pa, uint64_t raw) = 0;
  virtual void memory_address_error(unsigned cpu, uint64_t pa) = 0;
};

struct MemFault {
  enum Kind { Stuck, Cell, Coupling, Alias, ReadAlias, AddressLine, DataLine } kind;
  uint64_t first = 0, end = 0;  // main-memory byte range the fault sits on (word aligned)
  uint64_t and_mask = ~0ull, or_mask = 0;  // Stuck, Cell (data), DataLine
  uint8_t check_and = 0xFF, check_or = 0;  // Cell (check bits)
  uint64_t target = 0;                     // Alias, ReadAlias
  unsigned bit = 0, victim_bit = 0;        // Coupling: aggressor word = first
  uint64_t victim = 0;
  int edge = 0;    // Coupling: +1 rising, -1 falling, 0 either
  int effect = 0;  // Coupling: 0 flip, 1 set, 2 clear
  unsigned line = 0, other_line = 0;       // AddressLine
  int line_value = -1;                     // AddressLine: stuck value, or -1 for a short
  bool wired_or = false;
  unsigned module = 0;                     // DataLine: 0 even doublewords, 1 odd
};

class Memory {
public:
  Memory(const std::vector<BankDesc>& banks, uint64_t seed);
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  uint64_t size() const { return size_; }
  uint64_t top() const { return MEM_BASE + size_ - 1; }
  const std::vector<BankDesc>& banks() const { return banks_; }
  // Main memory, the low alias, and the unpopulated space above memory all belong to memory.
  static bool claims(uint64_t pa) { return pa < LOW_ALIAS_SIZE || (pa >= MEM_BASE && pa < PHYS_LIMIT); }

  // The slow path: aligned accesses of 1, 2, 4 or 8 bytes at a physical address the memory
  // claims. false: a bus error (uncorrectable data or an unpopulated address), already latched.
  bool read(uint64_t pa, unsigned width, uint64_t& value, unsigned cpu);
  bool write(uint64_t pa, unsigned width, uint64_t value, unsigned cpu);

  void set_error_sink(MemoryErrorSink* sink) { sink_ = sink; }
  // CORLAN_MODE bits 19 and 20 plant errors on every store; bit 21 turns checking off.
  void set_mode(uint64_t mode);

  // Turns one fault entry of the description into a fault of this memory; throws DescError.
  void add_fault(const FaultSpec& entry);
  const std::vector<MemFault>& faults() const { return faults_; }

  void publish_fast_view();
  void withdraw_fast_view();
  bool page_is_slow(uint64_t pa) const;

  // Inspection for tests and the harness: raw cells, bypassing faults, ECC and latches.
  uint64_t peek64(uint64_t pa) const;
  void poke64(uint64_t pa, uint64_t value);
  // The stored check byte where it differs from ecc(data) (a poisoned word).
  std::optional<uint8_t> poisoned_check(uint64_t pa) const;

private:
  static uint64_t normalize(uint64_t pa) { return pa < LOW_ALIAS_SIZE ? pa + MEM_BASE : pa; }
  uint64_t raw(uint64_t word) const;
  void set_raw(uint64_t word, uint64_t value);
  // One access of the width to a lane of a clean page, at its main-memory address.
  uint64_t load_lane(uint64_t pa, unsigned width) const;
  void store_lane(uint64_t pa, unsigned width, uint64_t value);
  uint8_t stored_check(uint64_t word) const;
  void set_stored(uint64_t word, uint64_t data, uint8_t check);
  uint64_t cell_for(uint64_t word, bool store) const;
  int bank_of(uint64_t pa) const;
  // Reads the codeword of a cell through its cell faults and the ECC logic: false when
  // uncorrectable (latched). `value` is the data the controller delivers.
  bool read_codeword(uint64_t cell, unsigned cpu, uint64_t& value);
  uint64_t past_ecc(uint64_t cell, uint64_t data) const;
  void mark_faulty(uint64_t first, uint64_t end);
  void set_page_flags(uint64_t page, uint8_t set, uint8_t clear);
  void publish_page(uint64_t page);
  bool published() const { return g_fast.mem == mem_; }
  bool planting() const;
  void power_on_fill();

  std::vector<BankDesc> banks_;
  uint64_t size_;
  uint64_t seed_;
  uint8_t* mem_ = nullptr;
  uint64_t pages_;
  std::unique_ptr<std::atomic<uint8_t>[]> page_flags_;  // PageState reasons for the slow path
  std::unordered_map<uint64_t, uint8_t> poison_;          // word -> stored check byte
  std::unordered_map<uint64_t, uint32_t> poison_pages_;   // page -> poisoned words in it
  std::vector<MemFault> faults_;
  MemoryErrorSink* sink_ = nullptr;
  std::atomic<uint64_t> mode_{0};
  mutable std::mutex lock_;  // the slow path: poison map, faults, read-modify-write
};

// The memory's fault kinds (mem.*), applied through add_fault.
const FaultArea& memory_faults();

}  // namespace sim
