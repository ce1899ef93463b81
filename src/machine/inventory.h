// What the firmware knows of the machine it runs on: the hardware inventory hinv shows, and the
// front-panel LED as the machine shows it. Plain facts, no access to the devices.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

constexpr unsigned INV_MAX_CPUS = 2;
constexpr unsigned INV_MAX_BANKS = 4;
constexpr unsigned INV_MAX_AUDIO_SLOTS = 4;
constexpr unsigned INV_MAX_GRAPHICS = 6;

struct InvProcessor {
  bool disabled;  // in CORLAN_MODE at power-on
  uint32_t prid;
  uint32_t config;
};

struct InvBank {
  uint64_t base;  // physical
  uint64_t size;  // bytes
};

struct InvGraphics {
  unsigned slot;      // crossbar port
  char board[16];     // "KX10", "KX20", "KX20-Lorfa", "Brevik"
  unsigned rasters;   // raster subsystems of a Tavri board; 0 for another family
};

struct Inventory {
  unsigned cpus;
  InvProcessor cpu[INV_MAX_CPUS];
  unsigned banks;
  InvBank bank[INV_MAX_BANKS];
  uint64_t memory_size;
  uint32_t scache_size;   // bytes; 0 without a secondary cache
  unsigned scsi_controllers;  // base PCI devices 0 and 1
  bool builtin_audio;     // base PCI device 3
  unsigned audio_slots;   // Mirel cards in the expansion chassis
  unsigned audio_slot[INV_MAX_AUDIO_SLOTS];
  unsigned graphics;
  InvGraphics board[INV_MAX_GRAPHICS];
};

Inventory inventory();

// The front-panel LED: 0 off, 1 green, 2 amber, 3 both.
int front_panel_led();

}  // namespace machine
