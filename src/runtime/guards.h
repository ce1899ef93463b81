// Guards that put the processor back as it was when an unwind (a fault hook taken, a restart)
// passes: Status, PageMask, the execution window, and the Corlan's processor-disable mode.
#pragma once
#include <cstdint>

#include "machine/cpu.h"
#include "machine/machine.h"

class StatusGuard {
public:
  StatusGuard() : saved_(get_sr()) {}
  explicit StatusGuard(uint32_t sr) : saved_(set_sr(sr)) {}
  ~StatusGuard() { set_sr(saved_); }
  StatusGuard(const StatusGuard&) = delete;
  StatusGuard& operator=(const StatusGuard&) = delete;

private:
  uint32_t saved_;
};

class PageMaskGuard {
public:
  explicit PageMaskGuard(uint32_t mask) : saved_(set_pagemask(mask)) {}
  ~PageMaskGuard() { set_pagemask(saved_); }
  PageMaskGuard(const PageMaskGuard&) = delete;
  PageMaskGuard& operator=(const PageMaskGuard&) = delete;

private:
  uint32_t saved_;
};

// Keeps the processor's execution window across a call that may run in the cached one.
class WindowGuard {
public:
  explicit WindowGuard(bool cached) : was_cached_(in_k0(get_pc())) {
    if (cached) run_cached();
  }
  ~WindowGuard() { was_cached_ ? run_cached() : run_uncached(); }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;

private:
  static bool in_k0(uint64_t a) { return a >= 0xA800000000000000ull && a <= 0xA80000FFFFFFFFFFull; }
  bool was_cached_;
};

// The Corlan's mode register (bits 63..60: disabled processors), written for a guarded stretch.
constexpr uint64_t CORLAN_MODE_PA = 0x0FF00000;
class CorlanModeGuard {
public:
  explicit CorlanModeGuard(uint64_t mode) : saved_(reg_read64(at)) { reg_write64(at, mode); }
  ~CorlanModeGuard() { reg_write64(at, saved_); }
  CorlanModeGuard(const CorlanModeGuard&) = delete;
  CorlanModeGuard& operator=(const CorlanModeGuard&) = delete;

private:
  static constexpr uint64_t at = PHYS_TO_UNCACHED(CORLAN_MODE_PA);
  uint64_t saved_;
};
