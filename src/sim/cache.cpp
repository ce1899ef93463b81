/*
 * Simulates each processor's instruction and data caches, and an optional secondary cache, in
 * front of main memory, with injectable faults. Every access (load, store, fetch, cache op) takes
 * the one mutex, begins the journal and runs a chain of ensure, evict and writeback steps. Each of
 * these records every array change in the journal and queues every memory write. A failure
 * anywhere rolls the arrays back and the queued writes are never committed; success commits them
 * to memory in order. All array writes go through put_*, so stuck cells apply and the journal sees
 * them, and snooping reaches other processors' arrays inside the same lock.
 */
#include "sim/cache.h"

#include <cstring>
#include <utility>

#include "isa/cache_check.h"
#include "sim/memory.h"
#include "isa/timing.h"

namespace sim {

using isa::dcache_word_parity;
using isa::icache_word_parity;
using isa::primary_tag_parity;
using isa::SCACHE_ECC_MASK;
using isa::scache_ecc;

namespace {

// The instruction tag has only this valid bit; data and secondary tags keep a two-bit state
// instead (see state_of).
constexpr uint32_t I_VALID = 0x40;
// Kinds written into the CacheErr value by primary_error and the secondary checks.
constexpr uint32_t CACHEERR_SECONDARY = 0x80000000u, CACHEERR_DATA_PRIMARY = 0x40000000u;
// Way w sets bit 26 + w; the secondary Hit Writeback Invalidate check can set both.
constexpr unsigned CACHEERR_WAY_SHIFT = 26;

// Per cache (by CacheSel): its sets, and where an address's set and word (S: doubleword) start.
struct Geometry {
  unsigned sets, line_shift, words, word_shift;
};
// Indexed by CACHE_I, CACHE_D and CACHE_S. line_shift is the log2 of the line size (64, 32 and 128
// bytes), and word_shift picks 4-byte words or, for S, 8-byte doublewords.
constexpr Geometry kGeometry[3] = {
    {icache::SETS, 6, icache::WORDS, 2}, {dcache::SETS, 5, dcache::WORDS, 2}, {scache::SETS, 7, scache::DWORDS, 3}};

unsigned set_of(unsigned cache, uint64_t a) {
  // The mask needs sets to be a power of two; for example, data address 0x1234 gives 0x91 & (sets
  // - 1).
  return (a >> kGeometry[cache].line_shift) & (kGeometry[cache].sets - 1);
}
unsigned word_of(unsigned cache, uint64_t a) {
  return (a >> kGeometry[cache].word_shift) & (kGeometry[cache].words - 1);
}
uint32_t primary_tag(uint64_t pa) { return static_cast<uint32_t>(pa >> 4) & 0xFFFFFF00u; }
uint32_t secondary_tag(uint64_t pa) { return static_cast<uint32_t>(pa >> 4) & 0xFFFFF000u; }
uint32_t tag_hi(uint64_t pa) { return static_cast<uint32_t>(pa >> 36) & 0xF; }

unsigned state_of(unsigned cache, const LineTag& l) {
  // Data state is in taglo bits 7..6 and secondary state in bits 11..10; find and victim read a
  // result of 0 as an empty way.
  if (cache == CACHE_I) return (l.taglo & I_VALID) ? 1 : 0;
  return cache == CACHE_D ? (l.taglo >> 6) & 3 : (l.taglo >> 10) & 3;
}

// Physical line address from a tag and the set it sits in (the tag holds PA 35..12 or 35..16).
uint64_t primary_pa(uint32_t taglo, uint32_t taghi, unsigned set, unsigned line_shift) {
  // Only the set's bits below the tag (below PA 12) are added back; for example, data set 0x91
  // with shift 5 adds 0x1220.
  return static_cast<uint64_t>(taghi & 0xF) << 36 | static_cast<uint64_t>(taglo >> 8) << 12 |
         ((static_cast<uint64_t>(set) << line_shift) & 0xFFF);
}
uint64_t secondary_pa(const SLine& l, unsigned set) {
  // The same for a secondary tag, which starts at PA 16, so the set contributes bits up to 15.
  return static_cast<uint64_t>(l.taghi & 0xF) << 36 | static_cast<uint64_t>(l.taglo >> 12) << 16 |
         ((static_cast<uint64_t>(set) << 7) & 0xFFFF);
}

bool primary_matches(uint32_t taglo, uint32_t taghi, uint64_t pa) {
  return (taglo & 0xFFFFFF00u) == primary_tag(pa) && (taghi & 0xF) == tag_hi(pa);
}
bool line_matches(unsigned cache, const LineTag& l, uint64_t pa) {
  if (cache != CACHE_S) return primary_matches(l.taglo, l.taghi, pa);
  return (l.taglo & 0xFFFFF000u) == secondary_tag(pa) && (l.taghi & 0xF) == tag_hi(pa);
}

// The secondary tag's own 7-bit check field: an XOR fold of the bits it covers. Nothing checks it.
uint32_t s_tag_ecc(uint32_t taglo, uint32_t taghi) {
  // Covers taghi's four bits and taglo from bit 7 up (the fold excludes the field itself), XORed
  // seven bits at a time; for example, v = 0x81 folds to 0x01 ^ 0x01 = 0.
  uint64_t v = static_cast<uint64_t>(taghi & 0xF) << 25 | (taglo >> 7);
  uint32_t e = 0;
  for (; v; v >>= 7) e ^= v & 0x7F;
  return e;
}

// First invalid way (way 0 first), else the least recently used one.
unsigned victim(unsigned cache, const LineTag& way0, const LineTag& way1, uint8_t mru) {
  // Way 0 is taken when both ways are free; when both are valid, mru names the way last used, so
  // mru 1 evicts way 0.
  if (!state_of(cache, way0)) return 0;
  if (!state_of(cache, way1)) return 1;
  return mru ^ 1u;
}

uint32_t primary_error(uint32_t kind, unsigned way, uint64_t pa) {
  // PA bits 13..3 go in as the index, next to the kind and the way bit.
  return kind | 1u << (CACHEERR_WAY_SHIFT + way) | static_cast<uint32_t>(pa & 0x3FF8);
}

}  // namespace

// One access's state: the request, the outcome being filled and the journal. fail() records the
// error and returns false, so steps can end with return c.fail(...).
struct CacheSystem::Ctx {
  const CacheAccess& a;
  CacheOutcome& out;
  Journal& j;

  bool fail(CacheOutcome::Error e, uint32_t cacheerr = 0) {
    out.error = e;
    out.cacheerr = cacheerr;
    return false;
  }
};

// Any fault set here makes the processor's arrays faulty, which turns on the stuck() lookups.
bool CacheFaults::any() const {
  for (unsigned c = 0; c < 3; ++c)
    if (!cells[c].empty() || checker[c] != CHECKER_HEALTHY || refill_invalid[c] || lossy_writeback[c]) return true;
  return no_snoop;
}

// --- journal ---------------------------------------------------------------------------------

void CacheSystem::Journal::begin() {
  bytes_.clear();
  saved_.clear();
  writes_.clear();
  active_ = true;
}

// Copies the bytes before they change; an inactive journal records nothing. A location saved twice
// keeps both copies, and rollback replays newest first, so the oldest copy is what remains.
void CacheSystem::Journal::save(void* p, size_t n) {
  if (!active_) return;
  saved_.push_back({p, bytes_.size(), n});
  const auto* b = static_cast<const unsigned char*>(p);
  bytes_.insert(bytes_.end(), b, b + n);
}

void CacheSystem::Journal::rollback() {
  // Restores every saved location; queued writes stay uncommitted, and the next begin() clears
  // them.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) std::memcpy(it->p, bytes_.data() + it->offset, it->n);
  active_ = false;
}

void CacheSystem::Journal::defer_write(uint64_t pa, uint64_t dword) { writes_.emplace_back(pa, dword); }

bool CacheSystem::Journal::pending(uint64_t pa, uint64_t& dword) const {
  // The newest queued write wins, so a line written back earlier in this access is read back with
  // its latest data.
  for (auto it = writes_.rbegin(); it != writes_.rend(); ++it)
    if (it->first == pa) {
      dword = it->second;
      return true;
    }
  return false;
}

void CacheSystem::Journal::commit(Memory& memory, unsigned cpu) {
  // Writes reach memory in the order they were queued, so a later write to the same doubleword
  // replaces an earlier one.
  for (const auto& [pa, v] : writes_) memory.write(pa, 8, v, cpu);
  active_ = false;
}

// --- construction and inspection ---------------------------------------------------------------

CacheSystem::CacheSystem(Memory& memory, unsigned cpus, bool secondary)
    : memory_(memory), cpus_(cpus), secondary_(secondary), arrays_(cpus) {
  // Every processor has its own arrays; the secondary arrays exist only when secondary_ is set,
  // and sline() answers an empty SLine otherwise.
  for (Arrays& a : arrays_) {
    a.i.resize(icache::SETS * CACHE_WAYS);
    a.d.resize(dcache::SETS * CACHE_WAYS);
    a.i_mru.resize(icache::SETS);
    a.d_mru.resize(dcache::SETS);
    if (secondary_) {
      a.s.resize(scache::SETS * CACHE_WAYS);
      a.s_mru.resize(scache::SETS);
    }
  }
}

// Returns a copy taken under the lock; lines are stored two per set, at set * 2 + way.
ILine CacheSystem::iline(unsigned cpu, unsigned set, unsigned way) const {
  std::lock_guard<std::mutex> hold(lock_);
  return arrays_[cpu].i[set * 2 + way];
}

DLine CacheSystem::dline(unsigned cpu, unsigned set, unsigned way) const {
  std::lock_guard<std::mutex> hold(lock_);
  return arrays_[cpu].d[set * 2 + way];
}

SLine CacheSystem::sline(unsigned cpu, unsigned set, unsigned way) const {
  std::lock_guard<std::mutex> hold(lock_);
  return secondary_ ? arrays_[cpu].s[set * 2 + way] : SLine{};
}

void CacheSystem::set_faults(unsigned cpu, const CacheFaults& faults) {
  std::lock_guard<std::mutex> hold(lock_);
  Arrays& ar = arrays_[cpu];
  ar.faults = faults;
  // set_faults refreshes faulty here, so stuck() skips its search when no fault is set.
  ar.faulty = faults.any();
  // Stuck cells hold their value from power-on.
  CacheAccess a{cpu, 0, 0};
  CacheOutcome out;
  // The journal is shared with accesses but not begun here; after any finished access it is
  // inactive, so these rewrites are not recorded.
  Ctx c{a, out, journal_};
  for (unsigned cache : {CACHE_I, CACHE_D, CACHE_S}) {
    // CACHE_S is last in the list, so break only skips the secondary.
    if (cache == CACHE_S && !secondary_) break;
    for (unsigned set = 0; set < kGeometry[cache].sets; ++set)
      for (unsigned way = 0; way < CACHE_WAYS; ++way) restore_line(c, cpu, cache, set, way);
  }
}

// Rewrites a line's own contents through put_*, so newly set stuck cells take hold at once.
void CacheSystem::restore_line(Ctx& c, unsigned cpu, unsigned cache, unsigned set, unsigned way) {
  if (cache == CACHE_I) {
    const ILine l = iline_ref(cpu, set, way);
    for (unsigned k = 0; k < icache::WORDS; ++k) put_i(c, cpu, set, way, k, l.word[k], l.parity[k]);
  } else if (cache == CACHE_D) {
    const DLine l = dline_ref(cpu, set, way);
    for (unsigned k = 0; k < dcache::WORDS; ++k) put_d(c, cpu, set, way, k, l.word[k], l.parity[k]);
  } else {
    const SLine l = sline_ref(cpu, set, way);
    for (unsigned k = 0; k < scache::DWORDS; ++k) put_s(c, cpu, set, way, k, l.dword[k]);
    for (unsigned q = 0; q < scache::QUADS; ++q) put_s_ecc(c, cpu, set, way, q, l.ecc[q]);
  }
  const LineTag t = tag_ref(cpu, cache, set, way);
  put_tag(c, cpu, cache, set, way, t.taglo, t.taghi);
}

// --- array writes ------------------------------------------------------------------------------

uint64_t CacheSystem::stuck(unsigned cpu, unsigned cache, CacheCellFault::Array array, unsigned set, unsigned way,
                            int word, uint64_t value) const {
  // Faults with a negative way, set or word match any. Tags pass word -1, so a fault's word never
  // excludes them. Each matching fault is applied in turn: value 0xFF with and_mask 0xF0 and
  // or_mask 0x01 becomes 0xF1.
  const Arrays& ar = arrays_[cpu];
  if (!ar.faulty) return value;
  for (const CacheCellFault& f : ar.faults.cells[cache]) {
    if (f.array != array || (f.way >= 0 && static_cast<unsigned>(f.way) != way) ||
        (f.set >= 0 && static_cast<unsigned>(f.set) != set) || (f.word >= 0 && word >= 0 && f.word != word))
      continue;
    value = (value & f.and_mask) | f.or_mask;
  }
  return value;
}

void CacheSystem::put_i(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned word, uint64_t value,
                        unsigned parity) {
  ILine& l = iline_ref(cpu, set, way);
  c.j.save(&l.word[word], sizeof l.word[word]);
  c.j.save(&l.parity[word], sizeof l.parity[word]);
  // Instruction words keep 36 bits, the instruction in the low 32 and four more above it; their
  // parity keeps one bit.
  l.word[word] = stuck(cpu, CACHE_I, CacheCellFault::DATA, set, way, word, value) & 0xFFFFFFFFFull;
  l.parity[word] = stuck(cpu, CACHE_I, CacheCellFault::CHECK, set, way, word, parity) & 1;
}

void CacheSystem::put_d(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned word, uint32_t value,
                        unsigned parity) {
  DLine& l = dline_ref(cpu, set, way);
  c.j.save(&l.word[word], sizeof l.word[word]);
  c.j.save(&l.parity[word], sizeof l.parity[word]);
  l.word[word] = static_cast<uint32_t>(stuck(cpu, CACHE_D, CacheCellFault::DATA, set, way, word, value));
  // Data words keep four check bits.
  l.parity[word] = stuck(cpu, CACHE_D, CacheCellFault::CHECK, set, way, word, parity) & 0xF;
}

void CacheSystem::put_s(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned dword, uint64_t value) {
  SLine& l = sline_ref(cpu, set, way);
  c.j.save(&l.dword[dword], sizeof l.dword[dword]);
  l.dword[dword] = stuck(cpu, CACHE_S, CacheCellFault::DATA, set, way, dword, value);
}

void CacheSystem::put_s_ecc(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned quad, unsigned ecc) {
  SLine& l = sline_ref(cpu, set, way);
  c.j.save(&l.ecc[quad], sizeof l.ecc[quad]);
  l.ecc[quad] = stuck(cpu, CACHE_S, CacheCellFault::CHECK, set, way, quad, ecc) & SCACHE_ECC_MASK;
}

void CacheSystem::put_tag(Ctx& c, unsigned cpu, unsigned cache, unsigned set, unsigned way, uint32_t taglo,
                          uint32_t taghi) {
  LineTag& t = tag_ref(cpu, cache, set, way);
  c.j.save(&t.taglo, sizeof t.taglo);
  c.j.save(&t.taghi, sizeof t.taghi);
  // The tag goes in as one cell, taghi above taglo, so one fault can reach either half.
  const uint64_t cell = stuck(cpu, cache, CacheCellFault::TAG, set, way, -1,
                              static_cast<uint64_t>(taghi & 0xF) << 32 | taglo);
  t.taglo = static_cast<uint32_t>(cell);
  t.taghi = static_cast<uint32_t>(cell >> 32) & 0xF;
}

// A new state with the tag's check field to match: the secondary's ECC field, a primary's parity bit.
void CacheSystem::set_state(Ctx& c, unsigned cpu, unsigned cache, unsigned set, unsigned way, unsigned state) {
  const LineTag& t = tag_ref(cpu, cache, set, way);
  // taghi is copied before put_tag rewrites the tag that t refers to.
  const uint32_t hi = t.taghi;
  if (cache == CACHE_S) {
    // ~0xC7F clears the state bits and bits 6..0, the check field, which s_tag_ecc does not read;
    // bits 9..7 are kept.
    const uint32_t lo = (t.taglo & ~0xC7Fu) | state << 10;
    put_tag(c, cpu, cache, set, way, lo | s_tag_ecc(lo, hi), hi);
    return;
  }
  const uint32_t lo =
      cache == CACHE_I ? (t.taglo & ~I_VALID) | (state ? I_VALID : 0) : (t.taglo & ~0xC0u) | state << 6;
  // Bit 0 is cleared to hold the tag's parity over the new state.
  put_tag(c, cpu, cache, set, way, (lo & ~1u) | primary_tag_parity(lo, hi), hi);
}

// --- lookups -------------------------------------------------------------------------------------

const LineTag& CacheSystem::tag_ref(unsigned cpu, unsigned cache, unsigned set, unsigned way) const {
  const Arrays& ar = arrays_[cpu];
  const unsigned at = set * CACHE_WAYS + way;
  if (cache == CACHE_I) return ar.i[at];
  if (cache == CACHE_D) return ar.d[at];
  return ar.s[at];
}

LineTag& CacheSystem::tag_ref(unsigned cpu, unsigned cache, unsigned set, unsigned way) {
  // The const overload does the lookup; the arrays belong to this object, so dropping const here
  // is sound.
  return const_cast<LineTag&>(std::as_const(*this).tag_ref(cpu, cache, set, way));
}

// A way hits only when its state is nonzero and its tag matches; -1 means a miss, and for S also
// that there is no secondary.
int CacheSystem::find(unsigned cpu, unsigned cache, uint64_t pa) const {
  if (cache == CACHE_S && !secondary_) return -1;
  const unsigned set = set_of(cache, pa);
  for (unsigned w = 0; w < CACHE_WAYS; ++w) {
    const LineTag& l = tag_ref(cpu, cache, set, w);
    if (state_of(cache, l) && line_matches(cache, l, pa)) return static_cast<int>(w);
  }
  return -1;
}

CheckerMode CacheSystem::checker(const Ctx& c, unsigned cache) const {
  // A clear check flag turns every check in this access into CHECKER_NEVER.
  if (!c.a.check) return CHECKER_NEVER;  // Status.DE: nothing is raised
  return arrays_[c.a.cpu].faults.checker[cache];
}

// --- memory --------------------------------------------------------------------------------------

bool CacheSystem::read_memory(Ctx& c, uint64_t pa, unsigned dwords, uint64_t* out) {
  for (unsigned k = 0; k < dwords; ++k) {
    const uint64_t at = pa + 8 * k;
    // A doubleword queued earlier in this access is read from the journal, since memory does not
    // hold it yet.
    if (c.j.pending(at, out[k])) continue;  // written back earlier in this access
    // A bus error fails the whole access, so the journal undoes any eviction already made.
    if (!memory_.read(at, 8, out[k], c.a.cpu)) return c.fail(CacheOutcome::BUS_ERROR);
  }
  return true;
}

void CacheSystem::write_memory(Ctx& c, uint64_t pa, unsigned dwords, const uint64_t* data) {
  // Memory writes wait for commit, so a failed access leaves memory unchanged.
  for (unsigned k = 0; k < dwords; ++k) c.j.defer_write(pa + 8 * k, data[k]);
}

// --- the pipeline --------------------------------------------------------------------------------

bool CacheSystem::check_s_quads(Ctx& c, unsigned set, unsigned way, unsigned first, unsigned count) {
  const CheckerMode mode = checker(c, CACHE_S);
  if (mode == CHECKER_NEVER) return true;
  const SLine& l = sline_ref(c.a.cpu, set, way);
  // Quadword q covers doublewords 2q and 2q+1. CHECKER_ALWAYS fails on the first quadword checked,
  // and CacheErr gets the line's PA bits 22..6.
  for (unsigned q = first; q < first + count; ++q)
    if (mode == CHECKER_ALWAYS || scache_ecc(l.dword[2 * q], l.dword[2 * q + 1]) != l.ecc[q])
      return c.fail(CacheOutcome::CACHE_ERROR, CACHEERR_SECONDARY | 1u << (CACHEERR_WAY_SHIFT + way) |
                                                   static_cast<uint32_t>(secondary_pa(l, set) & 0x7FFFC0));
  return true;
}

// The parity check runs first, so a failed check leaves both memory and the secondary unchanged.
// lossy_writeback skips the write but still reports success, and the caller then invalidates or
// downgrades the line.
bool CacheSystem::writeback_d(Ctx& c, unsigned cpu, unsigned set, unsigned way, bool check) {
  const DLine l = dline_ref(cpu, set, way);
  const uint64_t lpa = primary_pa(l.taglo, l.taghi, set, 5);
  const CheckerMode mode = check ? checker(c, CACHE_D) : CHECKER_NEVER;
  for (unsigned k = 0; mode != CHECKER_NEVER && k < dcache::WORDS; ++k)
    if (mode == CHECKER_ALWAYS || dcache_word_parity(l.word[k]) != l.parity[k])
      return c.fail(CacheOutcome::CACHE_ERROR, primary_error(CACHEERR_DATA_PRIMARY, way, lpa + 4 * k));
  if (arrays_[cpu].faults.lossy_writeback[CACHE_D]) return true;
  uint64_t dw[4];
  // Doublewords are big-endian pairs: word 2k is the high half.
  for (unsigned k = 0; k < 4; ++k) dw[k] = static_cast<uint64_t>(l.word[2 * k]) << 32 | l.word[2 * k + 1];
  const int sway = find(cpu, CACHE_S, lpa);
  if (sway < 0) {  // no secondary (or its copy is gone): straight to memory
    write_memory(c, lpa, 4, dw);
    c.out.cycles += isa::cycles::WRITEBACK;
    return true;
  }
  // first is this 32-byte sub-line's doubleword offset in the secondary line; offset 0x60 gives
  // first 12, so quadwords 6 and 7 are recomputed.
  const unsigned sset = set_of(CACHE_S, lpa), first = (lpa & (scache::LINE - 1)) / 8;
  for (unsigned k = 0; k < 4; ++k) put_s(c, cpu, sset, sway, first + k, dw[k]);
  const SLine& s = sline_ref(cpu, sset, sway);
  for (unsigned q = first / 2; q < first / 2 + 2; ++q)
    put_s_ecc(c, cpu, sset, sway, q, scache_ecc(s.dword[2 * q], s.dword[2 * q + 1]));
  // The secondary line now holds newer data than memory, so it must be written back when it
  // leaves.
  set_state(c, cpu, CACHE_S, sset, sway, LINE_DIRTY);
  c.out.cycles += isa::cycles::PRIMARY_WRITEBACK;
  return true;
}

// Writes a secondary line's dirty primary sub-lines into it and the line to memory if dirty;
// then invalidates it with its sub-lines, or (a coherent read by the other processor) leaves it
// and its data sub-lines shared.
bool CacheSystem::evict_s(Ctx& c, unsigned cpu, unsigned set, unsigned way, bool check, bool keep_shared) {
  // l is a reference, so the state read below sees the dirty mark that writeback_d sets while the
  // sub-lines are written back.
  const SLine& l = sline_ref(cpu, set, way);
  if (state_of(CACHE_S, l) == LINE_INVALID) return true;
  const uint64_t lpa = secondary_pa(l, set);
  // Steps through each data-cache-sized piece of the secondary line; a dirty piece goes into the
  // secondary first, then the piece is invalidated or kept shared.
  for (uint64_t p = lpa; p < lpa + scache::LINE; p += dcache::LINE) {
    const unsigned ds = set_of(CACHE_D, p);
    for (unsigned w = 0; w < CACHE_WAYS; ++w) {
      const DLine& d = dline_ref(cpu, ds, w);
      if (!state_of(CACHE_D, d) || !primary_matches(d.taglo, d.taghi, p)) continue;
      if (state_of(CACHE_D, d) == LINE_DIRTY && !writeback_d(c, cpu, ds, w, check)) return false;
      set_state(c, cpu, CACHE_D, ds, w, keep_shared ? LINE_SHARED : LINE_INVALID);
    }
  }
  // A kept line leaves the instruction cache alone; otherwise every instruction sub-line is
  // dropped too.
  if (!keep_shared)
    for (uint64_t p = lpa; p < lpa + scache::LINE; p += icache::LINE) {
      const unsigned is = set_of(CACHE_I, p);
      for (unsigned w = 0; w < CACHE_WAYS; ++w) {
        const ILine& i = iline_ref(cpu, is, w);
        if (state_of(CACHE_I, i) && primary_matches(i.taglo, i.taghi, p))
          set_state(c, cpu, CACHE_I, is, w, LINE_INVALID);
      }
    }
  // A clean secondary line with a dirty primary sub-line is dirty by now and is written to memory
  // as well.
  if (state_of(CACHE_S, l) == LINE_DIRTY) {
    // ECC is checked only on the requesting processor's own lines; lines reached by snooping pass
    // check as false anyway.
    if (check && cpu == c.a.cpu && !check_s_quads(c, set, way, 0, scache::QUADS)) return false;
    if (!arrays_[cpu].faults.lossy_writeback[CACHE_S]) write_memory(c, lpa, scache::DWORDS, l.dword);
    c.out.cycles += isa::cycles::WRITEBACK;
  }
  set_state(c, cpu, CACHE_S, set, way, keep_shared ? LINE_SHARED : LINE_INVALID);
  return true;
}

// A coherent access reaches the other processors' caches: a dirty copy is written back, then
// dropped (a store) or kept shared (a load). Returns whether another copy remains.
bool CacheSystem::snoop(Ctx& c, uint64_t pa, bool store) {
  bool shared = false;
  for (unsigned b = 0; b < cpus_; ++b) {
    // A no_snoop processor keeps its copy untouched.
    if (b == c.a.cpu || arrays_[b].faults.no_snoop) continue;
    if (secondary_) {
      const int w = find(b, CACHE_S, pa);
      if (w < 0) continue;
      // A load keeps the other copy shared; a store evicts it.
      if (!evict_s(c, b, set_of(CACHE_S, pa), static_cast<unsigned>(w), false, !store)) return false;
    } else {
      const int w = find(b, CACHE_D, pa);
      if (w < 0) continue;
      const unsigned set = set_of(CACHE_D, pa);
      // Without a secondary, only the data line is handled: written back if dirty, then
      // invalidated or shared.
      if (state_of(CACHE_D, dline_ref(b, set, w)) == LINE_DIRTY && !writeback_d(c, b, set, w, false)) return false;
      set_state(c, b, CACHE_D, set, w, store ? LINE_INVALID : LINE_SHARED);
    }
    // shared stays false for a store, since no other copy remains after it.
    shared = shared || !store;
  }
  return shared;
}

int CacheSystem::ensure_s(Ctx& c, uint64_t pa, bool store, bool& hit) {
  const unsigned cpu = c.a.cpu, set = set_of(CACHE_S, pa);
  Arrays& ar = arrays_[cpu];
  int found = find(cpu, CACHE_S, pa);
  hit = found >= 0;
  if (hit) {
    // The mru change is journalled like any array write, so a failed access restores it.
    c.j.save(&ar.s_mru[set], 1);
    ar.s_mru[set] = static_cast<uint8_t>(found);
    return found;
  }
  // Snooping happens only on a secondary miss. snoop returns false both on failure and when no
  // copy remains, so out.error tells them apart.
  const bool shared = c.a.coherent && snoop(c, pa, store);
  if (c.out.error) return -1;
  const unsigned way = victim(CACHE_S, sline_ref(cpu, set, 0), sline_ref(cpu, set, 1), ar.s_mru[set]);
  // The victim leaves before the refill is read; its writeback is queued first.
  if (!evict_s(c, cpu, set, way, c.a.check, false)) return -1;
  uint64_t data[scache::DWORDS];
  // The whole aligned line is read, so a failure here undoes the eviction above.
  if (!read_memory(c, pa & ~static_cast<uint64_t>(scache::LINE - 1), scache::DWORDS, data)) return -1;
  for (unsigned k = 0; k < scache::DWORDS; ++k) put_s(c, cpu, set, way, k, data[k]);
  for (unsigned q = 0; q < scache::QUADS; ++q) put_s_ecc(c, cpu, set, way, q, scache_ecc(data[2 * q], data[2 * q + 1]));
  // refill_invalid stores the data but leaves the tag invalid, so the next access misses again.
  const unsigned state = ar.faults.refill_invalid[CACHE_S] ? LINE_INVALID : shared ? LINE_SHARED : LINE_CLEAN;
  // Virtual address bits 13..12 go into taglo bits 8..7, which set_state keeps.
  const uint32_t lo = secondary_tag(pa) | state << 10 | static_cast<uint32_t>((c.a.va >> 12) & 3) << 7;
  put_tag(c, cpu, CACHE_S, set, way, lo | s_tag_ecc(lo, tag_hi(pa)), tag_hi(pa));
  c.j.save(&ar.s_mru[set], 1);
  ar.s_mru[set] = static_cast<uint8_t>(way);
  c.out.cycles += isa::cycles::MEMORY_REFILL;
  return static_cast<int>(way);
}

int CacheSystem::ensure_d(Ctx& c, uint64_t pa, bool store) {
  const unsigned cpu = c.a.cpu, set = set_of(CACHE_D, pa);
  Arrays& ar = arrays_[cpu];
  int found = find(cpu, CACHE_D, pa);
  if (found >= 0) {
    c.out.hit = true;
    c.out.cycles += isa::cycles::CACHE_HIT;
    return found;
  }
  const unsigned way = victim(CACHE_D, dline_ref(cpu, set, 0), dline_ref(cpu, set, 1), ar.d_mru[set]);
  // A dirty victim is written back and invalidated before the refill overwrites it.
  if (state_of(CACHE_D, dline_ref(cpu, set, way)) == LINE_DIRTY) {
    if (!writeback_d(c, cpu, set, way, c.a.check)) return -1;
    set_state(c, cpu, CACHE_D, set, way, LINE_INVALID);
  }
  uint64_t dw[4];
  unsigned state;
  if (secondary_) {
    bool hit;
    const int sway = ensure_s(c, pa, store, hit);
    if (sway < 0) return -1;
    // The doubleword index of the 32-byte sub-line in its 128-byte secondary line: a PA offset of
    // 0x45 gives 0x40 / 8 = 8.
    const unsigned first = (pa & (scache::LINE - 1) & ~static_cast<uint64_t>(dcache::LINE - 1)) / 8;
    // Only the two quadwords being copied are checked.
    if (!check_s_quads(c, set_of(CACHE_S, pa), sway, first / 2, 2)) return -1;
    const SLine& s = sline_ref(cpu, set_of(CACHE_S, pa), sway);
    for (unsigned k = 0; k < 4; ++k) dw[k] = s.dword[first + k];
    // A dirty secondary refills the data cache as clean; a data line becomes dirty only by a
    // store.
    state = state_of(CACHE_S, s) == LINE_SHARED ? LINE_SHARED : LINE_CLEAN;
    // A secondary miss already added the memory refill cycles in ensure_s; only a secondary hit
    // adds the secondary refill cycles.
    if (hit) c.out.cycles += isa::cycles::SCACHE_REFILL;
  } else {
    const bool shared = c.a.coherent && snoop(c, pa, store);
    if (c.out.error || !read_memory(c, pa & ~static_cast<uint64_t>(dcache::LINE - 1), 4, dw)) return -1;
    state = shared ? LINE_SHARED : LINE_CLEAN;
    c.out.cycles += isa::cycles::MEMORY_REFILL;
  }
  if (ar.faults.refill_invalid[CACHE_D]) state = LINE_INVALID;
  for (unsigned k = 0; k < 4; ++k) {
    const uint32_t hi = static_cast<uint32_t>(dw[k] >> 32), lo = static_cast<uint32_t>(dw[k]);
    put_d(c, cpu, set, way, 2 * k, hi, dcache_word_parity(hi));
    put_d(c, cpu, set, way, 2 * k + 1, lo, dcache_word_parity(lo));
  }
  const uint32_t lo = primary_tag(pa) | state << 6;
  put_tag(c, cpu, CACHE_D, set, way, lo | primary_tag_parity(lo, tag_hi(pa)), tag_hi(pa));
  return static_cast<int>(way);
}

int CacheSystem::ensure_i(Ctx& c, uint64_t pa) {
  const unsigned cpu = c.a.cpu, set = set_of(CACHE_I, pa);
  Arrays& ar = arrays_[cpu];
  int found = find(cpu, CACHE_I, pa);
  if (found >= 0) {
    c.out.hit = true;
    c.out.cycles += isa::cycles::CACHE_HIT;
    return found;
  }
  const unsigned way = victim(CACHE_I, iline_ref(cpu, set, 0), iline_ref(cpu, set, 1), ar.i_mru[set]);
  uint64_t dw[8];
  if (secondary_) {
    bool hit;
    const int sway = ensure_s(c, pa, false, hit);
    if (sway < 0) return -1;
    const unsigned first = (pa & (scache::LINE - 1) & ~static_cast<uint64_t>(icache::LINE - 1)) / 8;
    if (!check_s_quads(c, set_of(CACHE_S, pa), sway, first / 2, 4)) return -1;
    const SLine& s = sline_ref(cpu, set_of(CACHE_S, pa), sway);
    for (unsigned k = 0; k < 8; ++k) dw[k] = s.dword[first + k];
    if (hit) c.out.cycles += isa::cycles::SCACHE_REFILL;
  } else {
    if (!read_memory(c, pa & ~static_cast<uint64_t>(icache::LINE - 1), 8, dw)) return -1;
    c.out.cycles += isa::cycles::MEMORY_REFILL;
  }
  for (unsigned k = 0; k < 8; ++k) {
    // The 36-bit slot gets only the 32-bit instruction, with the bits above it zero.
    const uint64_t hi = dw[k] >> 32, lo = dw[k] & 0xFFFFFFFF;  // predecode bits start at 0
    put_i(c, cpu, set, way, 2 * k, hi, icache_word_parity(hi));
    put_i(c, cpu, set, way, 2 * k + 1, lo, icache_word_parity(lo));
  }
  // Instruction tags carry only the valid bit, which refill_invalid leaves clear.
  const uint32_t lo = primary_tag(pa) | (ar.faults.refill_invalid[CACHE_I] ? 0 : I_VALID);
  put_tag(c, cpu, CACHE_I, set, way, lo | primary_tag_parity(lo, tag_hi(pa)), tag_hi(pa));
  return static_cast<int>(way);
}

// --- accesses ------------------------------------------------------------------------------------

bool CacheSystem::load(const CacheAccess& a, unsigned width, uint64_t& value, CacheOutcome& out) {
  std::lock_guard<std::mutex> hold(lock_);
  journal_.begin();
  Ctx c{a, out, journal_};
  const int way = ensure_d(c, a.pa, false);
  if (way < 0) {
    journal_.rollback();
    return false;
  }
  const unsigned set = set_of(CACHE_D, a.pa), off = a.pa & (dcache::LINE - 1), k = off / 4;
  const DLine& l = dline_ref(a.cpu, set, way);
  // Parity is checked only on hits; a fresh refill has just written parity computed from the data.
  const CheckerMode mode = out.hit ? checker(c, CACHE_D) : CHECKER_NEVER;  // parity is checked on load hits
  // A doubleword covers two words, so both are checked.
  for (unsigned w = k; mode != CHECKER_NEVER && w < k + (width == 8 ? 2 : 1); ++w)
    if (mode == CHECKER_ALWAYS || dcache_word_parity(l.word[w]) != l.parity[w]) {
      c.fail(CacheOutcome::CACHE_ERROR, primary_error(CACHEERR_DATA_PRIMARY, way, (a.pa & ~3ull) + 4 * (w - k)));
      journal_.rollback();
      return false;
    }
  if (width == 8)
    value = static_cast<uint64_t>(l.word[k]) << 32 | l.word[k + 1];
  else
    value = (l.word[k] >> (8 * (4 - width - (off & 3)))) & ((1ull << (8 * width)) - 1);
  c.j.save(&arrays_[a.cpu].d_mru[set], 1);
  arrays_[a.cpu].d_mru[set] = static_cast<uint8_t>(way);
  // A load commits as well: an eviction may have queued writebacks.
  journal_.commit(memory_, a.cpu);
  return true;
}

bool CacheSystem::store(const CacheAccess& a, unsigned width, uint64_t value, CacheOutcome& out) {
  std::lock_guard<std::mutex> hold(lock_);
  journal_.begin();
  Ctx c{a, out, journal_};
  const int way = ensure_d(c, a.pa, true);
  const unsigned set = set_of(CACHE_D, a.pa), off = a.pa & (dcache::LINE - 1), k = off / 4;
  // A coherent store owns the line: the other copies go first.
  if (way >= 0 && a.coherent && state_of(CACHE_D, dline_ref(a.cpu, set, way)) != LINE_DIRTY) snoop(c, a.pa, true);
  if (way < 0 || out.error) {
    journal_.rollback();
    return false;
  }
  const DLine& l = dline_ref(a.cpu, set, way);
  // words[0] starts as the current word, so a partial store merges into it.
  uint32_t words[2] = {l.word[k], 0};
  unsigned n = 1;
  if (width == 8) {
    words[0] = static_cast<uint32_t>(value >> 32), words[1] = static_cast<uint32_t>(value);
    n = 2;
  } else if (width == 4) {
    words[0] = static_cast<uint32_t>(value);
  } else {
    // For a byte at offset 1, the shift is 8 * (4 - 1 - 1) = 16, giving a mask of 0x00FF0000.
    const unsigned shift = 8 * (4 - width - (off & 3));
    const uint32_t mask = static_cast<uint32_t>(((1ull << (8 * width)) - 1) << shift);
    words[0] = (words[0] & ~mask) | (static_cast<uint32_t>(value << shift) & mask);
  }
  for (unsigned w = 0; w < n; ++w) put_d(c, a.cpu, set, way, k + w, words[w], dcache_word_parity(words[w]));
  set_state(c, a.cpu, CACHE_D, set, way, LINE_DIRTY);
  const int sway = find(a.cpu, CACHE_S, a.pa);
  // The snoop removed the other copies, so a shared secondary line becomes this processor's alone.
  if (sway >= 0 && state_of(CACHE_S, sline_ref(a.cpu, set_of(CACHE_S, a.pa), sway)) == LINE_SHARED)
    set_state(c, a.cpu, CACHE_S, set_of(CACHE_S, a.pa), sway, LINE_CLEAN);  // the other copies are gone
  c.j.save(&arrays_[a.cpu].d_mru[set], 1);
  arrays_[a.cpu].d_mru[set] = static_cast<uint8_t>(way);
  journal_.commit(memory_, a.cpu);
  return true;
}

bool CacheSystem::fetch(const CacheAccess& a, uint32_t& instruction, CacheOutcome& out) {
  std::lock_guard<std::mutex> hold(lock_);
  journal_.begin();
  Ctx c{a, out, journal_};
  const int way = ensure_i(c, a.pa);
  if (way < 0) {
    journal_.rollback();
    return false;
  }
  const unsigned set = set_of(CACHE_I, a.pa), k = (a.pa & (icache::LINE - 1)) / 4;
  const ILine& l = iline_ref(a.cpu, set, way);
  const CheckerMode mode = checker(c, CACHE_I);  // every fetch checks parity
  // Unlike a load, a fetch checks parity on refills too; any mode other than these two lets the
  // fetch through.
  if (mode == CHECKER_ALWAYS || (mode == CHECKER_HEALTHY && icache_word_parity(l.word[k]) != l.parity[k])) {
    c.fail(CacheOutcome::CACHE_ERROR, primary_error(0, way, a.pa));
    journal_.rollback();
    return false;
  }
  // Only the low 32 bits are the instruction; the bits above are dropped.
  instruction = static_cast<uint32_t>(l.word[k]);
  c.j.save(&arrays_[a.cpu].i_mru[set], 1);
  arrays_[a.cpu].i_mru[set] = static_cast<uint8_t>(way);
  journal_.commit(memory_, a.cpu);
  return true;
}

// --- cache instructions --------------------------------------------------------------------------

bool CacheSystem::op(unsigned op, const CacheAccess& a, CacheRegs& regs, CacheOutcome& out) {
  // Bits 1..0 choose the cache and bits 4..2 the operation; cache 2, or 3 without a secondary,
  // succeeds with nothing done.
  const auto type = static_cast<CacheOpType>((op >> 2) & 7);
  const unsigned cache = op & 3;
  if (cache == 2 || (cache == 3 && !secondary_)) return true;  // no such cache here
  std::lock_guard<std::mutex> hold(lock_);
  journal_.begin();
  Ctx c{a, out, journal_};
  const unsigned sel = cache == 3 ? CACHE_S : cache;
  const bool hit_form = type == OP_HIT_INVALIDATE || type == OP_HIT_WRITEBACK_INVALIDATE;
  const bool ok = hit_form ? hit_op(c, type, sel) : index_op(c, type, sel, regs);
  if (!ok) {
    journal_.rollback();
    return false;
  }
  journal_.commit(memory_, a.cpu);
  return true;
}

bool CacheSystem::index_op(Ctx& c, CacheOpType type, unsigned cache, CacheRegs& regs) {
  // Index forms take the way from virtual address bit 0 and the set and word from the address as
  // an access would.
  const unsigned cpu = c.a.cpu, way = c.a.va & 1, set = set_of(cache, c.a.va), word = word_of(cache, c.a.va);
  switch (type) {
    case OP_INDEX_INVALIDATE:  // index ops check nothing
      // A secondary index invalidate goes through evict_s, so dirty data reaches memory first.
      if (cache == CACHE_S) return evict_s(c, cpu, set, way, false, false);
      // A dirty data line is written back before it is invalidated, with no check.
      if (cache == CACHE_D && state_of(CACHE_D, dline_ref(cpu, set, way)) == LINE_DIRTY &&
          !writeback_d(c, cpu, set, way, false))
        return false;
      set_state(c, cpu, cache, set, way, LINE_INVALID);
      return true;
    case OP_INDEX_LOAD_TAG: {
      const LineTag& t = tag_ref(cpu, cache, set, way);
      regs.taglo = t.taglo;
      regs.taghi = t.taghi;
      return true;
    }
    case OP_INDEX_STORE_TAG:  // verbatim
      // Written as given, without recomputing parity; stuck cells still apply.
      put_tag(c, cpu, cache, set, way, static_cast<uint32_t>(regs.taglo), static_cast<uint32_t>(regs.taghi));
      return true;
    case OP_INDEX_LOAD_DATA:
      if (cache == CACHE_I) {
        const ILine& l = iline_ref(cpu, set, way);
        // An instruction word's bits above 31 come back in taghi.
        regs.taglo = l.word[word] & 0xFFFFFFFF, regs.taghi = l.word[word] >> 32, regs.ecc = l.parity[word];
      } else if (cache == CACHE_D) {
        const DLine& l = dline_ref(cpu, set, way);
        regs.taglo = l.word[word], regs.taghi = 0, regs.ecc = l.parity[word];
      } else {
        const SLine& l = sline_ref(cpu, set, way);
        // The check field returned is that of the quadword holding this doubleword.
        regs.taglo = l.dword[word] & 0xFFFFFFFF, regs.taghi = l.dword[word] >> 32, regs.ecc = l.ecc[word / 2];
      }
      return true;
    case OP_INDEX_STORE_DATA:  // data and check bits as given, unchecked
      if (cache == CACHE_I)
        put_i(c, cpu, set, way, word, (regs.taglo & 0xFFFFFFFF) | (regs.taghi & 0xF) << 32, regs.ecc & 1);
      else if (cache == CACHE_D)
        put_d(c, cpu, set, way, word, static_cast<uint32_t>(regs.taglo), regs.ecc & 0xF);
      else {
        put_s(c, cpu, set, way, word, (regs.taghi & 0xFFFFFFFF) << 32 | (regs.taglo & 0xFFFFFFFF));
        put_s_ecc(c, cpu, set, way, word / 2, regs.ecc & SCACHE_ECC_MASK);
      }
      return true;
    default:
      return true;  // OP_NONE
  }
}

bool CacheSystem::hit_op(Ctx& c, CacheOpType type, unsigned cache) {
  const unsigned cpu = c.a.cpu;
  const uint64_t pa = c.a.pa;
  if (cache != CACHE_S) {
    // Hit Writeback Invalidate on the instruction cache does nothing and reports no hit.
    if (cache == CACHE_I && type == OP_HIT_WRITEBACK_INVALIDATE) return true;  // the cache barrier
    const int w = find(cpu, cache, pa);
    c.out.hit = w >= 0;
    if (!c.out.hit) return true;
    const unsigned set = set_of(cache, pa);
    // Only the data cache reaches this writeback, since the instruction form returned above.
    if (type == OP_HIT_WRITEBACK_INVALIDATE && state_of(cache, tag_ref(cpu, cache, set, w)) == LINE_DIRTY &&
        !writeback_d(c, cpu, set, w, c.a.check))
      return false;
    set_state(c, cpu, cache, set, w, LINE_INVALID);
    return true;
  }
  const unsigned set = set_of(CACHE_S, pa);
  if (type == OP_HIT_WRITEBACK_INVALIDATE) {
    // Hit Writeback Invalidate checks the addressed line's quadwords in both ways, valid or not.
    const CheckerMode mode = checker(c, CACHE_S);
    uint32_t bad = 0;
    // Both ways are checked, valid or not, and each failing way sets its own bit, so CacheErr may
    // name both.
    for (unsigned w = 0; mode != CHECKER_NEVER && w < CACHE_WAYS; ++w) {
      const SLine& l = sline_ref(cpu, set, w);
      for (unsigned q = 0; q < scache::QUADS; ++q)
        if (mode == CHECKER_ALWAYS || scache_ecc(l.dword[2 * q], l.dword[2 * q + 1]) != l.ecc[q]) bad |= 1u << w;
    }
    if (bad)
      return c.fail(CacheOutcome::CACHE_ERROR,
                    CACHEERR_SECONDARY | bad << CACHEERR_WAY_SHIFT | static_cast<uint32_t>(pa & 0x7FFFC0));
  }
  const int w = find(cpu, CACHE_S, pa);
  c.out.hit = w >= 0;
  if (!c.out.hit) return true;
  // The writeback form evicts with this access's check flag, writing dirty sub-lines and the line
  // to memory.
  if (type == OP_HIT_WRITEBACK_INVALIDATE) return evict_s(c, cpu, set, w, c.a.check, false);
  // Hit Invalidate: the line and its primary sub-lines go, dirty or not.
  const uint64_t lpa = secondary_pa(sline_ref(cpu, set, w), set);
  for (uint64_t p = lpa; p < lpa + scache::LINE; p += dcache::LINE) {
    // Primary sub-lines are found by address, so only those holding this line's data are
    // invalidated.
    const int d = find(cpu, CACHE_D, p);
    if (d >= 0) set_state(c, cpu, CACHE_D, set_of(CACHE_D, p), d, LINE_INVALID);
  }
  for (uint64_t p = lpa; p < lpa + scache::LINE; p += icache::LINE) {
    const int i = find(cpu, CACHE_I, p);
    if (i >= 0) set_state(c, cpu, CACHE_I, set_of(CACHE_I, p), i, LINE_INVALID);
  }
  set_state(c, cpu, CACHE_S, set, w, LINE_INVALID);
  return true;
}

}  // namespace sim
