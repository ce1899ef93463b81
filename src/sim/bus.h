// The physical bus: device regions by physical address. Main memory has its own path; anything
// no region claims is unbacked, and an access there becomes a data bus error.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sim {

class Device {
public:
  virtual ~Device() = default;
  virtual const char* name() const = 0;
  // Accesses arrive aligned to their width (1, 2, 4 or 8 bytes), with the bus lock held.
  // false: nothing answered, and the access becomes a bus error with no side effect.
  virtual bool read(uint64_t pa, unsigned width, uint64_t& value) = 0;
  virtual bool write(uint64_t pa, unsigned width, uint64_t value) = 0;
  // A read the bus may serve without its lock: true when the value at `pa` depends on nothing
  // that ever changes and reading it has no side effect. false: the bus takes the locked read.
  virtual bool read_fixed(uint64_t pa, unsigned width, uint64_t& value) const {
    (void)pa, (void)width, (void)value;
    return false;
  }
};

class Bus {
public:
  struct Region {
    uint64_t base;
    uint64_t size;
    Device* device;
  };

  // Regions never overlap; mapping one that would is a programming error (std::logic_error).
  void map(uint64_t base, uint64_t size, Device* device);
  // A window with a hole that another device (a 1-Wire master) fills.
  void map_around(uint64_t base, uint64_t size, uint64_t hole, uint64_t hole_size, Device* device) {
    map(base, hole - base, device);
    map(hole + hole_size, base + size - hole - hole_size, device);
  }
  // A window's default device: it answers where no region mapped with map() does (a bridge
  // that master-aborts what none of its devices claims). Background regions never overlap.
  void map_background(uint64_t base, uint64_t size, Device* device);
  const Region* find(uint64_t pa) const;
  const std::vector<Region>& regions() const { return regions_; }

  bool read(uint64_t pa, unsigned width, uint64_t& value);
  bool write(uint64_t pa, unsigned width, uint64_t value);
  // Read, modify and write back as one access: no other access reaches the device between.
  bool modify(uint64_t pa, unsigned width, const std::function<uint64_t(uint64_t)>& change, uint64_t& old);
  // Runs a device's own update (a catch-up outside any access) as if it were an access.
  void locked(const std::function<void()>& update) {
    std::lock_guard<std::mutex> hold(lock_);
    update();
  }

private:
  std::vector<Region> regions_;     // sorted by base
  std::vector<Region> background_;  // likewise
  std::mutex lock_;              // the I/O model lock: one device access at a time; devices
                                 // take their own locks inside it. A fixed read needs none: it
                                 // orders nothing, since it sees no state
};

// Lanes of a big-endian 64-bit register reached at `pa` with `width` bytes.
inline unsigned lane_shift(uint64_t pa, unsigned width) { return 8 * (8 - width - (pa & 7)); }
inline uint64_t width_mask(unsigned width) { return width >= 8 ? ~0ull : (1ull << (8 * width)) - 1; }

}  // namespace sim
