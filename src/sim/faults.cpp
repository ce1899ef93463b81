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
  };
  return kinds;
}

const FaultKindInfo* find_fault_kind(const std::string& kind) {
  for (const FaultKindInfo& k : fault_kinds())
    if (kind == k.kind) return &k;
  return nullptr;
}

void validate_fault(const FaultSpec& spec) {
  const FaultKindInfo* info = find_fault_kind(spec.kind);
  if (!info) {
    std::string known;
    for (const FaultKindInfo& k : fault_kinds()) known += std::string(known.empty() ? "" : ", ") + k.kind;
    throw spec.error("kind", "unknown fault kind \"" + spec.kind + "\" (known kinds: " + known + ")");
  }
  for (const FaultField& f : spec.fields) {
    if (f.key == "kind") continue;
    const FaultKeyInfo* key = nullptr;
    for (const FaultKeyInfo& k : info->keys)
      if (f.key == k.key) key = &k;
    if (!key) throw spec.error(f.key, "not a field of a " + spec.kind + " fault");
    bool ok = (key->type == FieldType::Integer && std::holds_alternative<int64_t>(f.value)) ||
              (key->type == FieldType::Text && std::holds_alternative<std::string>(f.value)) ||
              (key->type == FieldType::Boolean && std::holds_alternative<bool>(f.value));
    if (!ok) {
      const char* want = key->type == FieldType::Integer ? "an integer" : key->type == FieldType::Text ? "a string" : "true or false";
      throw spec.error(f.key, std::string("must be ") + want);
    }
  }
  for (const FaultKeyInfo& k : info->keys)
    if (k.required && !spec.has(k.key)) throw spec.error(k.key, "missing (a " + spec.kind + " fault needs it)");
}

}  // namespace sim
