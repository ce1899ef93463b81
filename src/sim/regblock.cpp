/*
 * Maps sized reads and writes on a device's register block onto its cells and applies reg.* faults
 * to them. An access is decoded to a register and a bit shift by the block's lane layout, sent
 * through the alias table to the register that answers, and handled by the read or write rule,
 * which combines the register's declared bit kinds, its hooks and its per-register fault record.
 * peek and poke go around those rules. The fault half resolves a register by address, or by block,
 * instance and name or offset, and edits its fault record.
 */
#include "sim/regblock.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace sim {

RegBlock::RegBlock(const char* name, uint64_t base, std::span<const RegInfo> regs, RegLanes lanes,
                   RegUndefined undefined)
    : name_(name), base_(base), regs_(regs), lanes_(lanes), undefined_(undefined), faults_(regs.size()),
      redirect_(regs.size()) {
  // Widths are 1, 2, 4 or 8 bytes, aligned to themselves; with LowWord lanes every register must
  // be 4 bytes at offset 4 of an 8-byte slot.
  for (size_t i = 0; i < regs.size(); ++i) {
    const RegInfo& r = regs[i];
    const bool low_word = lanes == RegLanes::LowWord;
    if ((r.width != 1 && r.width != 2 && r.width != 4 && r.width != 8) || r.at % r.width || (low_word && (r.width != 4 || (r.at & 7) != 4)))
      throw std::logic_error(std::string(name) + ": register " + r.name + " has a bad width or address");
    // find binary-searches starts_, so registers must be sorted by address and must not overlap.
    if (i && regs[i - 1].at + regs[i - 1].width > r.at)
      throw std::logic_error(std::string(name) + ": register " + r.name + " is out of order or overlaps");
    starts_.push_back(r.at);
    values_.push_back(r.reset);
  }
  std::iota(redirect_.begin(), redirect_.end(), 0u);
}

RegBlock::RegBlock(const char* name, std::span<const RegInfo> regs)
    : RegBlock(name, 0, regs, RegLanes::Natural, RegUndefined::ReadsZero) {
  // cell_at skips unmapped blocks when it looks up a physical address.
  mapped_ = false;
}

uint64_t RegBlock::read_at(uint64_t at) {
  // Only an offset where a register starts is accessed, at that register's full width; any other
  // offset reads 0.
  const int i = find(base_ + at);
  uint64_t v = 0;
  if (i >= 0) read(base_ + at, regs_[i].width, v);
  return v;
}

void RegBlock::write_at(uint64_t at, uint64_t value) {
  const int i = find(base_ + at);
  if (i >= 0) write(base_ + at, regs_[i].width, value);
}

int RegBlock::find(uint64_t pa, bool containing) const {
  if (pa < base_) return -1;
  const uint64_t off = pa - base_;
  // upper_bound finds the first register starting past off, so the one before it is the last
  // starting at or below off. With a 4-byte register at 0 and an 8-byte one at 8, off 10 gives
  // register 1; off 5 gives register 0 but lies past its end, so -1.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), off);
  if (it == starts_.begin()) return -1;
  const auto i = static_cast<int>(it - starts_.begin()) - 1;
  return off == starts_[i] || (containing && off - starts_[i] < regs_[i].width) ? i : -1;
}

RegBlock::Reach RegBlock::decode(uint64_t pa, unsigned width) const {
  if (lanes_ == RegLanes::PciSwap && width < 4) {
    // The swap turns a CPU lane into its PCI byte address; lanes within a register count from
    // its least significant byte, as PCI's do.
    const uint64_t p = pa ^ (4 - width);
    // For a 32-bit register at 0x10, a byte access at 0x10 becomes p = 0x13 and shift 24: the
    // lowest CPU byte address reaches the register's top byte.
    const int i = find(p, true);
    if (i < 0 || width >= regs_[i].width) return {i, 0};
    return {i, 8 * static_cast<unsigned>(p - address(i))};
  }
  if (lanes_ == RegLanes::LowWord) {
    const uint64_t off = pa - base_;
    const int i = find(base_ + (off & ~7ull) + 4);
    if (i < 0 || width == 8) return {i, 0};
    // The first four bytes of a slot hold no register; -2 keeps them apart from undefined
    // addresses, so they read 0 whatever the undefined policy.
    if (!(off & 4)) return {-2, 0};
    // Bytes count from the word's top: a byte at offset 4 gets shift 24, one at offset 7 gets
    // shift 0.
    return {i, 8 * (4 - width - static_cast<unsigned>(pa & 3))};
  }
  const int i = find(pa, true);
  if (i < 0 || width >= regs_[i].width) return {i, 0};
  // Natural lanes are big-endian: a 2-byte access at offset 2 of an 8-byte register gets shift 8 *
  // (8 - 2 - 2) = 32.
  return {i, 8 * (regs_[i].width - width - static_cast<unsigned>(pa - address(i)))};
}

bool RegBlock::read(uint64_t pa, unsigned width, uint64_t& value) {
  const Reach r = decode(pa, width);
  if (r.reg < 0) {
    const bool undefined = r.reg == -1;
    if (undefined && undefined_ == RegUndefined::BusError) return false;
    value = undefined && undefined_ == RegUndefined::ReadsOnes ? width_mask(width) : 0;
    return true;
  }
  const auto lock = hold();
  const unsigned reg = redirect_[r.reg];
  // The shift comes from the decoded register, the cell from its alias; the lane mask tells
  // read_cell which clear-on-read bits this access consumes.
  value = (read_cell(reg, width_mask(width) << r.shift) >> r.shift) & width_mask(width);
  return true;
}

bool RegBlock::write(uint64_t pa, unsigned width, uint64_t value) {
  const Reach r = decode(pa, width);
  // Only an undefined address under the bus-error policy fails; other misses are dropped silently.
  if (r.reg < 0) return !(r.reg == -1 && undefined_ == RegUndefined::BusError);
  const auto lock = hold();
  const unsigned reg = redirect_[r.reg];
  // Lanes are cut to the target's width, so an 8-byte access to a 4-byte register writes only its
  // 32 bits.
  const uint64_t lanes = (width_mask(width) << r.shift) & width_mask(regs_[reg].width);
  write_cell(reg, (value << r.shift) & lanes, lanes);
  return true;
}

// Answers without the lock or side effects only when the result cannot depend on the cell: no
// clear-on-read bits, no value or post-read hook, and either a constant-read fault or every bit
// reserved, which reads 0. Otherwise it returns false and leaves value unset.
bool RegBlock::fixed_read(uint64_t pa, unsigned width, uint64_t& value) const {
  const Reach r = decode(pa, width);
  if (r.reg < 0) return false;
  const unsigned reg = redirect_[r.reg];
  const RegInfo& info = regs_[reg];
  const RegCellFault& f = faults_[reg];
  if (info.cor || (info.hooks && (info.hooks->value || info.hooks->post_read))) return false;
  const uint64_t bits = width_mask(info.width);
  if (!f.constant_read && (info.reserved & bits) != bits) return false;
  value = ((f.constant_read ? f.constant : 0) >> r.shift) & width_mask(width);
  return true;
}

// The read rule: the cell (or the hook's computed value) through the stuck bits, reserved bits
// as 0, a constant-read fault over all; then clear-on-read in the lanes read.
uint64_t RegBlock::read_cell(unsigned reg, uint64_t lanes) {
  const RegInfo& r = regs_[reg];
  const RegCellFault& f = faults_[reg];
  uint64_t v = r.hooks && r.hooks->value ? r.hooks->value(*this, reg, values_[reg]) : values_[reg];
  v = ((v & f.and_mask) | f.or_mask) & ~r.reserved;
  if (f.constant_read) v = f.constant;
  // v is taken before the clear, so this read still returns the bits it clears.
  if (r.cor & lanes) clear_bits(reg, r.cor & lanes);
  if (r.hooks && r.hooks->post_read) r.hooks->post_read(*this, reg, v);
  return v;
}

// The write rule: writable bits take the written lanes, written ones clear the W1C bits, any
// write clears the clear-on-write bits; bits that ignore writes keep their value. The pre-write
// hook sees (and may change) the result, which is then stored through the stuck bits.
void RegBlock::write_cell(unsigned reg, uint64_t written, uint64_t lanes) {
  const RegInfo& r = regs_[reg];
  const RegCellFault& f = faults_[reg];
  const uint64_t old = values_[reg];
  const uint64_t stored = r.writable & lanes & ~r.reserved & ~f.keep;
  // Clear-on-write bits clear on any write, whatever its lanes; a keep or no_clear fault spares a
  // bit.
  const uint64_t cleared = ((written & r.w1c) | r.wc) & ~f.keep & ~f.no_clear;
  // With writable 0x0F, W1C 0xF0, old 0x35 and 0x12 written in all lanes: stored is 0x0F, cleared
  // is 0x10, and next is (0x30 | 0x02) & ~0x10 = 0x22.
  uint64_t next = ((old & ~stored) | (written & stored)) & ~cleared;
  if (r.hooks && r.hooks->pre_write) next = r.hooks->pre_write(*this, reg, old, next);
  set(reg, next);
  // post_write sees the value after the stuck bits, not the pre-write hook's result.
  if (r.hooks && r.hooks->post_write) r.hooks->post_write(*this, reg, old, values_[reg]);
}

void RegBlock::set(unsigned reg, uint64_t value) {
  const RegCellFault& f = faults_[reg];
  // Stuck bits hold in what the cell stores, not only in what it reads.
  values_[reg] = (value & f.and_mask) | f.or_mask;
}

// Shows the held value, or the value hook's, without reserved masking, constant-read faults,
// clear-on-read or the alias table.
uint64_t RegBlock::peek(uint64_t pa) const {
  const auto lock = hold();
  const int i = find(pa, true);
  if (i < 0) return 0;
  const RegInfo& r = regs_[i];
  return r.hooks && r.hooks->value ? r.hooks->value(*this, i, values_[i]) : values_[i];
}

// Stores value as given, past writable bits, stuck masks and aliases, then runs the post-write
// hook with the old and new values.
void RegBlock::poke(uint64_t pa, uint64_t value) {
  const auto lock = hold();
  const int i = find(pa, true);
  if (i < 0) return;
  const uint64_t old = values_[i];
  values_[i] = value;
  const RegInfo& r = regs_[i];
  if (r.hooks && r.hooks->post_write) r.hooks->post_write(*this, i, old, value);
}

namespace {

struct Cell {
  RegBlock* block;
  unsigned reg;
  // The cell itself, wherever the register shows it.
  Cell cell() const {
    const auto [b, r] = block->owner(reg);
    return {b, r};
  }
  const RegInfo& info() const { return block->registers()[reg]; }
  uint64_t bits() const { return width_mask(info().width); }
};

// The register a fault names by its physical address.
Cell cell_at(const FaultSpec& entry, const char* key, std::span<RegBlock* const> blocks) {
  const auto pa = static_cast<uint64_t>(entry.integer(key));
  for (RegBlock* b : blocks) {
    // Unmapped blocks are skipped; the first mapped block containing pa answers, and an address
    // inside a register is refused rather than rounded to its start.
    const int i = b->mapped() ? b->find(pa, true) : -1;
    if (i < 0) continue;
    if (b->address(i) != pa)
      throw entry.error(key, hex(pa) + " is inside " + b->registers()[i].name + " (" + hex(b->address(i)) +
                                 "): name the register's own address");
    return {b, static_cast<unsigned>(i)};
  }
  throw entry.error(key, "no device register at " + hex(pa));
}

// The register of `block` a fault names by name (`name_key`) or by its offset in the block
// (`index`); a name several registers share needs the index.
Cell cell_named(const FaultSpec& entry, RegBlock& block, const char* name_key) {
  const std::span<const RegInfo> regs = block.registers();
  if (entry.has("index")) {
    // index is an offset from the block's base and must be a register's first byte; a name given
    // with it must match that register.
    const int i = block.find(block.base() + static_cast<uint64_t>(entry.integer("index")));
    if (i < 0) throw entry.error("index", std::string("no register of ") + block.name() + " at " + hex(static_cast<uint64_t>(entry.integer("index"))));
    if (entry.has(name_key) && entry.text(name_key) != regs[i].name)
      throw entry.error(name_key, std::string("is not the register at that index (") + regs[i].name + ")");
    return {&block, static_cast<unsigned>(i)};
  }
  if (!entry.has(name_key)) throw entry.error(name_key, "missing: name the register, or give its index");
  const std::string name = entry.text(name_key);
  int found = -1;
  for (size_t i = 0; i < regs.size(); ++i) {
    if (name != regs[i].name) continue;
    if (found >= 0) throw entry.error(name_key, name + " names several registers: give the index too");
    found = static_cast<int>(i);
  }
  if (found < 0) throw entry.error(name_key, std::string("no register ") + name + " in " + block.name());
  return {&block, static_cast<unsigned>(found)};
}

// The register a fault names: by address, or by block (and instance) and register.
Cell cell_of(const FaultSpec& entry, std::span<RegBlock* const> blocks) {
  if (entry.has("address") == entry.has("block"))
    throw entry.error("address", "give either address, or block with register or index");
  if (entry.has("address")) return cell_at(entry, "address", blocks);
  const std::string name = entry.text("block");
  const int64_t instance = entry.integer("instance", -1);
  RegBlock* block = nullptr;
  for (RegBlock* b : blocks) {
    if (name != b->name() || (instance >= 0 && b->instance() != instance)) continue;
    // Several blocks of the name without an instance are refused rather than taking the first.
    if (block) throw entry.error("instance", "several " + name + " blocks: give the instance (slot or port)");
    block = b;
  }
  if (!block) {
    std::string known;
    for (RegBlock* b : blocks)
      if (known.find(std::string("\"") + b->name() + "\"") == std::string::npos) known += std::string(known.empty() ? "" : ", ") + "\"" + b->name() + "\"";
    throw entry.error(instance >= 0 ? "instance" : "block", "no block " + name + (instance >= 0 ? " " + std::to_string(instance) : "") + " (blocks: " + known + ")");
  }
  return cell_named(entry, *block, "register");
}

unsigned bit_of(const FaultSpec& entry, const Cell& c) {
  const int64_t bits = 8 * c.info().width, b = entry.integer("bit", -1);
  if (b < 0 || b >= bits)
    throw entry.error("bit", "must be a bit number from 0 to " + std::to_string(bits - 1) + " of " + c.info().name);
  return static_cast<unsigned>(b);
}

// A value within the register's width (a 64-bit register also takes negative numbers, as
// two's complement, for its top bit).
uint64_t value_of(const FaultSpec& entry, const char* key, const Cell& c, uint64_t fallback) {
  if (!entry.has(key)) return fallback;
  // The cast makes a negative number two's complement, so -1 fits only an 8-byte register; for
  // narrower ones it sets bits above their width and is refused.
  const auto v = static_cast<uint64_t>(entry.integer(key));
  if (v & ~c.bits())
    throw entry.error(key, "does not fit " + std::string(c.info().name) + ", a " +
                               std::to_string(8 * c.info().width) + "-bit register");
  return v;
}

void apply(const FaultSpec& entry, FaultTargets& to) {
  const Cell c = cell_of(entry, to.registers).cell();
  RegCellFault& f = c.block->cell_fault(c.reg);
  const std::string& k = entry.kind;
  if (k == "reg.stuck") {
    const unsigned bit = bit_of(entry, c);
    if (entry.integer("value")) f.or_mask |= 1ull << bit;
    else f.and_mask &= ~(1ull << bit);
    // Passing get's result back through set applies the new masks to what the register already
    // holds, not only to later stores.
    c.block->set(c.reg, c.block->get(c.reg));
  } else if (k == "reg.ignore_writes") {
    // The mask defaults to all the register's bits; a mask naming none is refused.
    const uint64_t mask = value_of(entry, "mask", c, c.bits());
    if (!mask) throw entry.error("mask", "names no bit");
    f.keep |= mask;
  } else if (k == "reg.constant") {
    f.constant_read = true;
    f.constant = value_of(entry, "value", c, 0);
  } else if (k == "reg.alias") {
    if (entry.has("target") == entry.has("target_register"))
      throw entry.error("target", "give either target (an address) or target_register");
    const Cell to_cell = (entry.has("target") ? cell_at(entry, "target", to.registers)
                                              : cell_named(entry, *c.block, "target_register")).cell();
    // An alias target must be another register of the same block with equal width.
    if (to_cell.block != c.block) throw entry.error("target", "is a register of another device");
    if (to_cell.reg == c.reg) throw entry.error("target", "is the register itself");
    if (to_cell.info().width != c.info().width) throw entry.error("target", "is a register of another width");
    c.block->alias(c.reg, to_cell.reg);
  } else {  // reg.no_clear
    // Only the clearing stops: a no_clear bit still takes written values where it is writable.
    f.no_clear |= 1ull << bit_of(entry, c);
  }
}

}  // namespace

const FaultArea& register_faults() {
  using T = FieldType;
  // Every kind names its register the same ways.
  const std::vector<FaultKeyInfo> reg = {{"address", T::Integer, false}, {"block", T::Text, false},
                                         {"instance", T::Integer, false}, {"register", T::Text, false},
                                         fault_int("index", false, 0, 0xffffff, "an offset in the block")};
  // with copies the shared register-naming keys and appends a kind's own keys, so every kind
  // accepts address, block, instance, register and index.
  const auto with = [&](std::vector<FaultKeyInfo> more) {
    std::vector<FaultKeyInfo> keys = reg;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  static const FaultArea area{{
      {"reg.stuck", "a device register bit stuck at 0 or 1, in what the register holds and what it reads",
       with({{"bit", T::Integer, true}, fault_01("value")})},
      {"reg.ignore_writes", "device register bits (all unless a mask is given) that ignore writes, clears included",
       with({{"mask", T::Integer, false}})},
      {"reg.constant", "a device register that reads a constant, whatever it holds",
       with({{"value", T::Integer, true}})},
      {"reg.alias", "accesses to one device register reach another register of the same device",
       with({{"target", T::Integer, false}, {"target_register", T::Text, false}})},
      {"reg.no_clear", "a write-one-to-clear, clear-on-write or clear-on-read bit of a device register that "
                       "does not clear",
       with({{"bit", T::Integer, true}})},
  }, apply};
  return area;
}

}  // namespace sim
