/*
 * Models main memory as one anonymous host mapping, addressed by physical doubleword, with two
 * paths. On the fast path, read and write touch the mapping directly when the page's flag byte is
 * zero and no plant mode is set. Otherwise they take lock_ and go through cell_for (address
 * faults), read_codeword (cell faults and the SEC-DED decode) and past_ecc (faults after the check
 * logic). Words whose stored check byte differs from ecc_check of their data live in poison_ and
 * are counted per page, and any page with poison or a fault carries a flag byte. publish_fast_view
 * copies these flags into the shared g_page_state, and set_page_flags and set_mode keep that copy
 * current while the view is published.
 */
#include "sim/memory.h"

#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "sim/bus.h"
#include "sim/ecc.h"

namespace sim {

// Shared with the fast path: g_fast.mem names the published store, and g_page_state holds one
// state byte per page, zero where no Memory has published.
FastView g_fast;
std::atomic<uint8_t> g_page_state[FAST_PAGES];

namespace {

// Either plant bit sends every write down the slow path; when both are set, PLANT_DOUBLE wins in
// write.
constexpr uint64_t MODE_PLANT_SINGLE = 1ull << 19;
constexpr uint64_t MODE_PLANT_DOUBLE = 1ull << 20;
constexpr uint64_t MODE_CHECK_OFF = 1ull << 21;

// What a cell holds at power-on: a fixed mix of the seed and the address (splitmix64).
uint64_t noise_word(uint64_t seed, uint64_t pa) {
  // The seed and the physical address are both mixed in, so the fill depends on both; the same
  // seed always gives the same contents.
  uint64_t x = ((seed + 0x5EEDF111ull) ^ pa) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

Memory::Memory(const std::vector<BankDesc>& banks, uint64_t seed) : banks_(banks), size_(0), seed_(seed) {
  for (const BankDesc& b : banks_) size_ += b.size;
  // power_on_fill writes every doubleword below NOISE_END, so the banks together must reach at
  // least that far.
  if (size_ < NOISE_END - MEM_BASE) throw std::invalid_argument("memory: less than 16 MB");
  // Anonymous pages read as zero until first written, which gives the zero contents above
  // NOISE_END; MAP_NORESERVE maps a large store without committing swap for it.
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Only advice to the kernel; its result is ignored.
  madvise(p, size_, MADV_HUGEPAGE);
  mem_ = static_cast<uint8_t*>(p);
  pages_ = size_ >> PAGE_SHIFT;
  // One flag byte per page; zero means the fast path may touch the page. All pages start clear.
  page_flags_.reset(new std::atomic<uint8_t>[pages_]);
  for (uint64_t i = 0; i < pages_; ++i) page_flags_[i].store(0, std::memory_order_relaxed);
  power_on_fill();
}

// Withdraws the shared view before unmapping, so g_fast.mem never keeps pointing at a freed store.
Memory::~Memory() {
  withdraw_fast_view();
  munmap(mem_, size_);
}

// A doubleword is one host-order word of the store (fastview.h).
uint64_t Memory::raw(uint64_t word) const {
  // word is a main-memory address (never the low alias), taken as an offset from MEM_BASE. The
  // relaxed atomic access keeps a doubleword from tearing against concurrent fast-path accesses.
  return __atomic_load_n(reinterpret_cast<const volatile uint64_t*>(mem_ + (word - MEM_BASE)), __ATOMIC_RELAXED);
}

void Memory::set_raw(uint64_t word, uint64_t value) {
  __atomic_store_n(reinterpret_cast<volatile uint64_t*>(mem_ + (word - MEM_BASE)), value, __ATOMIC_RELAXED);
}

// A clean page: one access of the width itself, as the fast path does.
uint64_t Memory::load_lane(uint64_t pa, unsigned width) const {
  // lane_offset turns the big-endian lane of pa into its byte offset in the host-order store.
  const uint8_t* p = mem_ + lane_offset(pa - MEM_BASE, width);
  switch (width) {
    case 1: return __atomic_load_n(reinterpret_cast<const volatile uint8_t*>(p), __ATOMIC_RELAXED);
    case 2: return __atomic_load_n(reinterpret_cast<const volatile uint16_t*>(p), __ATOMIC_RELAXED);
    case 4: return __atomic_load_n(reinterpret_cast<const volatile uint32_t*>(p), __ATOMIC_RELAXED);
    // Any width other than 1, 2 or 4 is treated as 8.
    default: return __atomic_load_n(reinterpret_cast<const volatile uint64_t*>(p), __ATOMIC_RELAXED);
  }
}

void Memory::store_lane(uint64_t pa, unsigned width, uint64_t value) {
  uint8_t* p = mem_ + lane_offset(pa - MEM_BASE, width);
  switch (width) {
    case 1: __atomic_store_n(reinterpret_cast<volatile uint8_t*>(p), static_cast<uint8_t>(value), __ATOMIC_RELAXED); break;
    case 2: __atomic_store_n(reinterpret_cast<volatile uint16_t*>(p), static_cast<uint16_t>(value), __ATOMIC_RELAXED); break;
    case 4: __atomic_store_n(reinterpret_cast<volatile uint32_t*>(p), static_cast<uint32_t>(value), __ATOMIC_RELAXED); break;
    default: __atomic_store_n(reinterpret_cast<volatile uint64_t*>(p), value, __ATOMIC_RELAXED); break;
  }
}

// Only poisoned words keep a stored check byte; every other word's check byte is recomputed from
// its data, so the map holds only the exceptions.
uint8_t Memory::stored_check(uint64_t word) const {
  auto it = poison_.find(word);
  return it != poison_.end() ? it->second : ecc_check(raw(word));
}

// Keeps two invariants: poison_ holds exactly the words whose check byte differs from
// ecc_check(data), and poison_pages_ holds their count per page. PAGE_POISON is set by a page's
// first poisoned word and cleared with its last.
void Memory::set_stored(uint64_t word, uint64_t data, uint8_t check) {
  set_raw(word, data);
  uint64_t page = (word - MEM_BASE) >> PAGE_SHIFT;
  bool poisoned = check != ecc_check(data);
  auto it = poison_.find(word);
  if (poisoned) {
    // The word was already poisoned, so only its check byte changes and the page count stays the
    // same.
    if (it != poison_.end()) {
      it->second = check;
      return;
    }
    poison_.emplace(word, check);
    if (poison_pages_[page]++ == 0) set_page_flags(page, PAGE_POISON, 0);
  } else if (it != poison_.end()) {
    poison_.erase(it);
    if (--poison_pages_[page] == 0) {
      poison_pages_.erase(page);
      set_page_flags(page, 0, PAGE_POISON);
    }
  }
}

int Memory::bank_of(uint64_t pa) const {
  // Unsigned subtraction wraps for pa below the base, so one compare checks both bounds: with base
  // 0x20000000, pa 0x1FFFFFF8 gives a huge offset that is never below size. Returns -1 when no
  // bank holds pa.
  for (size_t i = 0; i < banks_.size(); ++i)
    if (pa - banks_[i].base < banks_[i].size) return static_cast<int>(i);
  return -1;
}

uint64_t Memory::cell_for(uint64_t word, bool store) const {
  uint64_t cell = word;
  // Faults apply in the order they were added, each to the cell the previous one produced, so an
  // alias can feed an address-line fault.
  for (const MemFault& f : faults_) {
    if (cell < f.first || cell >= f.end) continue;
    switch (f.kind) {
      case MemFault::AddressLine: {
        uint64_t off = cell - f.first;
        if (f.line_value >= 0) {
          // A stuck line forces one bit of the word's offset within the bank.
          off = f.line_value ? off | (1ull << f.line) : off & ~(1ull << f.line);
        } else {
          uint64_t a = off >> f.line & 1, b = off >> f.other_line & 1;
          uint64_t v = f.wired_or ? (a | b) : (a & b);
          off = (off & ~((1ull << f.line) | (1ull << f.other_line))) | (v << f.line) | (v << f.other_line);
        }
        // The modulo keeps the cell inside the bank when a forced-high line reaches past a bank
        // whose size is not a power of two.
        cell = f.first + off % (f.end - f.first);
        break;
      }
      case MemFault::Alias:
        cell = f.target + (cell - f.first);
        break;
      case MemFault::ReadAlias:
        // A read alias moves only loads, so stores still land at the addressed cell.
        if (!store) cell = f.target + (cell - f.first);
        break;
      // The remaining kinds do not move the address.
      default:
        break;
    }
  }
  return cell;
}

bool Memory::read_codeword(uint64_t cell, unsigned cpu, uint64_t& value) {
  uint64_t d = raw(cell);
  uint8_t c = stored_check(cell);
  for (const MemFault& f : faults_)
    if (f.kind == MemFault::Cell && cell >= f.first && cell < f.end) {
      // Cell faults act inside the codeword, on both data and check bits, before the ECC logic
      // sees them.
      d = (d & f.and_mask) | f.or_mask;
      c = static_cast<uint8_t>((c & f.check_and) | f.check_or);
    }
  value = d;
  // With checking off, the faulted data is delivered uncorrected and nothing is latched.
  if (mode_.load(std::memory_order_relaxed) & MODE_CHECK_OFF) return true;
  // The syndrome is the stored check byte XOR the check byte recomputed from the data; zero means
  // the two agree.
  uint8_t s = static_cast<uint8_t>(c ^ ecc_check(d));
  SyndromeDecode k = decode_syndrome(s);
  switch (k.kind) {
    case SyndromeKind::None:
      return true;
    case SyndromeKind::DataBit:
      // Corrects the one flipped data bit, then falls through to latch a correctable error.
      value = d ^ (1ull << k.bit);
      [[fallthrough]];
    case SyndromeKind::CheckBit:
      // The sink receives the raw, uncorrected data, while the caller receives the corrected
      // value.
      if (sink_) sink_->memory_ecc_error(false, cpu, s, cell, d);
      return true;
    case SyndromeKind::Uncorrectable:
      if (sink_) sink_->memory_ecc_error(true, cpu, s, cell, d);
      // An uncorrectable word is latched and reported as a bus error to the caller.
      return false;
  }
  // Reached only for a kind outside the four handled above.
  return true;
}

uint64_t Memory::past_ecc(uint64_t cell, uint64_t data) const {
  // Stuck and DataLine faults act after the check logic. On a store the check byte is computed
  // from their result, and on a read they change the data without any syndrome.
  for (const MemFault& f : faults_) {
    if (cell < f.first || cell >= f.end) continue;
    // Bit 3 of the address picks the module: 0x20000008 has bit 3 set, so it is on the odd module
    // (module 1).
    if (f.kind == MemFault::Stuck || (f.kind == MemFault::DataLine && ((cell >> 3) & 1) == f.module))
      data = (data & f.and_mask) | f.or_mask;
  }
  return data;
}

bool Memory::read(uint64_t pa, unsigned width, uint64_t& value, unsigned cpu) {
  pa = normalize(pa);
  // Addresses above top() are the unpopulated space the memory claims; they latch an address
  // error.
  if (pa > top()) {
    if (sink_) sink_->memory_address_error(cpu, pa);
    return false;
  }
  const unsigned shift = lane_shift(pa, width);
  const uint64_t word = pa & ~7ull;
  // The fast-path test uses the flag of the page that pa falls in.
  if (!page_flags_[(pa - MEM_BASE) >> PAGE_SHIFT].load(std::memory_order_relaxed)) {
    value = load_lane(pa, width);
    return true;
  }
  // lock_ covers the address mapping, the poison lookup and the decode, so add_fault and stores
  // cannot change them partway through.
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t cell = cell_for(word, false);
  uint64_t d;
  if (!read_codeword(cell, cpu, d)) return false;
  // past_ecc applies to the corrected data; the lane is then shifted down and masked to the width.
  value = (past_ecc(cell, d) >> shift) & width_mask(width);
  return true;
}

bool Memory::write(uint64_t pa, unsigned width, uint64_t value, unsigned cpu) {
  pa = normalize(pa);
  if (pa > top()) {
    if (sink_) sink_->memory_address_error(cpu, pa);
    return false;
  }
  const unsigned shift = lane_shift(pa, width);
  const uint64_t mask = width_mask(width) << shift;
  const uint64_t word = pa & ~7ull;
  const uint64_t mode = mode_.load(std::memory_order_relaxed);
  const uint64_t page = (pa - MEM_BASE) >> PAGE_SHIFT;
  // The fast store is allowed only when the page is clean and no planting is in progress, since
  // planting must poison every store.
  if (!page_flags_[page].load(std::memory_order_relaxed) && !(mode & (MODE_PLANT_SINGLE | MODE_PLANT_DOUBLE))) {
    store_lane(pa, width, value);
    return true;
  }
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t cell = cell_for(word, true);
  // A full doubleword store needs no read of the old word.
  uint64_t d = value;
  if (width < 8) {
    // Partial stores are a read-modify-write of the whole codeword; an uncorrectable word is
    // latched and the store dropped, without an exception.
    if (!read_codeword(cell, cpu, d)) return true;
    // Merges the new lane into the old word: for width 2 with shift 16, the mask is 0xFFFF0000 and
    // only those bits are replaced.
    d = (d & ~mask) | ((value << shift) & mask);
  }
  // past_ecc runs before ecc_check, so the check byte follows the bad data and a read shows no
  // syndrome for these faults.
  d = past_ecc(cell, d);
  const uint8_t check = ecc_check(d);
  uint64_t stored = d;
  // The flip comes after the check is computed, so the stored word is one data bit (bit 0) or two
  // (bits 0 and 1) off its check byte, and set_stored poisons it.
  if (mode & MODE_PLANT_DOUBLE)
    stored = d ^ 0x3;
  else if (mode & MODE_PLANT_SINGLE)
    stored = d ^ 0x1;
  // Read before the store, to see which aggressor bits change.
  const uint64_t old = raw(cell);
  set_stored(cell, stored, check);
  for (const MemFault& f : faults_) {
    if (f.kind != MemFault::Coupling || f.first != cell) continue;
    unsigned before = old >> f.bit & 1, after = stored >> f.bit & 1;
    // A bit that did not change never triggers. A rising edge needs the bit to become 1, a falling
    // edge needs it to become 0, and edge 0 takes either.
    if (before == after || (f.edge > 0 && !after) || (f.edge < 0 && after)) continue;
    uint64_t v = raw(f.victim), b = 1ull << f.victim_bit;
    // set_raw leaves poison_ alone, so a victim that is not poisoned gets its check byte
    // recomputed from the new data and reads with no ECC error.
    set_raw(f.victim, f.effect == 1 ? v | b : f.effect == 2 ? v & ~b : v ^ b);
  }
  return true;
}

bool Memory::planting() const { return mode_.load(std::memory_order_relaxed) & (MODE_PLANT_SINGLE | MODE_PLANT_DOUBLE); }

// PAGE_PLANTING is part of every page's published state, so all pages are republished when
// planting turns on or off while the view is published.
void Memory::set_mode(uint64_t mode) {
  const bool was_planting = planting();
  mode_.store(mode, std::memory_order_relaxed);
  if (published() && planting() != was_planting)
    for (uint64_t p = 0; p < pages_; ++p) publish_page(p);
}

void Memory::publish_page(uint64_t page) {
  // The published state is PAGE_FAST plus this page's slow-path reasons plus the planting bit.
  uint8_t state = PAGE_FAST | page_flags_[page].load(std::memory_order_relaxed) | (planting() ? PAGE_PLANTING : 0);
  g_page_state[page].store(state, std::memory_order_relaxed);
}

void Memory::set_page_flags(uint64_t page, uint8_t set, uint8_t clear) {
  // Every caller in this file holds lock_, so this load, modify and store does not interleave with
  // another flag update.
  uint8_t flags = static_cast<uint8_t>((page_flags_[page].load(std::memory_order_relaxed) | set) & ~clear);
  page_flags_[page].store(flags, std::memory_order_relaxed);
  if (published()) publish_page(page);
}

void Memory::publish_fast_view() {
  // Another Memory's store was published; its whole table is cleared, because it may span more
  // pages than this one.
  if (g_fast.mem && g_fast.mem != mem_)
    for (uint64_t p = 0; p < FAST_PAGES; ++p) g_page_state[p].store(0, std::memory_order_relaxed);
  g_fast.mem = mem_;
  for (uint64_t p = 0; p < pages_; ++p) publish_page(p);
}

void Memory::withdraw_fast_view() {
  // Only the Memory whose store is published clears the table, so withdrawing from another Memory
  // leaves the current view intact.
  if (!published()) return;
  for (uint64_t p = 0; p < pages_; ++p) g_page_state[p].store(0, std::memory_order_relaxed);
  g_fast.mem = nullptr;
}

bool Memory::page_is_slow(uint64_t pa) const {
  pa = normalize(pa);
  // Low-alias addresses are normalized first; addresses outside main memory are never slow.
  return pa >= MEM_BASE && pa <= top() && page_flags_[(pa - MEM_BASE) >> PAGE_SHIFT].load() != 0;
}

void Memory::mark_faulty(uint64_t first, uint64_t end) {
  // Covers each page from the one holding first to the one holding end-1: first 0x20000000 with
  // end 0x20000008 marks page 0 only.
  for (uint64_t p = (first - MEM_BASE) >> PAGE_SHIFT; p <= (end - 1 - MEM_BASE) >> PAGE_SHIFT; ++p)
    set_page_flags(p, PAGE_FAULT, 0);
}

// Unlocked and raw: faults, poison and ECC are all skipped.
uint64_t Memory::peek64(uint64_t pa) const { return raw(normalize(pa) & ~7ull); }

void Memory::poke64(uint64_t pa, uint64_t value) {
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t word = normalize(pa) & ~7ull;
  // Stores the data with its own check byte, so a poisoned word is healed.
  set_stored(word, value, ecc_check(value));
}

std::optional<uint8_t> Memory::poisoned_check(uint64_t pa) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = poison_.find(normalize(pa) & ~7ull);
  if (it == poison_.end()) return std::nullopt;
  return it->second;
}

void Memory::power_on_fill() {
  // Runs once from the constructor, before any fault or poison exists, writing every doubleword
  // from MEM_BASE up to NOISE_END.
  for (uint64_t pa = MEM_BASE; pa < NOISE_END; pa += 8) set_raw(pa, noise_word(seed_, pa));
}

void Memory::add_fault(const FaultSpec& entry) {
  // Checks the entry against the kind's declaration before any key is read.
  validate_fault(entry);
  auto address = [&](const char* key) {
    // Normalized first, so a low-alias address is accepted as its main-memory address.
    uint64_t pa = normalize(static_cast<uint64_t>(entry.integer(key)));
    if (pa & 7) throw entry.error(key, hex(pa) + " is not doubleword aligned");
    if (pa < MEM_BASE || pa > top())
      throw entry.error(key, hex(pa) + " is not in main memory (0x20000000-" + hex(top()) + ")");
    return pa;
  };
  // Ranges and names are checked from the kinds' declarations (memory_faults) before this runs.
  auto bit = [&](const char* key) { return static_cast<unsigned>(entry.integer(key)); };
  auto value01 = [&](const char* key) { return static_cast<int>(entry.integer(key)); };
  auto bank = [&](const char* key) {
    // The default of -1 makes a missing bank key fail the range check.
    int64_t b = entry.integer(key, -1);
    if (b < 0 || b >= static_cast<int64_t>(banks_.size()))
      throw entry.error(key, "the machine has banks 0 to " + std::to_string(banks_.size() - 1));
    return static_cast<unsigned>(b);
  };
  // The bytes a fault covers: one word, a sized range from an address, or a whole bank.
  auto span = [&](MemFault& f) {
    // Exactly one of bank and address must be given.
    if (entry.has("bank") == entry.has("address")) throw entry.error("address", "give either address (with an optional size) or bank");
    if (entry.has("bank")) {
      const BankDesc& b = banks_[bank("bank")];
      f.first = b.base;
      f.end = b.base + b.size;
      if (entry.has("size")) throw entry.error("size", "a bank-wide fault takes no size");
      return;
    }
    f.first = address("address");
    int64_t size = entry.integer("size", 8);
    if (size <= 0 || size % 8) throw entry.error("size", "must be a positive multiple of 8 bytes");
    // Written as a subtraction so the size compare cannot overflow: top()+1-first is the number of
    // bytes from first to the end of memory.
    if (static_cast<uint64_t>(size) > top() + 1 - f.first) throw entry.error("size", "runs past the end of memory");
    f.end = f.first + static_cast<uint64_t>(size);
  };
  // value 1 sets the bit through or_mask and value 0 clears it through and_mask; the other mask
  // keeps its identity value.
  auto force = [](MemFault& f, unsigned b, int v) {
    if (v) f.or_mask = 1ull << b;
    else f.and_mask = ~(1ull << b);
  };

  MemFault f{};
  const std::string& k = entry.kind;
  if (k == "mem.stuck") {
    f.kind = MemFault::Stuck;
    span(f);
    force(f, bit("bit"), value01("value"));
  } else if (k == "mem.cell") {
    f.kind = MemFault::Cell;
    span(f);
    // Exactly one of bit and check_bit must be given.
    if (entry.has("bit") == entry.has("check_bit")) throw entry.error("bit", "give either bit (data) or check_bit");
    int v = value01("value");
    if (entry.has("bit")) {
      force(f, bit("bit"), v);
    } else {
      uint8_t m = static_cast<uint8_t>(1u << bit("check_bit"));
      if (v) f.check_or = m;
      else f.check_and = static_cast<uint8_t>(~m);
    }
  } else if (k == "mem.syndrome") {
    // Not kept as a fault: the stored word changes once, now. set_stored poisons it when the check
    // byte no longer matches, and a later clean store heals it.
    uint64_t word = address("address");
    int64_t cx = entry.integer("check_xor", 0), dx = entry.integer("data_xor", 0);
    if (!cx && !dx) throw entry.error("check_xor", "give a non-zero check_xor or data_xor");
    std::lock_guard<std::mutex> hold(lock_);
    uint64_t d = raw(word);
    // Example: data_xor 1 with check_xor 0 flips data bit 0 but keeps the old data's check byte,
    // so a read sees a single-bit data syndrome.
    set_stored(word, d ^ static_cast<uint64_t>(dx), static_cast<uint8_t>(ecc_check(d) ^ cx));
    return;
  } else if (k == "mem.coupling") {
    f.kind = MemFault::Coupling;
    f.first = address("aggressor");
    f.end = f.first + 8;
    f.bit = bit("aggressor_bit");
    f.victim = address("victim");
    f.victim_bit = bit("victim_bit");
    const std::string edge = entry.text("edge", "rise"), effect = entry.text("effect", "flip");
    // Any edge other than rise or fall becomes 0, meaning either edge.
    f.edge = edge == "rise" ? 1 : edge == "fall" ? -1 : 0;
    // Any effect other than flip or set becomes 2, meaning clear.
    f.effect = effect == "flip" ? 0 : effect == "set" ? 1 : 2;
  } else if (k == "mem.alias" || k == "mem.read_alias") {
    f.kind = k == "mem.alias" ? MemFault::Alias : MemFault::ReadAlias;
    f.first = address("address");
    f.target = address("target");
    int64_t size = entry.integer("size", 8);
    if (size <= 0 || size % 8) throw entry.error("size", "must be a positive multiple of 8 bytes");
    // Checked against the higher of the two starts, so neither the source range nor the target
    // range runs past the end of memory.
    if (static_cast<uint64_t>(size) > top() + 1 - std::max(f.first, f.target)) throw entry.error("size", "runs past the end of memory");
    f.end = f.first + static_cast<uint64_t>(size);
    if (f.first == f.target) throw entry.error("target", "is the address itself");
  } else if (k == "mem.address_line") {
    f.kind = MemFault::AddressLine;
    const BankDesc& b = banks_[bank("bank")];
    f.first = b.base;
    f.end = b.base + b.size;
    // The number of address bits the bank's size needs: for size 0x4000000, size-1 is 0x3FFFFFF,
    // clz gives 38 and lines is 26, so the lines are 3 to 25.
    unsigned lines = 64 - __builtin_clzll(b.size - 1);
    auto line = [&](const char* key) {
      int64_t l = entry.integer(key, -1);
      // Lines below 3 select bytes within a doubleword, so they are refused.
      if (l < 3 || l >= lines)
        throw entry.error(key, "must be an address line of the bank, 3 to " + std::to_string(lines - 1));
      return static_cast<unsigned>(l);
    };
    f.line = line("line");
    if (entry.has("value") == entry.has("short_with")) throw entry.error("value", "give either value (stuck) or short_with");
    if (entry.has("value")) {
      f.line_value = value01("value");
      if (entry.has("wiring")) throw entry.error("wiring", "only a short has a wiring");
    } else {
      f.other_line = line("short_with");
      if (f.other_line == f.line) throw entry.error("short_with", "is the line itself");
      f.wired_or = entry.text("wiring", "and") == "or";
    }
  } else if (k == "mem.data_line") {
    f.kind = MemFault::DataLine;
    const BankDesc& b = banks_[bank("bank")];
    f.first = b.base;
    f.end = b.base + b.size;
    // The text "odd" gives module 1; anything else gives 0 (even).
    f.module = entry.text("module") == "odd";
    force(f, bit("bit"), value01("value"));
  } else {
    throw entry.error("kind", "is not a memory fault");
  }
  // The fault is added and its pages flagged under lock_, so a slow-path access sees both together
  // or neither.
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back(f);
  // Flags only the fault's own range; for an alias that is the source range, not the target.
  mark_faulty(f.first, f.end);
}

// The declarations validate_fault checks entries against. The area is built once, on the first
// call, and its handler forwards each entry to the machine's memory.
const FaultArea& memory_faults() {
  using T = FieldType;
  const FaultKeyInfo address{"address", T::Integer, false}, size{"size", T::Integer, false}, bank{"bank", T::Integer, false};
  const FaultKeyInfo bit = fault_bit("bit", 64), value = fault_01("value");
  static const FaultArea area{{
      {"mem.stuck", "a data bit stuck past the ECC logic (the check byte follows the bad data)",
       {address, size, bank, bit, value}},
      {"mem.cell", "a stuck cell inside the codeword (a data bit or a check bit), seen by the ECC logic",
       {address, size, bank, fault_int("bit", false, 0, 63, "a bit number"),
        fault_int("check_bit", false, 0, 7, "a bit number"), value}},
      {"mem.syndrome", "a planted ECC error at one word: stored check byte and/or raw data differ",
       {{"address", T::Integer, true}, fault_int("check_xor", false, 0, 0xff, "a byte"), {"data_xor", T::Integer, false}}},
      {"mem.coupling", "a rising or falling aggressor bit forces or flips a victim bit",
       {{"aggressor", T::Integer, true}, fault_bit("aggressor_bit", 64), {"victim", T::Integer, true},
        fault_bit("victim_bit", 64), fault_name("edge", false, {"rise", "fall", "any"}),
        fault_name("effect", false, {"flip", "set", "clear"})}},
      {"mem.alias", "accesses to one range reach another range's cells",
       {{"address", T::Integer, true}, {"target", T::Integer, true}, size}},
      {"mem.read_alias", "reads of one range return another range's cells; writes land where addressed",
       {{"address", T::Integer, true}, {"target", T::Integer, true}, size}},
      {"mem.address_line", "a bank's address line stuck at 0 or 1, or shorted to another line",
       {{"bank", T::Integer, true}, {"line", T::Integer, true}, fault_01("value", false),
        {"short_with", T::Integer, false}, fault_name("wiring", false, {"and", "or"})}},
      {"mem.data_line", "a data bit forced on every word of one memory module (a bank's even or odd doublewords)",
       {{"bank", T::Integer, true}, fault_name("module", true, {"even", "odd"}), bit, value}},
  }, [](const FaultSpec& entry, FaultTargets& to) { to.memory.add_fault(entry); }};
  return area;
}

}  // namespace sim
