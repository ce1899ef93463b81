// The register engine every device model sits on. A device describes its registers in a
// constant table (address, width, reset value, masks, optional hooks); one read rule and one
// write rule serve them all, lanes and register-cell faults included, so a device gets stuck
// bits, ignored writes, constant reads, aliased cells and clears that fail without code of its
// own. Accesses arrive with the bus lock held; a device whose cells also change from other
// threads gives the block its own lock (guard_with): accesses, peek and poke take it, and the
// device holds it for its own updates.
#pragma once
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "sim/bus.h"
#include "sim/faults.h"

namespace sim {

class RegBlock;

// Side effects beyond the masks, all optional. `reg` is the register's row in the table.
struct RegHooks {
  // The value a read sees, for a register computed from other state; no side effects (peek uses it).
  uint64_t (*value)(const RegBlock& block, unsigned reg, uint64_t stored) = nullptr;
  // Before a write: `next` is what the write rule would store; returns what to store (old vetoes).
  uint64_t (*pre_write)(RegBlock& block, unsigned reg, uint64_t old, uint64_t next) = nullptr;
  // After a write (and a poke): `value` is what the register now holds.
  void (*post_write)(RegBlock& block, unsigned reg, uint64_t old, uint64_t value) = nullptr;
  // After a read, with the value the reader got (before its lanes were taken).
  void (*post_read)(RegBlock& block, unsigned reg, uint64_t value) = nullptr;
};

// One register. Bits that are neither writable, write-one-to-clear, clear-on-write nor
// reserved are read-only: writes leave them, and only the device changes them.
struct RegInfo {
  const char* name = "";
  uint64_t at = 0;          // offset from the block's base (a block at base 0 names physical addresses)
  unsigned width = 8;       // bytes: 1, 2, 4 or 8
  uint64_t reset = 0;
  uint64_t writable = 0;    // a write stores these bits (in the lanes it reaches)
  uint64_t w1c = 0;         // a 1 written here clears the bit
  uint64_t wc = 0;          // any write to the register clears these bits
  uint64_t cor = 0;         // a read clears these bits (in the lanes it reaches)
  uint64_t reserved = 0;    // read 0, ignore writes
  const RegHooks* hooks = nullptr;
};

// How accesses narrower or wider than a register reach it.
enum class RegLanes : uint8_t {
  // A narrower access reaches its big-endian lanes of the register holding it (a 32-bit access
  // at A + 4 of a 64-bit register is bits 31..0); a wider one reaches the register at its
  // address, zero-extended.
  Natural,
  // Each register is 32 bits, the low word of a 64-bit slot (at the offset ending in 4 or C):
  // the slot's upper word reads 0 and ignores writes; a 64-bit access reaches the low word,
  // zero-extended.
  LowWord,
  // PCI space behind a bridge: devices are described at PCI offsets; an aligned 32-bit access
  // passes unchanged, a 16-bit one at CPU offset a reaches PCI offset a XOR 2, an 8-bit one a
  // XOR 3 (the bridge swaps byte lanes), and a narrower access to a wider register takes the
  // register's bytes from its least significant one up. A 32-bit register so reads, narrow
  // or whole, as the Natural rule would; narrower registers sit where PCI puts them.
  PciSwap,
};

// What an access to an offset no register describes does.
enum class RegUndefined : uint8_t {
  ReadsZero,  // reads 0, writes ignored
  ReadsOnes,  // a master abort: reads all ones at the access width, writes dropped
  BusError,   // nothing answers
};

// A register's cell faults (reg.* kinds); a healthy cell has the defaults.
struct RegCellFault {
  uint64_t and_mask = ~0ull, or_mask = 0;  // stuck bits, on what is stored and what is read
  uint64_t keep = 0;                       // bits that ignore writes (no store, no clear)
  uint64_t no_clear = 0;                   // bits a side-effect clear (W1C, clear-on-write or -read) leaves set
  bool constant_read = false;
  uint64_t constant = 0;
};

class RegBlock : public Device {
public:
  // `regs` is sorted by address without overlaps (std::logic_error otherwise) and outlives the block.
  RegBlock(const char* name, uint64_t base, std::span<const RegInfo> regs, RegLanes lanes, RegUndefined undefined);
  // An indexed register file (index/data pairs, MII, display-control-bus ports): never on the
  // bus, reached through its device's ports with read_at and write_at; a register's `at` is its
  // place in the file. The same rules and the same reg.* faults apply.
  RegBlock(const char* name, std::span<const RegInfo> regs);

  const char* name() const override { return name_; }
  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;

  uint64_t base() const { return base_; }
  // Whether the block's registers have physical addresses (false for an indexed file).
  bool mapped() const { return mapped_; }
  // Which one of its kind the block is (the slot of a board, the port of a bridge); faults
  // naming a block by name pick it with `instance`.
  unsigned instance() const { return instance_; }
  void set_instance(unsigned n) { instance_ = n; }
  // A whole register of an indexed file (or a block) at offset `at`, through the read and write
  // rules; an offset no register describes reads 0 and ignores writes.
  uint64_t read_at(uint64_t at);
  void write_at(uint64_t at, uint64_t value);
  std::span<const RegInfo> registers() const { return regs_; }
  uint64_t address(unsigned reg) const { return base_ + regs_[reg].at; }
  // The row of the register at physical `pa` exactly, or -1; `containing` also takes an address inside it.
  int find(uint64_t pa, bool containing = false) const;

  // Cell updates by the device itself (hooks, latches): no write rule, but through the cell's
  // stuck bits; clear_bits is a side-effect clear (honours no_clear). The caller holds the
  // block's lock (hooks run under it).
  uint64_t get(unsigned reg) const { return values_[reg]; }
  void set(unsigned reg, uint64_t value);
  void set_bits(unsigned reg, uint64_t bits) { set(reg, values_[reg] | bits); }
  void clear_bits(unsigned reg, uint64_t bits) { set(reg, values_[reg] & ~(bits & ~faults_[reg].no_clear)); }

  // The read rule for a register whose read is fixed: every bit reserved, or a constant-read
  // fault, with no clear-on-read and no read hooks (after any alias). Such a read touches no
  // cell, so it needs neither lock; a device whose reads all follow the rule offers it as its
  // read_fixed. false: the register is live, or no register is there.
  bool fixed_read(uint64_t pa, unsigned width, uint64_t& value) const;

  // Inspection for tests: a register's value as a read would compute it, without side effects or
  // faults; poke stores a raw value (the device still follows it through post_write).
  uint64_t peek(uint64_t pa) const;
  void poke(uint64_t pa, uint64_t value);

  // Register-cell faults: composable, set while the machine is built. An alias sends every
  // access to `reg` to the register `to` (its rules, hooks and cell).
  RegCellFault& cell_fault(unsigned reg) { return faults_[reg]; }
  // The block and row whose cell a register is: itself, unless the device shows another
  // block's cell here too (a configuration word that is also a register of the device's space).
  virtual std::pair<RegBlock*, unsigned> owner(unsigned reg) { return {this, reg}; }
  void alias(unsigned reg, unsigned to) { redirect_[reg] = to; }

protected:
  // For a device whose cells also change outside bus accesses (from other threads).
  void guard_with(std::mutex& lock) { guard_ = &lock; }

private:
  struct Reach {
    int reg;         // the row reached, -1 undefined, -2 the dead upper word of a LowWord slot
    unsigned shift;  // of the access's lanes within the register
  };
  Reach decode(uint64_t pa, unsigned width) const;
  uint64_t read_cell(unsigned reg, uint64_t lanes);
  void write_cell(unsigned reg, uint64_t written, uint64_t lanes);
  std::unique_lock<std::mutex> hold() const {
    return guard_ ? std::unique_lock<std::mutex>(*guard_) : std::unique_lock<std::mutex>();
  }

  const char* name_;
  uint64_t base_;
  bool mapped_ = true;
  unsigned instance_ = 0;
  std::span<const RegInfo> regs_;
  RegLanes lanes_;
  RegUndefined undefined_;
  std::vector<uint64_t> starts_;     // regs_[i].at, for the binary search
  std::vector<uint64_t> values_;
  std::vector<RegCellFault> faults_;
  std::vector<uint32_t> redirect_;   // row an access to row i reaches (i when healthy)
  std::mutex* guard_ = nullptr;
};

// The generic register-cell fault kinds (reg.*), for every block on the engine: the fault
// names a register by its physical address, or by its block's name (and instance) with the
// register's name or its offset in the block (`index`).
const FaultArea& register_faults();

}  // namespace sim
