/*
 * Maps physical addresses to devices through two region lists, each sorted by base, and sends
 * every device access through one bus mutex. find searches the mapped regions first and falls back
 * to the background regions. read first tries the device's lock-free fixed read, and modify holds
 * the lock across its read and its write.
 */
#include "sim/bus.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

void add_region(std::vector<Bus::Region>& regions, uint64_t base, uint64_t size, Device* device) {
  // Half-open ranges overlap exactly when each starts before the other ends; a region that only
  // touches another is accepted.
  for (const Bus::Region& r : regions)
    if (base < r.base + r.size && r.base < base + size)
      throw std::logic_error(std::string("bus: region of ") + device->name() + " overlaps " + r.device->name());
  regions.push_back({base, size, device});
  std::sort(regions.begin(), regions.end(), [](const Bus::Region& a, const Bus::Region& b) { return a.base < b.base; });
}

const Bus::Region* find_region(const std::vector<Bus::Region>& regions, uint64_t pa) {
  // upper_bound finds the first region starting above pa, so the one before it is the only
  // candidate: bases 0x1000 and 0x2000 with pa 0x1800 pick 0x1000.
  auto it = std::upper_bound(regions.begin(), regions.end(), pa,
                             [](uint64_t a, const Bus::Region& r) { return a < r.base; });
  if (it == regions.begin()) return nullptr;
  --it;
  // The unsigned difference is never negative here, so one compare against size tests the whole
  // range.
  return pa - it->base < it->size ? &*it : nullptr;
}

}  // namespace

void Bus::map(uint64_t base, uint64_t size, Device* device) { add_region(regions_, base, size, device); }

void Bus::map_background(uint64_t base, uint64_t size, Device* device) { add_region(background_, base, size, device); }

const Bus::Region* Bus::find(uint64_t pa) const {
  const Region* r = find_region(regions_, pa);
  return r ? r : find_region(background_, pa);
}

bool Bus::read(uint64_t pa, unsigned width, uint64_t& value) {
  const Region* r = find(pa);
  if (!r) return false;
  if (r->device->read_fixed(pa, width, value)) return true;
  std::lock_guard<std::mutex> hold(lock_);
  return r->device->read(pa, width, value);
}

bool Bus::write(uint64_t pa, unsigned width, uint64_t value) {
  const Region* r = find(pa);
  if (!r) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return r->device->write(pa, width, value);
}

bool Bus::modify(uint64_t pa, unsigned width, const std::function<uint64_t(uint64_t)>& change, uint64_t& old) {
  const Region* r = find(pa);
  if (!r) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (!r->device->read(pa, width, old)) return false;
  // The changed value is cut to the access width before it is written back, so change may return
  // stray high bits.
  return r->device->write(pa, width, change(old) & width_mask(width));
}

}  // namespace sim
