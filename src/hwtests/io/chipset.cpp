/*
 * Gives the chipset diagnostics their shared pieces: decoding the link identification word,
 * reading per-port Vexa link status, choosing the crossbar port whose Pelmo the Pelmo tests
 * address, saving and restoring register lists, and reaching DS1687 registers through the KELT3's
 * index and data ports. The Pelmo helpers all go through pelmo_phys(), which reads the calling
 * thread's pelmo_port, so pelmo_select_port must run before pelmo_save_regs, and the same port
 * must stay selected for pelmo_restore_regs. Each RTC access is rtc_open, one data-port access,
 * then rtc_close, which puts the gate word back.
 */
#include "hwtests/io/chipset.h"

#include "diag/msg.h"
#include "machine/machine.h"
#include "runtime/numbers.h"

thread_local uint32_t pelmo_port = PELMO_BUILTIN_PORT;

namespace {

// Link status registers start at port 8, and port p's pair sits (p - 8) * LINK_STRIDE above the
// base, so port 15 reads VEXA_PHYS + 0x2d4 and VEXA_PHYS + 0x2fc.
constexpr uint32_t VEXA_FIRST_PORT = 8;
constexpr uint64_t VEXA_LINK_STATUS = VEXA_PHYS + 0x114, VEXA_LINK_AUX_STATUS = VEXA_PHYS + 0x13c;
constexpr uint64_t LINK_STRIDE = 0x40;

constexpr uint64_t KELT3_CLOCK_ACCESS = 0x1f600028;
constexpr uint32_t CLOCK_SELECT_MASK = 0x00078000, CLOCK_SELECT = 0x00040000;
constexpr uint64_t RTC_INDEX_PORT = 0x1f6a0000, RTC_DATA_PORT = 0x1f6c0000;
constexpr uint32_t RTC_PARK_INDEX = 0x0e;

// Opens the clock's ports and writes the index; the gate word as it was, for rtc_close.
uint32_t rtc_open(uint32_t index) {
  const uint32_t saved = reg_read32(PHYS_TO_UNCACHED(KELT3_CLOCK_ACCESS));
  // Only the bits under CLOCK_SELECT_MASK are replaced with CLOCK_SELECT; the rest of the gate
  // word is written back as it was read.
  reg_write32(PHYS_TO_UNCACHED(KELT3_CLOCK_ACCESS), (saved & ~CLOCK_SELECT_MASK) | CLOCK_SELECT);
  // Only the low seven bits reach the index port, so an index of 0x80 addresses register 0.
  reg_write8(PHYS_TO_UNCACHED(RTC_INDEX_PORT), static_cast<uint8_t>(index & 0x7f));
  return saved;
}

// Parks the index on the RAM (one data read ends the pair) and closes the ports.
void rtc_close(uint32_t saved) {
  reg_write8(PHYS_TO_UNCACHED(RTC_INDEX_PORT), RTC_PARK_INDEX);
  (void)reg_read8(PHYS_TO_UNCACHED(RTC_DATA_PORT));
  reg_write32(PHYS_TO_UNCACHED(KELT3_CLOCK_ACCESS), saved);
}

}  // namespace

// For the built-in port 15 this is 0x10000000 + (15 << 24) = 0x1f000000.
uint64_t pelmo_phys() { return widget_phys(pelmo_port); }

widget_id widget_id_decode(uint32_t word) {
  // Example: 0x2005a0c3 gives revision 2, part 0x005a, manufacturer 0x61 and one true.
  return {(word >> 28) & 0xf, (word >> 12) & 0xffff, (word >> 1) & 0x7ff, (word & 1) != 0};
}

void widget_id_print(const widget_id& id) {
  msg_printf(DETAIL, "\t\twidget revision number %d\n\t\twidget part number 0x%x\n\t\twidget manufacturer number %d\n",
             id.revision, id.part, id.manufacturer);
}

bool vexa_port_alive(uint32_t port) {
  return reg_read32(PHYS_TO_UNCACHED(VEXA_LINK_STATUS + (port - VEXA_FIRST_PORT) * LINK_STRIDE)) & 0x80000000u;
}

bool vexa_port_present(uint32_t port) {
  return reg_read32(PHYS_TO_UNCACHED(VEXA_LINK_AUX_STATUS + (port - VEXA_FIRST_PORT) * LINK_STRIDE)) & 0x20u;
}

void pelmo_select_port(int argc, char** argv) {
  // The built-in port is restored on every call, so a call without an argument never keeps a port
  // picked earlier on this thread.
  pelmo_port = PELMO_BUILTIN_PORT;
  if (argc < 2) return;
  int32_t n = 0;
  parse_num32(argv[1], &n);
  // Only 9..15 are taken; 8, anything else, and a 0 left in n if parse_num32 does not set it all
  // fall through to the messages with port 15 kept.
  if (n >= 9 && n <= 15) {
    pelmo_port = static_cast<uint32_t>(n);
    return;
  }
  msg_printf(VERBOSE, "vexa port # should be %d < id <= %d\n", 8, 15);
  msg_printf(TRACE, "Using built in pelmo (0xf)\n");
}

void corlan_save_regs(const uint64_t* list, uint64_t* values) {
  msg_printf(TRACE, "Corlan Save Registers\n");
  // values advances with list, so values[i] pairs with list[i]; a null list, or one starting with
  // the terminator, reads nothing.
  for (; list && *list != ~0ull; ++list) *values++ = reg_read64(PHYS_TO_UNCACHED(*list));
}

void corlan_restore_regs(const uint64_t* list, const uint64_t* values) {
  msg_printf(TRACE, "Corlan Restore Registers\n");
  for (; list && *list != ~0ull; ++list) reg_write64(PHYS_TO_UNCACHED(*list), *values++);
}

void pelmo_save_regs(const uint32_t* list, uint32_t* values) {
  msg_printf(TRACE, "Pelmo Save Registers\n");
  // pelmo_phys() is evaluated on every step, so the offsets apply to whichever port the calling
  // thread has selected at that moment.
  for (; list && *list != 0xffffffffu; ++list) *values++ = reg_read32(PHYS_TO_UNCACHED(pelmo_phys() + *list));
}

void pelmo_restore_regs(const uint32_t* list, const uint32_t* values) {
  msg_printf(TRACE, "Corlan & Pelmo Restore Registers... Restore pelmo registers\n");
  for (; list && *list != 0xffffffffu; ++list) reg_write32(PHYS_TO_UNCACHED(pelmo_phys() + *list), *values++);
}

uint8_t rtc_read(uint32_t index) {
  const uint32_t saved = rtc_open(index);
  const uint8_t value = reg_read8(PHYS_TO_UNCACHED(RTC_DATA_PORT));
  rtc_close(saved);
  return value;
}

void rtc_write(uint32_t index, uint8_t value) {
  const uint32_t saved = rtc_open(index);
  reg_write8(PHYS_TO_UNCACHED(RTC_DATA_PORT), value);
  rtc_close(saved);
}
