#include "sim/faults.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

std::string DescError::text() const {
  std::string s = where;
  if (!key.empty()) s += (s.empty() ? "" : ": ") + key;
  return s + (s.empty() ? "" : ": ") + message;
}

const FaultField* FaultSpec::find(const std::string& key) const {
  for (const FaultField& f : fields)
    if (f.key == key) return &f;
  return nullptr;
}

int64_t FaultSpec::integer(const std::string& key, int64_t fallback) const {
  const FaultField* f = find(key);
  if (!f) return fallback;
  if (auto* v = std::get_if<int64_t>(&f->value)) return *v;
  if (auto* b = std::get_if<bool>(&f->value)) return *b;
  return fallback;
}

std::string FaultSpec::text(const std::string& key, const std::string& fallback) const {
  const FaultField* f = find(key);
  if (!f) return fallback;
  if (auto* v = std::get_if<std::string>(&f->value)) return *v;
  return fallback;
}

DescError FaultSpec::error(const std::string& key, const std::string& message) const {
  const FaultField* f = find(key);
  int at = f && f->line ? f->line : line;
  std::string where = origin;
  if (at > 0) where += ":" + std::to_string(at);
  return DescError{where, key.empty() ? "fault" : "fault." + key, message};
}

std::string FaultSpec::summary() const {
  std::string s = kind;
  for (const FaultField& f : fields) {
    if (f.key == "kind") continue;
    s += " " + f.key + "=";
    if (auto* v = std::get_if<int64_t>(&f.value)) {
      char buf[32];
      if (*v >= 0 && *v < 64)
        std::snprintf(buf, sizeof buf, "%" PRId64, *v);
      else
        std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(*v));
      s += buf;
    } else if (auto* t = std::get_if<std::string>(&f.value)) {
      s += *t;
    } else {
      s += std::get<bool>(f.value) ? "true" : "false";
    }
  }
  return s;
}

const std::vector<FaultKindInfo>& fault_kinds() {
  using T = FieldType;
  static const std::vector<FaultKindInfo> kinds = {
      {"mem.stuck", "a data bit stuck past the ECC logic (the check byte follows the bad data)",
       {{"address", T::Integer, false}, {"size", T::Integer, false}, {"bank", T::Integer, false},
        {"bit", T::Integer, true}, {"value", T::Integer, true}}},
      {"mem.cell", "a stuck cell inside the codeword (a data bit or a check bit), seen by the ECC logic",
       {{"address", T::Integer, false}, {"size", T::Integer, false}, {"bank", T::Integer, false},
        {"bit", T::Integer, false}, {"check_bit", T::Integer, false}, {"value", T::Integer, true}}},
      {"mem.syndrome", "a planted ECC error at one word: stored check byte and/or raw data differ",
       {{"address", T::Integer, true}, {"check_xor", T::Integer, false}, {"data_xor", T::Integer, false}}},
      {"mem.coupling", "a rising or falling aggressor bit forces or flips a victim bit",
       {{"aggressor", T::Integer, true}, {"aggressor_bit", T::Integer, true}, {"victim", T::Integer, true},
        {"victim_bit", T::Integer, true}, {"edge", T::Text, false}, {"effect", T::Text, false}}},
      {"mem.alias", "accesses to one range reach another range's cells",
       {{"address", T::Integer, true}, {"target", T::Integer, true}, {"size", T::Integer, false}}},
      {"mem.read_alias", "reads of one range return another range's cells; writes land where addressed",
       {{"address", T::Integer, true}, {"target", T::Integer, true}, {"size", T::Integer, false}}},
      {"mem.address_line", "a bank's address line stuck at 0 or 1, or shorted to another line",
       {{"bank", T::Integer, true}, {"line", T::Integer, true}, {"value", T::Integer, false},
        {"short_with", T::Integer, false}, {"wiring", T::Text, false}}},
      {"mem.data_line", "a data bit forced on every word of one memory module (a bank's even or odd doublewords)",
       {{"bank", T::Integer, true}, {"module", T::Text, true}, {"bit", T::Integer, true}, {"value", T::Integer, true}}},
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
      {"fpu.stuck", "a stuck bit in a floating-point register (f0 to f31) or in FCSR",
       {{"cpu", T::Integer, true}, {"register", T::Text, true}, {"bit", T::Integer, true}, {"value", T::Integer, true}}},
      {"fpu.no_trap", "a floating-point trap (cause E, V, Z, O, U or I) that never fires; E: denormals are computed",
       {{"cpu", T::Integer, true}, {"cause", T::Text, true}}},
      {"fpu.wrong_bits", "wrong FCSR cause or flag bits after each operation (XOR masks)",
       {{"cpu", T::Integer, true}, {"cause_xor", T::Integer, false}, {"flags_xor", T::Integer, false}}},
      {"fpu.lsb", "results with their mantissa's least significant bit forced",
       {{"cpu", T::Integer, true}, {"value", T::Integer, true}}},
  };
  return kinds;
}

const FaultKindInfo* find_fault_kind(const std::string& kind) {
  for (const FaultKindInfo& k : fault_kinds())
    if (kind == k.kind) return &k;
  return nullptr;
}

void validate_fault(const FaultSpec& entry) {
  const FaultKindInfo* info = find_fault_kind(entry.kind);
  if (!info) {
    // Name the kinds of the same family (the part before the dot), else the families.
    auto family = [](const std::string& kind) { return kind.substr(0, kind.find('.')); };
    std::string known, families;
    for (const FaultKindInfo& k : fault_kinds()) {
      if (family(k.kind) == family(entry.kind)) known += std::string(known.empty() ? "" : ", ") + k.kind;
      if (families.find(family(k.kind) + ",") == std::string::npos) families += family(k.kind) + ", ";
    }
    if (!known.empty())
      throw entry.error("kind", "unknown fault kind \"" + entry.kind + "\" (known kinds: " + known + ")");
    throw entry.error("kind", "unknown fault kind \"" + entry.kind + "\" (known families: " +
                                 families.substr(0, families.size() - 2) + "; kav --list-faults lists every kind)");
  }
  for (const FaultField& f : entry.fields) {
    if (f.key == "kind") continue;
    const FaultKeyInfo* key = nullptr;
    for (const FaultKeyInfo& k : info->keys)
      if (f.key == k.key) key = &k;
    if (!key) throw entry.error(f.key, "not a field of a " + entry.kind + " fault");
    bool ok = (key->type == FieldType::Integer && std::holds_alternative<int64_t>(f.value)) ||
              (key->type == FieldType::Text && std::holds_alternative<std::string>(f.value)) ||
              (key->type == FieldType::Boolean && std::holds_alternative<bool>(f.value));
    if (!ok) {
      const char* want = key->type == FieldType::Integer ? "an integer" : key->type == FieldType::Text ? "a string" : "true or false";
      throw entry.error(f.key, std::string("must be ") + want);
    }
  }
  for (const FaultKeyInfo& k : info->keys)
    if (k.required && !entry.has(k.key)) throw entry.error(k.key, "missing (a " + entry.kind + " fault needs it)");
}

}  // namespace sim
