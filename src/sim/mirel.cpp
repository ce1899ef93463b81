/*
 * Builds the Mirel PCI function behind Pelmo bridge slots. Each function gets a configuration
 * space holding the standard header, mapped on the bus and added to the register list, and a
 * window device mapped over the slot's window that reads zero.
 */
#include "sim/mirel.h"

#include <memory>

#include "sim/devices.h"
#include "sim/pelmo.h"

namespace sim {

namespace {

std::span<const RegInfo> config_table(uint32_t class_rev) {
  // The two headers differ only in the class and revision word; each is built once, at compile
  // time.
  static constexpr auto builtin = pci_header(mirel::ID, 0x0006, mirel::CLASS_BUILTIN);
  static constexpr auto card = pci_header(mirel::ID, 0x0006, mirel::CLASS_CARD);
  return class_rev == mirel::CLASS_BUILTIN ? std::span<const RegInfo>(builtin) : std::span<const RegInfo>(card);
}

void add_function(DeviceBuild& b, Pelmo& bridge, unsigned slot, uint32_t class_rev) {
  const PciSlot& s = bridge.slot(slot);
  // Example: port 2 and slot 3 give instance 0x23.
  const unsigned instance = bridge.port() << 4 | slot;  // the port and the slot
  auto& config = b.devices.add("mirel", instance, std::make_unique<PciConfig>("Mirel configuration", s, config_table(class_rev)));
  config.set_instance(instance);
  b.bus.map(s.config_base(), pci::CONFIG_SIZE, &config);
  b.devices.add_registers(config);
  auto& window = b.devices.add("mirel window", instance, std::make_unique<MirelWindow>());
  b.bus.map(s.window_base(), s.window_size(), &window);
}

}  // namespace

void build_mirel(DeviceBuild& b) {
  // The built-in function appears only when the base bridge exists and the description asks for
  // built-in audio. Chassis functions go in each slot listed in audio_expansion_slots.
  if (Pelmo* base = b.devices.find<Pelmo>("pelmo", vexa::PELMO_PORT); base && b.desc.builtin_audio)
    add_function(b, *base, mirel::BUILTIN_SLOT, mirel::CLASS_BUILTIN);
  if (Pelmo* chassis = b.devices.find<Pelmo>("pelmo", vexa::CHASSIS_PORT))
    for (unsigned slot : b.desc.audio_expansion_slots) add_function(b, *chassis, slot, mirel::CLASS_CARD);
}

}  // namespace sim
