/*
 * Keeps one process-wide table of host functions that have synthetic code addresses. code_offset
 * hands out offsets in CODE_ALIGN steps, in registration order, keyed on the function and its
 * type. code_at maps an address back through the same table, matching the exact type. CodeFrame
 * saves PC, RA and SP when built and restores all three when destroyed.
 */
#include "sim/code_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <typeindex>
#include <vector>

#include "sim/cpu.h"

namespace sim {

namespace {

struct Entry {
  AnyCode fn;
  const std::type_info* type;
};

struct Registry {
  std::shared_mutex lock;
  std::vector<Entry> entries;  // by offset / CODE_ALIGN
  std::map<std::pair<AnyCode, std::type_index>, uint64_t> offsets;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

uint64_t code_offset(AnyCode fn, const std::type_info& type, const CodeWindow& window) {
  Registry& r = registry();
  // This takes an exclusive lock because a lookup miss appends. code_at only reads, so it takes a
  // shared lock.
  std::unique_lock<std::shared_mutex> hold(r.lock);
  auto key = std::make_pair(fn, std::type_index(type));
  if (auto it = r.offsets.find(key); it != r.offsets.end()) return it->second;
  // This is the next free slot: with three entries registered, the new offset is 3 × 16 = 48.
  const uint64_t offset = r.entries.size() * CODE_ALIGN;
  if (offset >= window.size) throw std::length_error("the code window is full");
  r.entries.push_back({fn, &type});
  r.offsets.emplace(key, offset);
  return offset;
}

uint64_t code_physical(uint64_t address) {
  // An xkphys address (top bits 10) with bits 58..40 clear keeps its low 40 bits, whatever its
  // cache bits 61..59 hold. An address below 2^40 is already physical.
  if ((address >> 62) == 2 && !(address & 0x07FFFF0000000000ull)) return address & ((1ull << 40) - 1);
  if (address < (1ull << 40)) return address;
  return ~0ull;
}

AnyCode code_at(uint64_t address, uint64_t code_base, const CodeWindow& window, const std::type_info& type) {
  const uint64_t pa = code_physical(address);
  uint64_t offset;
  // The unsigned subtraction wraps for addresses below a base, so one comparison checks both ends
  // of each window.
  if (pa - code_base < window.size)
    offset = pa - code_base;
  else if (pa - window.home < window.size)
    offset = pa - window.home;
  else
    return nullptr;
  // A misaligned offset inside a window names no function.
  if (offset % CODE_ALIGN) return nullptr;
  Registry& r = registry();
  std::shared_lock<std::shared_mutex> hold(r.lock);
  const uint64_t index = offset / CODE_ALIGN;
  if (index >= r.entries.size() || *r.entries[index].type != type) return nullptr;
  return r.entries[index].fn;
}

CodeFrame::CodeFrame(Cpu& cpu, uint64_t pc) : cpu_(cpu), pc_(cpu.pc), ra_(cpu.ra), sp_(cpu.sp) {
  cpu.ra = cpu.pc;
  cpu.pc = pc;
}

CodeFrame::~CodeFrame() {
  cpu_.pc = pc_;
  cpu_.ra = ra_;
  cpu_.sp = sp_;
}

}  // namespace sim
