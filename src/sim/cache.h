// The processors' caches: per processor a primary instruction cache, a primary data cache and
// (unless the machine has none) a unified secondary cache, all two-way, physically indexed and
// tagged, with real tag, data, parity and ECC arrays. Data go D -> S -> memory and fetches
// I -> S -> memory, write-back and write-allocate, the secondary including both primaries.
// Coherent accesses snoop the other processor's caches. One lock serves every array.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class Memory;

enum CacheSel : unsigned { CACHE_I = 0, CACHE_D = 1, CACHE_S = 2 };
constexpr unsigned CACHE_WAYS = 2;

namespace icache { constexpr unsigned SETS = 256, LINE = 64, WORDS = 16, SIZE = 32768; }
namespace dcache { constexpr unsigned SETS = 512, LINE = 32, WORDS = 8, SIZE = 32768; }
namespace scache { constexpr unsigned SETS = 4096, LINE = 128, DWORDS = 16, QUADS = 8, SIZE = 1 << 20; }

// The operation of a cache instruction (op bits 4..2).
enum CacheOpType : unsigned {
  OP_INDEX_INVALIDATE = 0,  // Index Invalidate (I), Index Writeback Invalidate (D, S)
  OP_INDEX_LOAD_TAG = 1,
  OP_INDEX_STORE_TAG = 2,
  OP_NONE = 3,  // does nothing on this processor
  OP_HIT_INVALIDATE = 4,
  OP_HIT_WRITEBACK_INVALIDATE = 5,  // the cache barrier on I
  OP_INDEX_LOAD_DATA = 6,
  OP_INDEX_STORE_DATA = 7,
};

// A cache's parity or ECC checker: healthy, or faulted to never or always fire.
enum CheckerMode : uint8_t { CHECKER_HEALTHY = 0, CHECKER_NEVER = 1, CHECKER_ALWAYS = 2 };

// D and S line states (TagLo bits 7..6 and 11..10).
enum LineState : unsigned { LINE_INVALID = 0, LINE_SHARED = 1, LINE_CLEAN = 2, LINE_DIRTY = 3 };

// Every line starts with its tag, so that tag handling serves all three caches.
struct LineTag {
  uint32_t taglo = 0, taghi = 0;
};
struct ILine : LineTag {
  uint64_t word[icache::WORDS] = {};   // 32 instruction bits and 4 predecode bits
  uint8_t parity[icache::WORDS] = {};
};
struct DLine : LineTag {
  uint32_t word[dcache::WORDS] = {};
  uint8_t parity[dcache::WORDS] = {};  // one bit per byte
};
struct SLine : LineTag {
  uint64_t dword[scache::DWORDS] = {};
  uint16_t ecc[scache::QUADS] = {};   // 9 bits per quadword
};

// CP0 registers the index operations move tags and data through.
struct CacheRegs {
  uint64_t taglo = 0, taghi = 0, ecc = 0;
};

// How a cache access or operation ended.
struct CacheOutcome {
  enum Error { NONE, CACHE_ERROR, BUS_ERROR } error = NONE;
  uint32_t cacheerr = 0;  // with CACHE_ERROR
  uint64_t cycles = 0;
  bool hit = false;       // hit-type operations: the line was present
};

// One access: the processor, its addresses, and whether its checkers may raise errors
// (Status.DE = 0).
struct CacheAccess {
  unsigned cpu;
  uint64_t va, pa;  // pa: main memory, the low alias already resolved
  bool coherent = false;
  bool check = true;
};

// Fault injection in the cache model.
struct CacheCellFault {
  enum Array { DATA, TAG, CHECK } array;
  int way = -1, set = -1, word = -1;  // -1: all
  uint64_t and_mask = ~0ull, or_mask = 0;
};
struct CacheFaults {
  std::vector<CacheCellFault> cells[3];  // by CacheSel
  CheckerMode checker[3] = {CHECKER_HEALTHY, CHECKER_HEALTHY, CHECKER_HEALTHY};
  bool refill_invalid[3] = {false, false, false};
  bool lossy_writeback[3] = {false, false, false};
  bool no_snoop = false;
  bool any() const;
};

class CacheSystem {
public:
  CacheSystem(Memory& memory, unsigned cpus, bool secondary);
  CacheSystem(const CacheSystem&) = delete;
  CacheSystem& operator=(const CacheSystem&) = delete;

  bool secondary() const { return secondary_; }

  // Cached data accesses and instruction fetches. false: out.error says what was detected;
  // nothing changed in any cache or in memory.
  bool load(const CacheAccess& a, unsigned width, uint64_t& value, CacheOutcome& out);
  bool store(const CacheAccess& a, unsigned width, uint64_t value, CacheOutcome& out);
  bool fetch(const CacheAccess& a, uint32_t& instruction, CacheOutcome& out);

  // One cache instruction (op = type << 2 | cache, cache 0 I, 1 D, 3 S). Index forms take set,
  // word and way (bit 0) from a.va; hit forms look up a.pa. Index loads fill `regs`, index
  // stores take them.
  bool op(unsigned op, const CacheAccess& a, CacheRegs& regs, CacheOutcome& out);

  void set_faults(unsigned cpu, const CacheFaults& faults);

  // Inspection for tests: the arrays as stored.
  ILine iline(unsigned cpu, unsigned set, unsigned way) const;
  DLine dline(unsigned cpu, unsigned set, unsigned way) const;
  SLine sline(unsigned cpu, unsigned set, unsigned way) const;

private:
  struct Arrays {
    std::vector<ILine> i;
    std::vector<DLine> d;
    std::vector<SLine> s;
    std::vector<uint8_t> i_mru, d_mru, s_mru;  // per set: the way used last
    CacheFaults faults;
    bool faulty = false;
  };

  // Undo log of one access: lines as they were, and memory writes held back until the access
  // is known to succeed.
  class Journal {
  public:
    void begin();
    void save(void* p, size_t n);
    void rollback();
    void defer_write(uint64_t pa, uint64_t dword);
    bool pending(uint64_t pa, uint64_t& dword) const;
    void commit(Memory& memory, unsigned cpu);

  private:
    struct Saved { void* p; size_t offset, n; };
    std::vector<unsigned char> bytes_;
    std::vector<Saved> saved_;
    std::vector<std::pair<uint64_t, uint64_t>> writes_;
    bool active_ = false;  // outside an access (fault set-up) nothing is logged
  };

  struct Ctx;
  // The access pipeline: the ensure_* return the way now holding the line, or -1 with
  // ctx.out.error set; the rest return false with it set.
  int ensure_s(Ctx& c, uint64_t pa, bool store, bool& hit);
  int ensure_d(Ctx& c, uint64_t pa, bool store);
  int ensure_i(Ctx& c, uint64_t pa);
  bool evict_s(Ctx& c, unsigned cpu, unsigned set, unsigned way, bool check, bool keep_shared);
  bool writeback_d(Ctx& c, unsigned cpu, unsigned set, unsigned way, bool check);
  bool snoop(Ctx& c, uint64_t pa, bool store);
  bool read_memory(Ctx& c, uint64_t pa, unsigned dwords, uint64_t* out);
  void write_memory(Ctx& c, uint64_t pa, unsigned dwords, const uint64_t* data);
  bool check_s_quads(Ctx& c, unsigned set, unsigned way, unsigned first, unsigned count);
  bool index_op(Ctx& c, CacheOpType type, unsigned cache, CacheRegs& regs);
  bool hit_op(Ctx& c, CacheOpType type, unsigned cache);
  CheckerMode checker(const Ctx& c, unsigned cache) const;

  // Every change to an array goes through these, so that stuck cells stay stuck.
  void put_i(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned word, uint64_t value, unsigned parity);
  void put_d(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned word, uint32_t value, unsigned parity);
  void put_s(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned dword, uint64_t value);
  void put_s_ecc(Ctx& c, unsigned cpu, unsigned set, unsigned way, unsigned quad, unsigned ecc);
  void put_tag(Ctx& c, unsigned cpu, unsigned cache, unsigned set, unsigned way, uint32_t taglo, uint32_t taghi);
  void set_state(Ctx& c, unsigned cpu, unsigned cache, unsigned set, unsigned way, unsigned state);
  // Rewrites a line's cells through the stuck-cell faults.
  void restore_line(Ctx& c, unsigned cpu, unsigned cache, unsigned set, unsigned way);
  uint64_t stuck(unsigned cpu, unsigned cache, CacheCellFault::Array array, unsigned set, unsigned way, int word,
                 uint64_t value) const;

  ILine& iline_ref(unsigned cpu, unsigned set, unsigned way) { return arrays_[cpu].i[set * 2 + way]; }
  DLine& dline_ref(unsigned cpu, unsigned set, unsigned way) { return arrays_[cpu].d[set * 2 + way]; }
  SLine& sline_ref(unsigned cpu, unsigned set, unsigned way) { return arrays_[cpu].s[set * 2 + way]; }
  // A line's tag, whichever cache it is in.
  const LineTag& tag_ref(unsigned cpu, unsigned cache, unsigned set, unsigned way) const;
  LineTag& tag_ref(unsigned cpu, unsigned cache, unsigned set, unsigned way);
  // The way holding pa's line in a cache of cpu, or -1.
  int find(unsigned cpu, unsigned cache, uint64_t pa) const;

  Memory& memory_;
  unsigned cpus_;
  bool secondary_;
  std::vector<Arrays> arrays_;
  Journal journal_;
  mutable std::mutex lock_;
};

}  // namespace sim
