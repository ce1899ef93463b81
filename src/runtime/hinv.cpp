// hinv: the hardware inventory as the firmware found it at power-on, and the LED as it shows now.
#include "firmware/firmware.h"
#include "machine/inventory.h"
#include "runtime/fwcmds.h"
#include "runtime/print.h"

namespace {

// Compared with the implementation field, bits 15..8 of PRId.
constexpr uint32_t PRID_IMP_R10000 = 0x09;
constexpr uint64_t MB = 1ull << 20;

// PRId 0x0926 has implementation 0x09, so it prints as "MIPS R10000".
const char* processor_name(uint32_t prid) { return (prid >> 8 & 0xFF) == PRID_IMP_R10000 ? "MIPS R10000" : "MIPS"; }

// The Config field of 3 bits gives 4 KB shifted left by its value: 3 gives 1 << 15 = 32 KB.
uint32_t icache_bytes(uint32_t config) { return 1u << (12 + (config >> 29 & 7)); }
uint32_t dcache_bytes(uint32_t config) { return 1u << (12 + (config >> 26 & 7)); }

const char* led_name(int led) {
  switch (led) {
    case 0: return "off";
    case 1: return "green";
    case 2: return "amber";
    // Any value above 2 prints as both colours lit.
    default: return "green and amber";
  }
}

}  // namespace

int64_t fw_hinv(int, char**) {
  const machine::Inventory inv = machine::inventory();
  con_printf("System: %s\n", firmware::system_name());
  for (unsigned n = 0; n < inv.cpus; ++n) {
    const machine::InvProcessor& p = inv.cpu[n];
    // The low byte holds major and minor in its two nibbles: 0x26 prints as "2.6".
    const uint32_t rev = p.prid & 0xFF;
    con_printf("Processor %d: %s, revision %d.%d (PRId 0x%08x), %d KB instruction cache, %d KB data cache%s\n", n,
               processor_name(p.prid), rev >> 4, rev & 0xF, p.prid, icache_bytes(p.config) / 1024,
               dcache_bytes(p.config) / 1024, p.disabled ? ", disabled" : "");
  }
  // Whole megabytes print in MB and anything else in KB: 1 MB gives "1 MB", 512 KB gives "512 KB",
  // and a size of 0 gives "none".
  if (inv.scache_size && inv.scache_size % MB == 0) con_printf("Secondary cache: %d MB\n", inv.scache_size / MB);
  else if (inv.scache_size) con_printf("Secondary cache: %d KB\n", inv.scache_size / 1024);
  else con_printf("Secondary cache: none\n");
  con_printf("Main memory: %d MB\n", inv.memory_size / MB);
  for (unsigned b = 0; b < inv.banks; ++b)
    con_printf("  Bank %d: %d MB at 0x%08x\n", b, inv.bank[b].size / MB, inv.bank[b].base);
  for (unsigned c = 0; c < inv.scsi_controllers; ++c)
    con_printf("SCSI controller %d: QLogic ISP (base PCI device %d)\n", c, c);
  if (inv.builtin_audio) con_printf("Audio: Mirel audio processor (base PCI device 3)\n");
  for (unsigned a = 0; a < inv.audio_slots; ++a)
    con_printf("Audio: Mirel audio processor (expansion chassis slot %d)\n", inv.audio_slot[a]);
  for (unsigned g = 0; g < inv.graphics; ++g) {
    const machine::InvGraphics& b = inv.board[g];
    if (b.rasters) con_printf("Graphics: slot %d: Tavri %s, %d raster subsystem%s\n", b.slot, b.board, b.rasters,
                              b.rasters == 1 ? "" : "s");
    else con_printf("Graphics: slot %d: %s\n", b.slot, b.board);
  }
  // Printed only when the loop above printed no board, so the graphics line is never missing.
  if (!inv.graphics) con_printf("Graphics: none\n");
  con_printf("Front-panel LED: %s\n", led_name(machine::front_panel_led()));
  return 0;
}
