#include "machine/inventory.h"

#include <cstdio>

#include "machine/internal.h"

namespace machine {

Inventory inventory() {
  sim::Machine& m = the_machine();
  const sim::MachineDesc& d = m.desc();
  Inventory inv{};
  inv.cpus = d.cpus < INV_MAX_CPUS ? d.cpus : INV_MAX_CPUS;
  for (unsigned n = 0; n < inv.cpus; ++n) {
    // PRId and Config are fixed at reset: reading them does not touch the other processor's state.
    const sim::Cp0& cp0 = m.cpu(n).cp0;
    inv.cpu[n] = {(d.disabled_cpus >> n & 1) != 0, static_cast<uint32_t>(cp0.read(sim::cp0::PRID)),
                  static_cast<uint32_t>(cp0.read(sim::cp0::CONFIG))};
  }
  for (const sim::BankDesc& b : d.banks)
    if (inv.banks < INV_MAX_BANKS) inv.bank[inv.banks++] = {b.base, b.size};
  inv.memory_size = d.memory_size();
  // Config's SS field gives the secondary cache's size, as scache_size() reads it.
  if (d.secondary_cache && inv.cpus) inv.scache_size = 1u << (19 + (inv.cpu[0].config >> 16 & 7));
  inv.scsi_controllers = d.scsi_controllers;
  inv.builtin_audio = d.builtin_audio;
  for (unsigned slot : d.audio_expansion_slots)
    if (inv.audio_slots < INV_MAX_AUDIO_SLOTS) inv.audio_slot[inv.audio_slots++] = slot;
  for (const sim::GraphicsDesc& g : d.graphics) {
    if (inv.graphics >= INV_MAX_GRAPHICS) break;
    InvGraphics& b = inv.board[inv.graphics++];
    b.slot = g.slot;
    std::snprintf(b.board, sizeof b.board, "%s", g.board.c_str());
    b.rasters = g.board == "Brevik" ? 0 : g.board == "KX10" ? 1 : 2;
  }
  return inv;
}

int front_panel_led() { return the_machine().kelt3().led(); }

}  // namespace machine
