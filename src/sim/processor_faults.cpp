/*
 * Turns one fault entry into changes to the target CPU's part of a ProcessorFaultPlan.
 * add_processor_fault reads the cpu field, then sends the entry by kind to the TLB, cache, FPU or
 * CP0 handling, or otherwise to cpu_fault. Reader wraps the entry: it maps text values through the
 * name tables, range-checks integers and builds stuck-bit masks. processor_faults lists each fault
 * kind with its description and field schema, and hands matching entries to add_processor_fault.
 * Masks and flags build up in the plan, so several entries for one CPU combine.
 */
#include "sim/processor_faults.h"

#include <cstdlib>

namespace sim {

namespace {

// Pairs a text value that an entry may use with the code value it selects.
struct Named {
  const char* name;
  unsigned value;
};

const Named kCp0Registers[] = {
    {"index", cp0::INDEX},       {"entrylo0", cp0::ENTRYLO0}, {"entrylo1", cp0::ENTRYLO1}, {"context", cp0::CONTEXT},
    {"pagemask", cp0::PAGEMASK}, {"wired", cp0::WIRED},       {"badvaddr", cp0::BADVADDR}, {"entryhi", cp0::ENTRYHI},
    {"compare", cp0::COMPARE},   {"status", cp0::STATUS},     {"cause", cp0::CAUSE},       {"epc", cp0::EPC},
    {"xcontext", cp0::XCONTEXT}, {"ecc", cp0::ECC},           {"cacheerr", cp0::CACHEERR}, {"taglo", cp0::TAGLO},
    {"taghi", cp0::TAGHI},       {"errorepc", cp0::ERROREPC},
};
const Named kCaches[] = {{"I", CACHE_I}, {"D", CACHE_D}, {"S", CACHE_S}};
const Named kArrays[] = {{"data", CacheCellFault::DATA}, {"tag", CacheCellFault::TAG}, {"check", CacheCellFault::CHECK}};
const Named kFpCauses[] = {{"E", fcsr::E}, {"V", fcsr::V}, {"Z", fcsr::Z}, {"O", fcsr::O}, {"U", fcsr::U}, {"I", fcsr::I}};

// TLB fields: where bit 0 of the field lies, how wide it is, and whether it is in EntryHi,
// EntryLo or PageMask.
struct TlbField {
  const char* name;
  enum { HI, LO, MASK } reg;
  unsigned shift, width;
};
// shift plus bit gives the register bit: pfn bit 2 is EntryLo bit 8, and pagemask bit 0 is
// PageMask bit 13.
const TlbField kTlbStuckFields[] = {
    {"vpn2", TlbField::HI, 13, 27}, {"asid", TlbField::HI, 0, 8}, {"pfn", TlbField::LO, 6, 28},
    {"c", TlbField::LO, 3, 3},      {"pagemask", TlbField::MASK, 13, 12},
};
// The names of the EntryLo bits that tlb.nostore can freeze.
const Named kTlbKeepFields[] = {{"g", entrylo::G}, {"v", entrylo::V}, {"d", entrylo::D}};

class Reader {
public:
  Reader(const FaultSpec& entry, unsigned cpus) : spec_(entry), cpus_(cpus) {}

  template <size_t N>
  unsigned pick(const char* key, const Named (&table)[N]) const {
    const std::string v = spec_.text(key);
    std::string known;
    for (const Named& n : table) {
      if (v == n.name) return n.value;
      known += std::string(known.empty() ? "" : ", ") + "\"" + n.name + "\"";
    }
    throw spec_.error(key, "must be one of " + known);
  }
  int64_t integer(const char* key, int64_t lo, int64_t hi, int64_t fallback) const {
    // An absent key returns the fallback without a range check, so callers can pass -1 to mark a
    // field as unset.
    if (!spec_.has(key)) return fallback;
    const int64_t v = spec_.integer(key);
    if (v < lo || v > hi) throw spec_.error(key, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }
  // When the key is absent, this yields lo.
  int64_t required(const char* key, int64_t lo, int64_t hi) const { return integer(key, lo, hi, lo); }
  unsigned cpu() const { return static_cast<unsigned>(integer("cpu", 0, cpus_ - 1, 0)); }
  // A stuck bit as an and/or pair.
  void stuck(unsigned bit, uint64_t& and_mask, uint64_t& or_mask) const {
    if (required("value", 0, 1))
      or_mask |= 1ull << bit;
    else
      and_mask &= ~(1ull << bit);
  }
  const FaultSpec& entry() const { return spec_; }

private:
  const FaultSpec& spec_;
  unsigned cpus_;
};

void cache_fault(const Reader& r, const std::string& k, CacheFaults& f) {
  // no_snoop needs no cache field, so it returns before reading one.
  if (k == "cache.no_snoop") {
    f.no_snoop = true;
    return;
  }
  const unsigned cache = r.pick("cache", kCaches);
  if (k == "cache.stuck") {
    CacheCellFault c{};
    c.array = static_cast<CacheCellFault::Array>(r.pick("array", kArrays));
    const unsigned sets = cache == CACHE_I ? icache::SETS : cache == CACHE_D ? dcache::SETS : scache::SETS;
    const unsigned words = cache == CACHE_I ? icache::WORDS : cache == CACHE_D ? dcache::WORDS : scache::DWORDS;
    // Tag entries are 36 bits everywhere. Check entries are 1, 4 or 9 bits for I, D or S. Data
    // words are 36, 32 or 64 bits.
    const unsigned bits = c.array == CacheCellFault::TAG ? 36
                          : c.array == CacheCellFault::CHECK ? (cache == CACHE_I ? 1 : cache == CACHE_D ? 4 : 9)
                          : cache == CACHE_I ? 36 : cache == CACHE_D ? 32 : 64;
    // way, set and word are -1 when absent.
    c.way = static_cast<int>(r.integer("way", 0, CACHE_WAYS - 1, -1));
    c.set = static_cast<int>(r.integer("set", 0, sets - 1, -1));
    // The secondary cache's check bits are indexed by quad, so their word range is QUADS rather
    // than DWORDS.
    c.word = static_cast<int>(r.integer("word", 0, (c.array == CacheCellFault::CHECK && cache == CACHE_S ? scache::QUADS : words) - 1, -1));
    r.stuck(static_cast<unsigned>(r.required("bit", 0, bits - 1)), c.and_mask, c.or_mask);
    f.cells[cache].push_back(c);
  } else if (k == "cache.checker") {
    const std::string mode = r.entry().text("mode");
    if (mode != "never" && mode != "always") throw r.entry().error("mode", "must be \"never\" or \"always\"");
    f.checker[cache] = mode == "never" ? CHECKER_NEVER : CHECKER_ALWAYS;
  } else if (k == "cache.refill_invalid") {
    f.refill_invalid[cache] = true;
  } else {  // cache.lossy_writeback
    if (cache == CACHE_I) throw r.entry().error("cache", "the instruction cache never writes back");
    f.lossy_writeback[cache] = true;
  }
}

void tlb_fault(const Reader& r, const std::string& k, std::vector<TlbFieldFault>& out) {
  TlbFieldFault t;
  // An absent entry leaves -1.
  t.entry = static_cast<int>(r.integer("entry", 0, TLB_ENTRIES - 1, -1));
  const std::string field = r.entry().text("field");
  if (k == "tlb.nostore") {
    // nostore records only which EntryLo bit keeps its value; no stuck masks are set.
    t.lo_keep = r.pick("field", kTlbKeepFields);
    out.push_back(t);
    return;
  }
  for (const TlbField& f : kTlbStuckFields) {
    if (field != f.name) continue;
    const unsigned bit = f.shift + static_cast<unsigned>(r.required("bit", 0, f.width - 1));
    if (f.reg == TlbField::HI) r.stuck(bit, t.hi_and, t.hi_or);
    if (f.reg == TlbField::LO) r.stuck(bit, t.lo_and, t.lo_or);
    // PageMask is stuck through 64-bit temporaries and then narrowed; its field, bits 13..24, fits
    // in 32 bits.
    if (f.reg == TlbField::MASK) {
      uint64_t a = ~0ull, o = 0;
      r.stuck(bit, a, o);
      t.mask_and = static_cast<uint32_t>(a), t.mask_or = static_cast<uint32_t>(o);
    }
    out.push_back(t);
    return;
  }
  // Reached only when the field names none of the stuck-field rows.
  throw r.entry().error("field", "must be one of \"vpn2\", \"asid\", \"pfn\", \"c\", \"pagemask\"");
}

void fpu_fault(const Reader& r, const std::string& k, FpuFaults& f) {
  if (k == "fpu.stuck") {
    const std::string reg = r.entry().text("register");
    if (reg == "fcsr") {
      uint64_t a = ~0ull, o = 0;
      r.stuck(static_cast<unsigned>(r.required("bit", 0, 31)), a, o);
      // The masks accumulate, so several fcsr.stuck entries combine.
      f.fcsr_and &= static_cast<uint32_t>(a), f.fcsr_or |= static_cast<uint32_t>(o);
      return;
    }
    char* end = nullptr;
    // "f12" parses to 12. A bare "f", a non-f name, a negative number or trailing text such as
    // "f3x" fails the check below.
    const long n = reg.size() > 1 && reg[0] == 'f' ? std::strtol(reg.c_str() + 1, &end, 10) : -1;
    if (n < 0 || n > 31 || !end || *end) throw r.entry().error("register", "must be \"fcsr\" or \"f0\" to \"f31\"");
    r.stuck(static_cast<unsigned>(r.required("bit", 0, 63)), f.fpr_and[n], f.fpr_or[n]);
  } else if (k == "fpu.no_trap") {
    // Each entry adds one cause to the set of traps that never fire.
    f.no_trap |= r.pick("cause", kFpCauses);
  } else if (k == "fpu.wrong_bits") {
    // The accepted range runs up to the mask's value, and the AND drops any bits outside it.
    f.cause_xor = static_cast<uint32_t>(r.integer("cause_xor", 0, fcsr::CAUSE, 0)) & fcsr::CAUSE;
    f.flags_xor = static_cast<uint32_t>(r.integer("flags_xor", 0, fcsr::FLAGS, 0)) & fcsr::FLAGS;
    if (!f.cause_xor && !f.flags_xor) throw r.entry().error("cause_xor", "give a non-zero cause_xor or flags_xor");
  } else {  // fpu.lsb
    f.mantissa_lsb = static_cast<int>(r.required("value", 0, 1));
  }
}

void cpu_fault(const Reader& r, const std::string& k, unsigned cpu, CpuLogicFaults& f) {
  if (k == "cpu.count") {
    // A multiplier of 0 freezes Count. Multiplier 1 with divisor 2 would run at half rate.
    f.count_multiplier = static_cast<unsigned>(r.required("multiplier", 0, 1000));
    f.count_divisor = static_cast<unsigned>(r.integer("divisor", 1, 1000, 1));
  } else if (k == "cpu.exception") {
    // exceptions is a fixed-size array, and nexceptions counts the slots in use.
    if (f.nexceptions == f.exceptions.size()) throw r.entry().error("kind", "too many cpu.exception faults on one CPU");
    ExceptionFault& e = f.exceptions[f.nexceptions++];
    e.code = static_cast<int>(r.integer("code", 0, 31, -1));
    e.new_code = static_cast<int>(r.integer("new_code", 0, 31, -1));
    e.new_kind = static_cast<int>(r.integer("new_kind", 1, 6, -1));
    // The range stops at INT64_MAX, so the XOR can never set bit 63.
    e.badvaddr_xor = static_cast<uint64_t>(r.integer("badvaddr_xor", 0, INT64_MAX, 0));
    // missing is a Boolean field, read here as an integer with default 0.
    e.missing = r.entry().integer("missing", 0) != 0;
    if (e.new_code < 0 && e.new_kind < 0 && !e.badvaddr_xor && !e.missing)
      throw r.entry().error("kind", "says nothing: give new_code, new_kind, badvaddr_xor or missing = true");
  } else if (k == "tlb.c_ignored") {
    f.tlb_c_ignored = true;
  } else if (k == "cpu.number") {
    f.processor_number = static_cast<int>(r.required("value", 0, 15));
  } else if (k == "cpu.interrupt") {
    // The poll count starts at 1.
    f.interrupt_at_poll = static_cast<uint64_t>(r.required("poll", 1, INT64_MAX));
  } else {  // cpu.stall
    // Every kind not matched above lands here and is handled as a stall.
    if (cpu == 0) throw r.entry().error("cpu", "CPU 0 runs the console and cannot stall; stall another CPU");
    f.stall_at = r.entry().text("at");
    // Any at value other than "first_fp" is kept only as text.
    f.stall_on_fp = f.stall_at == "first_fp";
  }
}

}  // namespace

void add_processor_fault(const FaultSpec& entry, unsigned cpus, ProcessorFaultPlan& plan) {
  const Reader r(entry, cpus);
  const std::string& k = entry.kind;
  // The CPU is read before the kind is examined, so every kind picks its per-CPU slot the same
  // way, defaulting to 0.
  const unsigned cpu = r.cpu();
  ProcessorFaultPlan::PerCpu& p = plan.cpu[cpu];
  // Only these two TLB kinds go to tlb_fault; tlb.c_ignored falls through to cpu_fault.
  if (k == "tlb.stuck" || k == "tlb.nostore") {
    tlb_fault(r, k, p.tlb);
  } else if (k.rfind("cache.", 0) == 0) {
    cache_fault(r, k, p.caches);
  } else if (k.rfind("fpu.", 0) == 0) {
    fpu_fault(r, k, p.fpu);
  } else if (k == "cp0.stuck" || k == "cp0.noload") {
    // The register field picks the CP0 number; the masks start as the struct's defaults.
    Cp0Fault f{r.pick("register", kCp0Registers)};
    if (k == "cp0.stuck")
      r.stuck(static_cast<unsigned>(r.required("bit", 0, 63)), f.and_mask, f.or_mask);
    else
      f.no_load = static_cast<uint64_t>(entry.integer("mask"));
    p.cp0.push_back(f);
  } else {
    cpu_fault(r, k, cpu, p.logic);
  }
}

// The area is built once. Each row gives a kind, its description and its fields, each with a type
// and a required flag. The handler passes the target CPU count and the processor plan to
// add_processor_fault.
const FaultArea& processor_faults() {
  using T = FieldType;
  static const FaultArea area{{
      {"cache.stuck", "a stuck bit in a cache array (I, D or S; data, tag or check bits), at one cell or array-wide",
       {{"cpu", T::Integer, true}, {"cache", T::Text, true}, {"array", T::Text, true}, {"way", T::Integer, false},
        {"set", T::Integer, false}, {"word", T::Integer, false}, {"bit", T::Integer, true}, {"value", T::Integer, true}}},
      {"cache.checker", "a cache's parity or ECC checker that never or always fires",
       {{"cpu", T::Integer, true}, {"cache", T::Text, true}, {"mode", T::Text, true}}},
      {"cache.refill_invalid", "a cache whose refills never set the line valid",
       {{"cpu", T::Integer, true}, {"cache", T::Text, true}}},
      {"cache.lossy_writeback", "a cache (D or S) whose write-backs lose the data",
       {{"cpu", T::Integer, true}, {"cache", T::Text, true}}},
      {"cache.no_snoop", "a processor whose caches ignore the other processor's coherent accesses",
       {{"cpu", T::Integer, true}}},
      {"tlb.stuck", "a stuck bit in a TLB entry field (vpn2, asid, pfn, c, pagemask), one entry or all",
       {{"cpu", T::Integer, true}, {"entry", T::Integer, false}, {"field", T::Text, true}, {"bit", T::Integer, true},
        {"value", T::Integer, true}}},
      {"tlb.nostore", "a TLB entry field (g, v, d) that keeps its old value when written",
       {{"cpu", T::Integer, true}, {"entry", T::Integer, false}, {"field", T::Text, true}}},
      {"tlb.c_ignored", "a TLB that ignores the cache attribute: every mapped page is uncached",
       {{"cpu", T::Integer, true}}},
      {"cp0.stuck", "a stuck bit in a CP0 register (status, cause, badvaddr, entryhi, cacheerr, ...)",
       {{"cpu", T::Integer, true}, {"register", T::Text, true}, {"bit", T::Integer, true}, {"value", T::Integer, true}}},
      {"cp0.noload", "CP0 register bits the processor never loads (e.g. CacheErr's way bits)",
       {{"cpu", T::Integer, true}, {"register", T::Text, true}, {"mask", T::Integer, true}}},
      {"cpu.count", "Count at a wrong rate (multiplier/divisor of the healthy one; multiplier 0 freezes it)",
       {{"cpu", T::Integer, true}, {"multiplier", T::Integer, true}, {"divisor", T::Integer, false}}},
      {"cpu.exception", "exception logic: for one code (or all) a wrong code, kind or bad address, or none at all",
       {{"cpu", T::Integer, true}, {"code", T::Integer, false}, {"new_code", T::Integer, false},
        {"new_kind", T::Integer, false}, {"badvaddr_xor", T::Integer, false}, {"missing", T::Boolean, false}}},
      {"cpu.number", "the Corlan reports a wrong processor number to a processor",
       {{"cpu", T::Integer, true}, {"value", T::Integer, true}}},
      {"cpu.stall", "a processor that stops answering at a point: \"launch\" (never boots), \"first_fp\", or a "
                    "point the software names (\"wake_up\", \"go_home\")",
       {{"cpu", T::Integer, true}, {"at", T::Text, true}}},
      {"cpu.interrupt", "the operator interrupts at a chosen point: the master's poll-th statement, or a slave's "
                        "poll-th poll point inside a posted function",
       {{"cpu", T::Integer, true}, {"poll", T::Integer, true}}},
      {"fpu.stuck", "a stuck bit in a floating-point register (f0 to f31) or in FCSR",
       {{"cpu", T::Integer, true}, {"register", T::Text, true}, {"bit", T::Integer, true}, {"value", T::Integer, true}}},
      {"fpu.no_trap", "a floating-point trap (cause E, V, Z, O, U or I) that never fires; E: denormals are computed",
       {{"cpu", T::Integer, true}, {"cause", T::Text, true}}},
      {"fpu.wrong_bits", "wrong FCSR cause or flag bits after each operation (XOR masks)",
       {{"cpu", T::Integer, true}, {"cause_xor", T::Integer, false}, {"flags_xor", T::Integer, false}}},
      {"fpu.lsb", "results with their mantissa's least significant bit forced",
       {{"cpu", T::Integer, true}, {"value", T::Integer, true}}},
  }, [](const FaultSpec& entry, FaultTargets& to) { add_processor_fault(entry, to.cpus, to.processors); }};
  return area;
}

}  // namespace sim
