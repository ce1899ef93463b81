/*
 * Builds the power-on state of low memory for the processors in the inventory. reset runs on every
 * processor. CPU 0 seeds the store, writes the image pattern, vector stubs, launch blocks and
 * count routine, then sets its entry into the image, while any other CPU is sent to the slave
 * loop. configure must come before reset, and afterwards image_intact and low_digest recompute
 * from the same seed and the same memory.
 */
#include "firmware/boot.h"

#include "firmware/layout.h"
#include "machine/boot.h"
#include "machine/inventory.h"
#include "machine/machine.h"

namespace firmware {

namespace {

constexpr uint64_t PROM_SLAVE_LOOP = 0xFFFFFFFFBFC00400ull;  // where the PROM's slave loop sits

BootConfig g_config;

// KAV's image: a fixed pattern of the seed, one doubleword per address (splitmix64).
uint64_t image_word(uint64_t seed, uint64_t pa) {
  // The word depends only on the seed and the address, so image_intact can regenerate any
  // doubleword without keeping a copy.
  uint64_t x = (seed ^ pa) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t uncached(uint64_t pa) { return PHYS_TO_UNCACHED(pa); }

void load_image(unsigned cpus) {
  const uint64_t seed = g_config.image_seed;
  for (uint64_t pa = layout::KAV_CODE; pa < layout::KAV_CODE_END; pa += 8) reg_write64(uncached(pa), image_word(seed, pa));
  // Each exception vector starts "lui k0; ori k0; jr k0; nop" into the image.
  for (uint64_t v = 0; v < layout::VECTOR_COUNT; ++v) {
    // The mask keeps the low four bits clear, so every stub's target is 16-byte aligned. The
    // target varies with the seed and the vector index.
    const uint64_t target = 0xA0800000ull + (image_word(seed, v) & 0x5FFFF0ull);
    const uint64_t base = uncached(layout::VECTORS + v * layout::VECTOR_STRIDE);
    // Packs two 32-bit instructions into one doubleword, the first in the high half. The first
    // carries target bits 31..16 and the second bits 15..0.
    reg_write64(base, (0x3C1A0000ull | (target >> 16)) << 32 | (0x375A0000ull | (target & 0xFFFF)));
    reg_write64(base + 8, 0x0340000800000000ull);
  }
  // The launch blocks: magic and vid of each processor there is; the slaves wait idle.
  for (unsigned vid = 0; vid < layout::LAUNCH_BLOCKS; ++vid) {
    const uint64_t block = uncached(layout::MEM_BASE + layout::launch_block(vid));
    // Every block is zeroed first, so a block past the processor count stays all zero and carries
    // no launch.
    for (uint64_t off = 0; off < layout::LAUNCH_BLOCK_STRIDE; off += 8) reg_write64(block + off, 0);
    if (vid >= cpus) continue;
    reg_write32(block + layout::LB_MAGIC, layout::LAUNCH_MAGIC);
    reg_write32(block + layout::LB_VID, vid);
    // Only vid 0, the master, starts busy. A slave's idle flag reads 1 until a launch clears it.
    reg_write32(block + layout::LB_IDLE, vid == 0 ? 0 : 1);
  }
  static const uint32_t routine[] = {0x24082710, 0xAFA80000, 0x8FA80000, 0x2508FFFF, 0xAFA80000,
                                     0x1500FFFC, 0x00000000, 0x03E00008, 0x00000000, 0x00000000};
  for (size_t i = 0; i < sizeof routine / sizeof routine[0]; ++i) reg_write32(uncached(layout::COUNT_ROUTINE + 4 * i), routine[i]);
}

}  // namespace

void configure(const BootConfig& config) { g_config = config; }

void reset(unsigned cpu) {
  if (cpu != 0) {
    // Points this processor's entry at the PROM loop on its own firmware stack. slave_loop never
    // returns, so only CPU 0 reaches the code below.
    machine::set_entry(PROM_SLAVE_LOOP, PHYS_TO_CACHED(layout::firmware_sp(cpu)));
    slave_loop(cpu);
  }
  nv_seed(g_config.environment);
  load_image(machine::inventory().cpus);
  // Runs only after the image is in place, entering KAV's code window on the master stack.
  machine::set_entry(PHYS_TO_CACHED(layout::KAV_CODE), PHYS_TO_CACHED(layout::MASTER_SP));
}

bool image_intact() {
  for (uint64_t pa = layout::KAV_CODE; pa < layout::KAV_CODE_END; pa += 8)
    if (reg_read64(uncached(pa)) != image_word(g_config.image_seed, pa)) return false;
  return true;
}

uint64_t low_digest() {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint64_t pa = layout::MEM_BASE; pa < layout::KAV_END; pa += 8) {
    // DMA_ARENA is a multiple of 8, so the stepping address lands on it exactly and jumps past the
    // arena's 4 MB.
    if (pa == layout::DMA_ARENA) pa = layout::DMA_ARENA_END;
    const uint64_t v = reg_read64(uncached(pa));
    // Feeds the doubleword's bytes most significant first.
    for (int b = 7; b >= 0; --b) {
      h ^= (v >> (8 * b)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

}  // namespace firmware
