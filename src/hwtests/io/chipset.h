// What the chipset diagnostics share: the widget identification word, the Pelmo under test,
// the save and restore of Corlan and Pelmo registers, and the DS1687's registers behind the
// KELT3's index and data ports.
#pragma once
#include <cstdint>

// Crossbar port of the Pelmo the Pelmo tests use; 15 (the built-in one) until changed. Each
// processor's own, so that -p runs pl_regs on both at once.
extern thread_local uint32_t pelmo_port;
constexpr uint32_t PELMO_BUILTIN_PORT = 15;
constexpr uint64_t VEXA_PHYS = 0x10000000;

// Physical base of crossbar port p's window, and of the Pelmo under test.
constexpr uint64_t widget_phys(uint32_t port) { return VEXA_PHYS + (uint64_t{port} << 24); }
uint64_t pelmo_phys();

// The identification word of a chip on the link: bits 31..28 revision, 27..12 part number,
// 11..1 manufacturer, bit 0 always one. A revision of zero: nothing answered.
struct widget_id {
  uint32_t revision, part, manufacturer;
  bool one;
};
widget_id widget_id_decode(uint32_t word);
// The three identification lines (level 3).
void widget_id_print(const widget_id& id);

// Vexa link status bits of port p: alive (status bit 31) and present (auxiliary status bit 5).
bool vexa_port_alive(uint32_t port);
bool vexa_port_present(uint32_t port);

// With no argument the built-in Pelmo; else ports 9..15, anything else refused with the
// built-in one taken instead.
void pelmo_select_port(int argc, char** argv);

// Registers read into `values` in list order, written back from it. The Corlan list holds
// physical addresses ending in all ones; the Pelmo list offsets from the Pelmo under test,
// ending in 0xffffffff. The caller sizes `values` to the list.
void corlan_save_regs(const uint64_t* list, uint64_t* values);
void corlan_restore_regs(const uint64_t* list, const uint64_t* values);
void pelmo_save_regs(const uint32_t* list, uint32_t* values);
void pelmo_restore_regs(const uint32_t* list, const uint32_t* values);

// DS1687 register `index` (0..0x7f), through the KELT3's clock gate; the gate word is restored.
uint8_t rtc_read(uint32_t index);
void rtc_write(uint32_t index, uint8_t value);
