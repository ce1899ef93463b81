// The machine interface: the one door through which KAV reaches registers, memory and the
// processor. Addresses are the simulated machine's 64-bit virtual addresses; nothing here is
// ever a host pointer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/fastview.h"

constexpr uint64_t PHYS_TO_CACHED(uint64_t p) { return 0xA800000000000000ull | p; }
constexpr uint64_t PHYS_TO_UNCACHED(uint64_t p) { return 0x9000000000000000ull | p; }
constexpr uint64_t kvtophys(uint64_t a) { return a & 0xFFFFFFFFFFull; }

// The kernel's unmapped windows: the uncached and cached 64-bit windows over the 40-bit physical
// space, and the sign-extended 32-bit compatibility windows (cached, then uncached, each over the
// first 512 MB of physical space).
constexpr uint64_t COMPAT_WINDOW = 0xFFFFFFFF80000000ull, COMPAT_WINDOW_END = 0xFFFFFFFFC0000000ull;
constexpr bool is_unmapped(uint64_t va) {
  return (va >= PHYS_TO_UNCACHED(0) && va - PHYS_TO_UNCACHED(0) < (1ull << 40)) ||
         (va >= PHYS_TO_CACHED(0) && va - PHYS_TO_CACHED(0) < (1ull << 40)) ||
         (va >= COMPAT_WINDOW && va < COMPAT_WINDOW_END);
}
// The physical address of an unmapped address.
constexpr uint64_t unmapped_to_phys(uint64_t va) { return va >= COMPAT_WINDOW ? va & 0x1FFFFFFFull : kvtophys(va); }

namespace machine {

// Out of line: every access the fast path does not serve. A faulting access raises the
// simulated exception through the processor's exception entry.
uint64_t read_slow(uint64_t va, unsigned width);
void write_slow(uint64_t va, unsigned width, uint64_t value);

constexpr uint64_t FAST_BASE = 0x9000000020000000ull;  // PHYS_TO_UNCACHED(main memory)
constexpr uint64_t FAST_SYNC = PHYS_TO_UNCACHED(sim::SYNC_REGISTER);

template <typename T>
inline bool fast(uint64_t off) {
  return __builtin_expect((off >> sim::PAGE_SHIFT) < sim::FAST_PAGES && !(off & (sizeof(T) - 1)) &&
                              sim::g_page_state[off >> sim::PAGE_SHIFT].load(std::memory_order_relaxed) ==
                                  sim::PAGE_FAST,
                          1);
}

// The host word of T's width holding the lane at main-memory offset `off`.
template <typename T>
inline T* lane(uint64_t off) {
  return reinterpret_cast<T*>(sim::g_fast.mem + sim::lane_offset(off, sizeof(T)));
}

// Uncached main memory on a healthy page: a range check, the page's state and one host access
// of the width. The sync register comes next, while it reads a fixed value.
template <typename T>
inline T read(uint64_t va) {
  const uint64_t off = va - FAST_BASE;
  if (fast<T>(off)) return __atomic_load_n(static_cast<const volatile T*>(lane<T>(off)), __ATOMIC_RELAXED);
  if constexpr (sizeof(T) == 8)
    if (va == FAST_SYNC && sim::g_fast.sync_fixed.load(std::memory_order_acquire))
      return sim::g_fast.sync_value.load(std::memory_order_relaxed);
  return static_cast<T>(read_slow(va, sizeof(T)));
}

template <typename T>
inline void write(uint64_t va, T value) {
  const uint64_t off = va - FAST_BASE;
  if (fast<T>(off)) {
    __atomic_store_n(static_cast<volatile T*>(lane<T>(off)), value, __ATOMIC_RELAXED);
    return;
  }
  write_slow(va, sizeof(T), value);
}

// Where the interface prints its own messages (msg_printf once the message layer installs it).
using MessageHook = void (*)(int level, const char* text);
void set_message_hook(MessageHook hook);
void message(int level, const char* text);

// At most `max` characters of a NUL-terminated string in simulated memory, read without raising
// an exception; false when the address is not in memory.
bool read_string(uint64_t va, size_t max, std::string& out);

// Polled during long waits (every 100 ms of machine time): the operator's interrupt.
using PollHook = void (*)();
void set_poll_hook(PollHook hook);

// Machine time and the processors' turns (one runs at a time; see the architecture notes).
// A sync point: the calling processor lets another run if its slice has ended. Never call it
// while holding a lock another processor may take.
void sync_point();
// The calling processor spends `us` of machine time on its own work (the interpreter's pacing):
// the devices catch up as at a wait, but it is a sync point rather than a wait and polls nothing.
void spend_us(uint64_t us);
// Every idle processor wakes to look at its words again (an interprocessor interrupt).
void wake_idle();
// The calling processor waits for console input outside the machine: its time stands still and
// the others run at most a quantum past it until it returns, having followed `followed_ns` of
// host time (at a terminal; 0 for a pipe or a file). Without a powered-on machine, nothing.
void leave_machine();
void return_to_machine(uint64_t followed_ns);

}  // namespace machine

inline uint8_t reg_read8(uint64_t a) { return machine::read<uint8_t>(a); }
inline uint16_t reg_read16(uint64_t a) { return machine::read<uint16_t>(a); }
inline uint32_t reg_read32(uint64_t a) { return machine::read<uint32_t>(a); }
inline uint64_t reg_read64(uint64_t a) { return machine::read<uint64_t>(a); }
inline void reg_write8(uint64_t a, uint8_t v) { machine::write<uint8_t>(a, v); }
inline void reg_write16(uint64_t a, uint16_t v) { machine::write<uint16_t>(a, v); }
inline void reg_write32(uint64_t a, uint32_t v) { machine::write<uint32_t>(a, v); }
inline void reg_write64(uint64_t a, uint64_t v) { machine::write<uint64_t>(a, v); }

// Read, modify and write back at PHYS_TO_UNCACHED(phys): mode 1 sets the mask bits, 0 clears
// them (result 0); any other mode reports itself, writes the value back unchanged, result 1.
int PIO_REG_MOD_32(uint64_t phys, uint32_t mask, int mode);
int PIO_REG_MOD_64(uint64_t phys, uint64_t mask, int mode);

// Waits `us` microseconds of machine time: the processor's time moves on at once, the others run
// up to it meanwhile, and the devices catch up to it.
void us_delay(uint64_t us);
// Whole seconds of the calling processor's machine time since power-on.
uint64_t machine_seconds();
// Posted writes have landed: an uncached read, then a sync.
void wbflush();
