#include "sim/bus.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

void Bus::map(uint64_t base, uint64_t size, Device* device) {
  for (const Region& r : regions_)
    if (base < r.base + r.size && r.base < base + size)
      throw std::logic_error(std::string("bus: region of ") + device->name() + " overlaps " + r.device->name());
  regions_.push_back({base, size, device});
  std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.base < b.base; });
}

const Bus::Region* Bus::find(uint64_t pa) const {
  auto it = std::upper_bound(regions_.begin(), regions_.end(), pa,
                             [](uint64_t a, const Region& r) { return a < r.base; });
  if (it == regions_.begin()) return nullptr;
  --it;
  return pa - it->base < it->size ? &*it : nullptr;
}

bool Bus::read(uint64_t pa, unsigned width, uint64_t& value) {
  const Region* r = find(pa);
  if (!r) return false;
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
  return r->device->write(pa, width, change(old) & width_mask(width));
}

}  // namespace sim
