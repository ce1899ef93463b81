/*
 * Models a device RAM whose accesses pass through injected faults, and turns ram.* fault
 * descriptions into those faults. An index is decoded through the stuck address lines, then
 * through each short in the order added, then reduced modulo the cell count; the value then passes
 * through every data-bit run covering that cell. apply finds the RAM by name and optional
 * instance, checks the entry's fields and calls one Ram fault setter.
 */
#include "sim/ram.h"

#include <string>

namespace sim {

Ram::Ram(const char* name, unsigned instance, unsigned cells, unsigned bits, uint32_t seed)
    : name_(name), instance_(instance), bits_(bits), data_(cells) {
  for (uint32_t& d : data_) {
    // One linear congruential step per cell, so a given seed always yields the same contents; bits
    // 7 and up are kept, cut to the cell width.
    seed = seed * 1103515245u + 12345u;
    d = (seed >> 7) & mask();
  }
}

// For 300 cells, cells() - 1 is 299, whose top set bit is bit 8, giving nine lines; 256 cells give
// eight.
unsigned Ram::address_lines() const { return static_cast<unsigned>(32 - __builtin_clz(cells() - 1)); }

unsigned Ram::decode(unsigned index) const {
  unsigned a = (index & line_and_) | line_or_;
  for (const Short& s : shorts_) {
    const unsigned x = (a >> s.a) & 1, y = (a >> s.b) & 1, v = s.wired_or ? (x | y) : (x & y);
    a = (a & ~((1u << s.a) | (1u << s.b))) | (v << s.a) | (v << s.b);
  }
  return a % cells();
}

uint32_t Ram::through_faults(unsigned cell, uint32_t value) const {
  for (const Run& r : runs_)
    if (cell >= r.first && cell - r.first < r.count) value = (value & r.and_mask) | r.or_mask;
  return value;
}

uint32_t Ram::load(unsigned index) const {
  const unsigned cell = decode(index);
  return through_faults(cell, data_[cell]);
}

void Ram::store(unsigned index, uint32_t value) {
  const unsigned cell = decode(index);
  // The value is cut to the cell width and forced through the runs before it is kept, so the array
  // holds only what the faults let through.
  data_[cell] = through_faults(cell, value & mask());
}

void Ram::stick(unsigned first, unsigned count, unsigned bit, bool value) {
  // Stuck at 1 on bit 3 gives and-mask ~0 and or-mask 8; stuck at 0 gives and-mask ~8 and or-mask
  // 0.
  runs_.push_back({first, count, value ? ~0u : ~(1u << bit), value ? 1u << bit : 0u, false});
  // Rewriting the covered cells makes contents stored before the fault show it too; the loop stops
  // at the last cell.
  for (unsigned i = first; i < first + count && i < cells(); ++i) data_[i] = through_faults(i, data_[i]);
}

// A dead cell holds nothing: every bit is stuck at what it reads.
void Ram::kill(unsigned first, unsigned count, uint32_t value) {
  // An and-mask of 0 drops whatever was stored, so every load of the run returns value.
  runs_.push_back({first, count, 0, value & mask(), true});
  for (unsigned i = first; i < first + count && i < cells(); ++i) data_[i] = through_faults(i, data_[i]);
}

void Ram::stick_line(unsigned line, bool value) {
  if (value) line_or_ |= 1u << line;
  else line_and_ &= ~(1u << line);
}

void Ram::short_lines(unsigned a, unsigned b, bool wired_or) { shorts_.push_back({a, b, wired_or}); }

namespace {

// Matches on name and, when given, on instance; several matches without an instance are refused
// rather than taking the first. known gathers each distinct name once for the error text.
Ram& ram_of(const FaultSpec& entry, std::span<Ram* const> rams) {
  const std::string name = entry.text("ram");
  const int64_t instance = entry.integer("instance", -1);
  Ram* found = nullptr;
  std::string known;
  for (Ram* r : rams) {
    if (known.find(std::string(r->name()) + ",") == std::string::npos) known += std::string(r->name()) + ", ";
    if (name != r->name() || (instance >= 0 && r->instance() != instance)) continue;
    if (found) throw entry.error("instance", "several RAMs " + name + ": give the instance (the board's slot)");
    found = r;
  }
  if (found) return *found;
  if (instance >= 0)
    for (Ram* r : rams)
      if (name == r->name()) throw entry.error("instance", "no RAM " + name + " at instance " + std::to_string(instance));
  throw entry.error("ram", "unknown RAM" + (known.empty() ? std::string(" (this machine has none)")
                                                          : " (known: " + known.substr(0, known.size() - 2) + ")"));
}

unsigned below(const FaultSpec& entry, const char* key, unsigned limit, const std::string& what) {
  // A missing key defaults to -1, so it fails the range check and the error names the key.
  const int64_t v = entry.integer(key, -1);
  if (v < 0 || v >= limit) throw entry.error(key, "must be " + what + " from 0 to " + std::to_string(limit - 1));
  return static_cast<unsigned>(v);
}

// The cells a fault covers: all, or `count` (default 1) from `index`.
void cells_of(const FaultSpec& entry, const Ram& r, unsigned& first, unsigned& count) {
  first = 0;
  count = r.cells();
  if (!entry.has("index")) return;
  first = below(entry, "index", r.cells(), "a cell");
  const int64_t n = entry.integer("count", 1);
  // n is 64-bit, so first + n cannot wrap; without a count the fault covers the one cell at index.
  if (n < 1 || first + n > r.cells()) throw entry.error("count", "runs past the RAM's last cell");
  count = static_cast<unsigned>(n);
}

void apply(const FaultSpec& entry, FaultTargets& to) {
  Ram& r = ram_of(entry, to.rams);
  const std::string& k = entry.kind;
  unsigned first, count;
  if (k == "ram.stuck") {
    const unsigned bit = below(entry, "bit", r.bits(), "a bit number");
    cells_of(entry, r, first, count);
    r.stick(first, count, bit, entry.integer("value"));
  } else if (k == "ram.dead") {
    const int64_t v = entry.integer("value", 0);
    // A 16-bit cell takes 0 to 0xffff; a 32-bit cell takes any unsigned 32-bit value.
    if (v < 0 || v > (r.bits() >= 32 ? 0xffffffffll : (1ll << r.bits()) - 1))
      throw entry.error("value", "does not fit a " + std::to_string(r.bits()) + "-bit cell");
    cells_of(entry, r, first, count);
    r.kill(first, count, static_cast<uint32_t>(v));
  } else {  // ram.address
    const unsigned lines = r.address_lines(), line = below(entry, "line", lines, "an address line");
    if (entry.has("short_with") == entry.has("value")) throw entry.error("value", "give either value (stuck) or short_with");
    if (entry.has("short_with")) {
      const unsigned other = below(entry, "short_with", lines, "an address line");
      if (other == line) throw entry.error("short_with", "is the line itself");
      // Any wiring text other than the default "or" gives a wired-and short.
      r.short_lines(line, other, entry.text("wiring", "or") == "or");
    } else {
      if (entry.has("wiring")) throw entry.error("wiring", "only a short has a wiring");
      r.stick_line(line, entry.integer("value"));
    }
  }
}

}  // namespace

const FaultArea& ram_faults() {
  using T = FieldType;
  const FaultKeyInfo ram{"ram", T::Text, true}, instance = fault_int("instance", false, 0, 255);
  const FaultKeyInfo index = fault_int("index", false, 0, 0xffffff, "a cell"), count{"count", T::Integer, false};
  static const FaultArea area{{
      {"ram.stuck", "a data bit stuck at 0 or 1 in a device RAM's cells (all, or count cells from index)",
       {ram, instance, fault_int("bit", true, 0, 31, "a bit number"), fault_01("value"), index, count}},
      {"ram.address", "a device RAM's address line stuck at 0 or 1, or shorted with another (wired and/or)",
       {ram, instance, fault_int("line", true, 0, 31, "an address line"), fault_01("value", false),
        fault_int("short_with", false, 0, 31, "an address line"), fault_name("wiring", false, {"and", "or"})}},
      {"ram.dead", "device RAM cells that store nothing and read a value (0 unless given): all, or count from index",
       {ram, instance, {"value", T::Integer, false}, index, count}},
  }, apply};
  return area;
}

}  // namespace sim
