/*
 * Checks and applies the fault entries of a machine description. FaultSpec's accessors find a
 * field by key and read it leniently, falling back when the key is absent or holds another type.
 * validate_fault checks an entry against the kind declarations gathered from every fault area.
 * apply_fault validates first and then hands the entry to the area that lists its kind, so that
 * area's apply function sees only entries that passed the declared checks. Failures are thrown as
 * DescError, which carries origin, line and dotted key; the area list and the flattened kind list
 * are each built once, on first use.
 */
#include "sim/faults.h"

#include <cinttypes>
#include <cstdio>

#include "sim/devices.h"
#include "sim/memory.h"
#include "sim/processor_faults.h"
#include "sim/ram.h"
#include "sim/regblock.h"

namespace sim {

// Joins the non-empty parts with ": ": "desc:12", "fault.bit" and a message give "desc:12:
// fault.bit: message", and an empty where leaves no leading separator.
std::string DescError::text() const {
  std::string s = where;
  if (!key.empty()) s += (s.empty() ? "" : ": ") + key;
  return s + (s.empty() ? "" : ": ") + message;
}

// Linear search in field order; with a key given twice, every accessor reads the first field.
const FaultField* FaultSpec::find(const std::string& key) const {
  for (const FaultField& f : fields)
    if (f.key == key) return &f;
  return nullptr;
}

int64_t FaultSpec::integer(const std::string& key, int64_t fallback) const {
  const FaultField* f = find(key);
  if (!f) return fallback;
  if (auto* v = std::get_if<int64_t>(&f->value)) return *v;
  // A boolean field reads as 1 or 0; a text field gives the fallback, as a missing key does.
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
  // The key's own line wins when one was recorded (nonzero), else the entry's line; with neither,
  // the location is the origin alone.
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
      // Values from 0 to 63 print in decimal and the rest in hex, so 3 prints as 3 and 64 as 0x40;
      // a negative value prints as its two's-complement hex, -1 as 0xffffffffffffffff.
      s += *v >= 0 && *v < 64 ? std::to_string(*v) : hex(static_cast<uint64_t>(*v));
    } else if (auto* t = std::get_if<std::string>(&f.value)) {
      s += *t;
    } else {
      s += std::get<bool>(f.value) ? "true" : "false";
    }
  }
  return s;
}

namespace {

// Every area of the model that takes faults, in the order --list-faults lists their kinds: the
// machine's own, then each device's in the registry's order.
const std::vector<const FaultArea*>& areas() {
  // Built once, on the first call: the machine's own areas come ahead of the devices', and a
  // device row without a faults function adds nothing.
  static const std::vector<const FaultArea*> all = [] {
    std::vector<const FaultArea*> v = {&memory_faults(), &processor_faults(), &register_faults(), &ram_faults()};
    for (const DeviceRow& row : device_rows())
      if (row.faults) v.push_back(&row.faults());
    return v;
  }();
  return all;
}

}  // namespace

const std::vector<FaultKindInfo>& fault_kinds() {
  static const std::vector<FaultKindInfo> kinds = [] {
    std::vector<FaultKindInfo> all;
    for (const FaultArea* area : areas()) all.insert(all.end(), area->kinds.begin(), area->kinds.end());
    return all;
  }();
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
      // Each family is added once, found by its name followed by a comma; the trailing ", " is cut
      // off when the message is built.
      if (families.find(family(k.kind) + ",") == std::string::npos) families += family(k.kind) + ", ";
    }
    if (!known.empty())
      throw entry.error("kind", "unknown fault kind \"" + entry.kind + "\" (known kinds: " + known + ")");
    throw entry.error("kind", "unknown fault kind \"" + entry.kind + "\" (known families: " +
                                 families.substr(0, families.size() - 2) + "; kav --list-faults lists every kind)");
  }
  // Every field must be a key the kind declares and must hold the declared type.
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
  // Keys are checked in declaration order, so the first failing key is the one reported; an absent
  // optional key is skipped.
  for (const FaultKeyInfo& k : info->keys) {
    if (k.required && !entry.has(k.key)) throw entry.error(k.key, "missing (a " + entry.kind + " fault needs it)");
    if (!entry.has(k.key)) continue;
    // An integer is range-checked only when its declaration has lo <= hi; the defaults 0 and -1
    // allow any value.
    if (k.type == FieldType::Integer && k.lo <= k.hi) {
      const int64_t v = entry.integer(k.key);
      if (v < k.lo || v > k.hi) throw entry.error(k.key, "must be " + range_text(k));
    }
    if (k.type == FieldType::Text && !k.names.empty()) {
      const std::string v = entry.text(k.key);
      bool known = false;
      for (const char* n : k.names) known |= v == n;
      if (!known) throw entry.error(k.key, "must be " + names_text(k));
    }
  }
}

std::string range_text(const FaultKeyInfo& k) {
  // A 0-to-1 key with no noun, as fault_01 declares, reads "0 or 1"; fault_bit("bit", 8) gives "a
  // bit number from 0 to 7".
  if (k.lo == 0 && k.hi == 1 && !*k.noun) return "0 or 1";
  // When the upper bound is past 9999, both bounds print in hex.
  const auto number = [&](int64_t v) { return k.hi > 9999 ? hex(static_cast<uint64_t>(v)) : std::to_string(v); };
  return std::string(k.noun) + (*k.noun ? " " : "") + "from " + number(k.lo) + " to " + number(k.hi);
}

std::string names_text(const FaultKeyInfo& k) {
  std::string s = "one of ";
  for (size_t i = 0; i < k.names.size(); ++i) s += std::string(i ? ", " : "") + "\"" + k.names[i] + "\"";
  return s;
}

void apply_fault(const FaultSpec& entry, FaultTargets& to) {
  validate_fault(entry);
  for (const FaultArea* area : areas())
    for (const FaultKindInfo& k : area->kinds)
      if (entry.kind == k.kind) return area->apply(entry, to);
  throw entry.error("kind", "no model of this machine takes a " + entry.kind + " fault");
}

std::string hex(uint64_t v) {
  char buf[24];
  // 24 bytes hold "0x", up to 16 hex digits and the terminator; 255 prints as "0xff".
  std::snprintf(buf, sizeof buf, "0x%" PRIx64, v);
  return buf;
}

}  // namespace sim
