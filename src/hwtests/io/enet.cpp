/*
 * Tests the KELT3's Ethernet MAC and the PHY it reaches over MII: TX clock, MAC address, PHY
 * registers, and loopback runs that send patterned frames and compare what returns. enet_loop
 * builds a TX descriptor ring, an RX pointer ring and per-packet buffers from the DMA arena. For
 * each speed of the mode, loop_speed then resets the MAC, prepares the PHY, posts produce indices
 * and starts DMA. It waits for TX_EMPTY, the Pelmo's KELT3 bit and the last RX valid bit, then
 * compares frames. loop_cleanup frees everything and, once armed, restores the Pelmo's interrupt
 * enable. enet runs the checks plus modes 0 and 1; enet_external and enet_stress run modes 2 and
 * 5.
 */
#include "hwtests/io/enet.h"

#include <vector>

#include "diag/msg.h"
#include "diag/report.h"
#include "hwtests/io/chipset.h"
#include "machine/machine.h"
#include "runtime/dmamem.h"
#include "runtime/nic.h"
#include "runtime/print.h"

namespace {

// The KELT3's registers, by offset from its base.
enum Kelt3Reg : uint32_t {
  // Offsets added to KELT3_BASE by rd and wr. ETCIR and ERCIR are the consume indices stress_loop
  // watches, and ETPIR and ERPIR are the produce indices the test writes; all four count bytes
  // into their rings, as loop_speed's packets * TX_DESCRIPTOR_SIZE write shows.
  PCI_SCR = 0x04, PCI_ERR_ADDR_L = 0x14, PCI_ERR_ADDR_H = 0x18, NIC_MCR = 0x30, GPCR = 0x34,
  EMCR = 0xf0, EISR = 0xf4, EIER = 0xf8, ERCSR = 0xfc, ERBR_H = 0x100, ERBR_L = 0x104, ERBAR = 0x108,
  ERCIR = 0x10c, ERPIR = 0x110, ETCSR = 0x118, ERSR = 0x11c, ETCDC = 0x120, EBIR = 0x124, ETBR_H = 0x128,
  ETBR_L = 0x12c, ETCIR = 0x130, ETPIR = 0x134, EMAR_H = 0x138, EMAR_L = 0x13c, EHAR_H = 0x140,
  EHAR_L = 0x144, MICR = 0x148, MII_READ = 0x14c, MII_WRITE = 0x150,
};

constexpr uint64_t KELT3_BASE = 0x1f600000;

constexpr uint32_t EMCR_RESET = 0x80000000, EMCR_ARB_DIAG_IDLE = 0x00200000, EMCR_INTERNAL_LOOPBACK = 0x20000;
constexpr uint32_t EMCR_RUN = 0x1225, EMCR_RX_TX_SETUP = 0x18000, EMCR_DMA_ON = 0x6000;
constexpr uint32_t EISR_TX_EMPTY = 0x10000;
constexpr uint32_t ETCSR_NO_TX_CLK = 0x80000000;
constexpr uint32_t MICR_BUSY = 0x800, MICR_READ = 0x400, MICR_PHY1 = 0x20;
// Poll budgets in looks: MICR and PHY reset get about 1 s at 1 ms a look, MAC idle and
// autonegotiation about 2 s at 1 ms, and the RX valid bit about 1 ms at 100 us.
constexpr int MICR_POLLS = 1000, PHY_RESET_POLLS = 1000, IDLE_POLLS = 2000, AN_POLLS = 2000, RX_POLLS = 10;
// stress_loop runs 50001 rounds of at least 100 us each and fails once either consume index stays
// unchanged for more than 1000 rounds in a row.
constexpr int STRESS_ROUNDS = 50001, STRESS_STALL = 1000;

// The built-in Pelmo's registers the loopback uses.
constexpr uint64_t PELMO_BASE = 0x1f000000;
// Fixed at the built-in Pelmo, widget_phys(15) == 0x1f000000, whatever pelmo_port a thread has
// chosen.
constexpr uint64_t PELMO_DIR_MAP = 0x84, PELMO_INT_STATUS = 0x104, PELMO_INT_ENABLE = 0x10c,
                   PELMO_INT_RST_STAT = 0x114, PELMO_RESP_BUF_STATUS = 0x294;
// Bit of PELMO_INT_STATUS that loop_speed requires after TX_EMPTY; TX_EMPTY is the only KELT3
// interrupt mac_reset enables.
constexpr uint32_t PELMO_KELT3_PIN = 0x4;

uint32_t rd(uint32_t reg) { return reg_read32(PHYS_TO_UNCACHED(KELT3_BASE + reg)); }
void wr(uint32_t reg, uint32_t value) { reg_write32(PHYS_TO_UNCACHED(KELT3_BASE + reg), value); }
uint32_t pelmo_rd(uint64_t reg) { return reg_read32(PHYS_TO_UNCACHED(PELMO_BASE + reg)); }
void pelmo_wr(uint64_t reg, uint32_t value) { reg_write32(PHYS_TO_UNCACHED(PELMO_BASE + reg), value); }

// Frames and buffers.
constexpr int FRAME_BYTES = 1501, FRAME_DWORDS = 187, TAIL_BYTES = FRAME_BYTES - 8 * FRAME_DWORDS;
// A frame is 1501 bytes: 187 doublewords (1496 bytes), then TAIL_BYTES = 5 single bytes. A
// 1512-byte TX buffer holds it, and an RX buffer's 1664 used bytes cover the 8-byte word pair
// ahead of the frame plus up to 1505 received bytes.
constexpr uint64_t TX_BUF_SIZE = 1512, TX_BUF_ALIGN = 8, RX_BUF_SIZE = 1792, RX_BUF_ALIGN = 128;
// alloc_buffer keeps each buffer's used bytes inside one DMA_BOUNDARY (16 KB) block.
constexpr uint64_t RX_BUF_USED = 1664, DMA_BOUNDARY = 0x4000;
// The TX ring's 0x20000 bytes hold 1024 descriptors of 128 bytes, and the RX ring's 0x2000 bytes
// hold 1024 eight-byte pointers, both more than MAX_PACKETS needs.
constexpr uint64_t TX_RING_SIZE = 0x20000, TX_RING_ALIGN = 0x10000, RX_RING_SIZE = 0x2000, RX_RING_ALIGN = 0x1000;
// Every descriptor's first doubleword is this constant; the second is its buffer's PCI address,
// written by loop_setup.
constexpr uint64_t TX_DESCRIPTOR_SIZE = 128, TX_DESCRIPTOR_DW0 = 0x000205dd0005dd00;
// Passed to dma_arena_reset at the start of each enet_loop. 512 TX and RX buffers (512 * 3304
// bytes) plus both rings (0x22000) take 1,830,912 of these 2,101,248 bytes before alignment and
// set-aside blocks.
constexpr uint64_t ARENA_BYTES = 0x200000 + 0x1000;
// alloc_buffer gives up once more than 511 blocks have been set aside; mode 5 sends 512 packets,
// the other modes 495.
constexpr int MAX_GARBAGE = 511, MAX_PACKETS = 512;
// Doubleword 0 of every frame; its first six bytes equal the station address mac_reset writes to
// EMAR_H and EMAR_L.
constexpr uint64_t STATION_DW = 0xfefefefefefefefe;
constexpr uint32_t STATION_EMAR_L = 0xfefefefe, STATION_EMAR_H = 0xfefe;
constexpr uint8_t TAIL = 0x5a, STRESS_TAIL = 0x55;
// Mode 5 body: doubleword i takes entry i % 8, so the single 0x69 byte moves one place along with
// each doubleword.
constexpr uint64_t STRESS_PATTERN[8] = {0x6955555555555555, 0x5569555555555555, 0x5555695555555555,
                                        0x5555556955555555, 0x5555555569555555, 0x5555555555695555,
                                        0x5555555555556955, 0x5555555555555569};
// Bit 31 of an RX buffer's word 0, which wait_rx_valid takes as the buffer having been filled; the
// rest of word 0's upper half is the byte count compare_frames checks.
constexpr uint32_t RX_VALID = 0x80000000;
// Expected word 1 of each RX buffer, with the valid bit masked off, in every compared mode except
// 0, where 0 is expected.
constexpr uint32_t RX_WORD1_PHY = 0x40bc1000;

// Doubleword i (2..186) of a frame's body: modes 0..4 walk a bit through 33 doublewords.
uint64_t body_dword(int mode, int i) {
  if (mode == 5) return STRESS_PATTERN[i % 8];
  // For modes 0..4, i = 2 gives k = 32 and bit = 0, so 0xffffffff00000000; i = 3 gives
  // 0x7fffffff80000000; i = 34 gives k = 0 and 0xfffffffe00000001; i = 35 restarts the cycle. The
  // upper half is always the complement of the lower.
  const int k = 32 - (i - 2) % 33;
  const uint64_t bit = k == 32 ? 0 : 1ull << k;
  return (~bit & 0xffffffffull) << 32 | bit;
}

// One row of LOOP_MODES, indexed by enet_loop's mode. speeds lists speed indices (0 = 10Mb/s, 1 =
// 100Mb/s) run in order, of which the first nspeeds count; settle_us is the wait after the PHY is
// programmed.
struct loop_mode {
  const char* intro;
  const char* name;
  int speeds[2];
  int nspeeds;
  uint32_t control[2];  // PHY register 0 by speed index; 0 where the pair is not run
  int settle_us;
};

// Mode 0 loops inside the KELT3 at speed index 1 and never touches the PHY, so its control words
// go unused; modes 1 and 2 run both speeds, 3 and 4 one each, and 5 is the stress run at 100Mb/s.
constexpr loop_mode LOOP_MODES[] = {
    {"Testing KELT3 internal ethernet loopback ....\n", "KELT3 LOOPBACK", {1}, 1, {0, 0}, 0},
    {"Testing PHY chip internal ethernet loopback ....\n", "PHY LOOPBACK", {0, 1}, 2, {0x4100, 0x6100}, 200000},
    {"Testing external ethernet loopback (10 and 100 Mb/s full duplex) ....\n", "EXTERNAL LOOPBACK", {0, 1}, 2,
     {0x0100, 0x2100}, 2000000},
    {"Testing external ethernet loopback (10Mb/s full duplex) ....\n", "EXTERNAL LOOPBACK", {0}, 1, {0x0100, 0x2100},
     2000000},
    {"Testing external ethernet loopback (100Mb/s full duplex) ....\n", "EXTERNAL LOOPBACK", {1}, 1, {0, 0x2100},
     2000000},
    {"Testing external ethernet loopback (RAVEL stress mode) ....\n", "RAVEL STRESS", {1}, 1, {0, 0x2100}, 200000},
};
constexpr const char* SPEED_NAMES[] = {"10Mb/s", "100Mb/s"};

// ---- MII ----

// Waits for MICR_BUSY to clear: 1000 looks, 1 ms apart.
bool micr_idle() {
  // Busy is checked before each wait, so an idle MICR returns at once; a stuck one gets 1001 reads
  // and 1000 waits of 1 ms.
  for (int polls = 0; rd(MICR) & MICR_BUSY; ++polls) {
    if (polls == MICR_POLLS) return false;
    us_delay(1000);
  }
  return true;
}

}  // namespace

// Returns 1 after two error lines if either wait on MICR times out, leaving value untouched;
// otherwise value gets the low 16 bits of MII_READ and 0 is returned.
int phy_read(uint32_t reg, uint32_t& value) {
  if (!micr_idle()) {
    msg_printf(ERROR, "Timed out on MICR_BUSY before read.\n");
    msg_printf(ERROR, "PHY read busy timeout\n");
    return 1;
  }
  // The register number goes in the low bits with MICR_READ and MICR_PHY1; MII_READ is read only
  // after busy clears a second time.
  wr(MICR, reg | MICR_READ | MICR_PHY1);
  if (!micr_idle()) {
    msg_printf(ERROR, "Timed out on MICR_BUSY during read.\n");
    msg_printf(ERROR, "PHY read busy timeout\n");
    return 1;
  }
  value = rd(MII_READ) & 0xffff;
  return 0;
}

int phy_write(uint32_t reg, uint32_t value) {
  if (!micr_idle()) {
    msg_printf(ERROR, "Timed out on MICR_BUSY before write.\n");
    msg_printf(ERROR, "PHY write busy timeout\n");
    return 1;
  }
  // The value is in MII_WRITE before the command, without MICR_READ, reaches MICR.
  wr(MII_WRITE, value);
  wr(MICR, reg | MICR_PHY1);
  if (!micr_idle()) {
    msg_printf(ERROR, "Timed out on MICR_BUSY during write.\n");
    msg_printf(ERROR, "PHY write busy timeout\n");
    return 1;
  }
  return 0;
}

// Read-modify-write with OR; a failing read skips the write and returns its code.
int phy_set_bits(uint32_t reg, uint32_t bits) {
  uint32_t v = 0;
  if (const int rc = phy_read(reg, v)) return rc;
  return phy_write(reg, (v | bits) & 0xffff);
}

// mask is the set of bits kept, not cleared: phy_clear_bits(18, 0xffef) turns 0x0030 into 0x0020,
// clearing only bit 4.
int phy_clear_bits(uint32_t reg, uint32_t mask) {
  uint32_t v = 0;
  if (const int rc = phy_read(reg, v)) return rc;
  return phy_write(reg, v & mask & 0xffff);
}

// Sets bit 15 of register 0, then polls until the PHY clears it, up to 1000 reads each followed by
// 1 ms, returning 1 with an error line if it never does. A failing MII access returns its code at
// once.
int enet_phy_reset() {
  if (const int rc = phy_write(0, 0x8000)) return rc;
  for (int i = 0; i < PHY_RESET_POLLS; ++i) {
    uint32_t v = 0;
    if (const int rc = phy_read(0, v)) return rc;
    us_delay(1000);
    if (!(v & 0x8000)) return 0;
  }
  msg_printf(ERROR, "enet_phy_reset: Timed out waiting for PHY to reset.\n");
  return 1;
}

// Maps a physical address into the Pelmo's PCI-32 direct-mapped window. The window's base depends
// on PELMO_DIR_MAP: 0x80000000 if bit 0 is set, else 0x20000000 if bit 17 is set, else 0. Only the
// low 40 bits of addr are used. With base 0, 0x01234000 maps to 0x81234000. Addresses outside the
// 2 GB window print a message and give 0, which a successful mapping never returns, since every
// result is at least 0x80000000.
uint64_t pci_dma_addr(uint64_t pelmo, uint64_t addr) {
  const uint64_t p = addr & 0xffffffffffull;
  const uint32_t map = reg_read32(PHYS_TO_UNCACHED(pelmo + PELMO_DIR_MAP));
  const uint64_t b = map & 1 ? 0x80000000 : map & (1u << 17) ? 0x20000000 : 0;
  if (p < b || p >= b + 0x80000000) {
    con_printf("Cannot map 0x%x into the current PCI-32 direct mapped space\n", addr);
    return 0;
  }
  return 0x80000000 + (p - b);
}

namespace {

// ---- Reports on a failure ----

struct scr_bit {
  uint32_t bit;
  const char* line;
};

constexpr scr_bit SCR_BITS[] = {
    {16, "   ==>    PCI_SCR<RX_SERR> is active:  The KELT3 detected SERR# from another agent while it was master.\n"},
    {17, "   ==>    PCI_SCR<DROP_MODE> is active:  The KELT3 detected a parity error on an address/command phase or "
         "it detected a data phase parity error on a PIO write.\n"},
    {24, "   ==>    PCI_SCR<SIG_PAR_ERR> is active:  The KELT3, as a master, either detected or was signalled a parity "
         "error.\n"},
    {27, "   ==>    PCI_SCR<SIG_TAR_ABRT> is active:  The KELT3 signalled a target abort.\n"},
    {28, "   ==>    PCI_SCR<RX_TAR_ABRT> is active:  The KELT3 received a target abort.\n"},
    {29, "   ==>    PCI_SCR<SIG_MST_ABRT> is active:  The KELT3 issued a master abort.\n"},
    {30, "   ==>    PCI_SCR<SIG_SERR> is active:  The KELT3 asserted SERR# (address/command parity error).\n"},
    {31, "   ==>    PCI_SCR<PAR_ERR> is active:  The KELT3 detected a parity error.\n"},
};
// The union of SCR_BITS' bits (31..27, 24, 17, 16); the error address registers are read only if
// one of them is set.
constexpr uint32_t SCR_ERRORS = 0xf9030000;

// By PCI_ERR_ADDR_L bits 4..1; null where no master line is printed.
constexpr const char* MASTER_LINES[16] = {
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 0   (Serial A TX)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 1   (Serial A RX)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 2   (Serial B TX)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 3   (Serial B RX)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 4   (Parallel port)\n",
    nullptr,
    nullptr,
    nullptr,
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 8   (Enet TX descriptor read)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 9   (Enet TX BUF1 read)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 10  (Enet TX BUF2 read)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 11  (Enet RX buffer pointer ring read)\n",
    "   ==>    PCI_ERR_ADDR_L<MASTER_ID> = 12  (Enet RX buffer write)\n",
    nullptr,
    nullptr,
    nullptr,
};

void pci_error_report() {
  const uint32_t scr = rd(PCI_SCR);
  for (const scr_bit& b : SCR_BITS)
    if (scr & (1u << b.bit)) msg_printf(ERROR, b.line);
  if (!(scr & SCR_ERRORS)) return;
  const uint32_t low = rd(PCI_ERR_ADDR_L), high = rd(PCI_ERR_ADDR_H);
  // Without VALID, the address registers are not printed.
  if (!(low & 1)) {
    msg_printf(SUM, "   ==>    PCI_ERR_ADDR_L<VALID> is not active.\n");
    return;
  }
  msg_printf(SUM, "   ==>    PCI_ERR_ADDR_L<VALID> is active: info is valid.\n");
  msg_printf(SUM, "   ==>    PCI_ERR_ADDR_H value is 0x%08x\n", high);
  msg_printf(SUM, "   ==>    PCI_ERR_ADDR_L value is 0x%08x\n", low);
  // Example: low = 0x12345679 has VALID set and master ID (low >> 1) & 0xf = 12, the Enet RX
  // buffer write line. Its bit 5 adds the multiple-error line, and the address ends 0x12345600
  // once the low seven bits are cleared.
  if (const char* line = MASTER_LINES[(low >> 1) & 0xf]) msg_printf(SUM, line);
  if (low & 0x20)
    msg_printf(SUM, "   ==>    PCI_ERR_ADDR_L<PCI_ERR_ADDR_MUL_ERR> is active: Another master had an error after this "
                    "info froze.\n");
  msg_printf(SUM, "   ==>    Error address:  0x%08x%08x \n", high, low & ~0x7fu);
}

// Reads and prints 21 KELT3 registers, three per line.
void register_dump() {
  msg_printf(SUM, "\n Target KELT3 registers:\n");
  msg_printf(SUM, "   EMCR  : 0x%08lx   EISR  : 0x%08lx   EIER  : 0x%08lx\n", rd(EMCR), rd(EISR), rd(EIER));
  msg_printf(SUM, "   ERCSR : 0x%08lx   ERBR_H: 0x%08lx   ERBR_L: 0x%08lx\n", rd(ERCSR), rd(ERBR_H), rd(ERBR_L));
  msg_printf(SUM, "   ERBAR : 0x%08lx   ERCIR : 0x%08lx   ERPIR : 0x%08lx\n", rd(ERBAR), rd(ERCIR), rd(ERPIR));
  msg_printf(SUM, "   ETCSR : 0x%08lx   ERSR  : 0x%08lx   ETCDC : 0x%08lx\n", rd(ETCSR), rd(ERSR), rd(ETCDC));
  msg_printf(SUM, "   ETBR_H: 0x%08lx   ETBR_L: 0x%08lx   ETCIR : 0x%08lx\n", rd(ETBR_H), rd(ETBR_L), rd(ETCIR));
  msg_printf(SUM, "   ETPIR : 0x%08lx   EBIR  : 0x%08lx   EMAR_H: 0x%08lx\n", rd(ETPIR), rd(EBIR), rd(EMAR_H));
  msg_printf(SUM, "   EMAR_L: 0x%08lx   EHAR_H: 0x%08lx   EHAR_L: 0x%08lx\n", rd(EMAR_L), rd(EHAR_H), rd(EHAR_L));
}

// Called after timeouts and stalls: PCI status and error address first, then the register dump.
void failure_report() {
  pci_error_report();
  register_dump();
}

// ---- The steps of enet ----

int enet_tx_clk() {
  msg_printf(SUM, "Testing ENET TX_CLK  ....\n");
  // Only bit 31 of ETCSR is looked at; when set, the KELT3 sees no TX clock from the PHY.
  if (rd(ETCSR) & ETCSR_NO_TX_CLK) {
    msg_printf(ERROR, "enet_tx_clk: KELT3 is not seeing the PHY TX clock. \n");
    return 1;
  }
  msg_printf(SUM, "Testing ENET TX_CLK passed\n");
  return 0;
}

int enet_mac_addr() {
  msg_printf(SUM, "Testing ethernet MAC address NIC  ....\n");
  uint8_t eaddr[6] = {};
  // nic_get_eaddr gets the physical addresses of NIC_MCR and GPCR; any nonzero result fails the
  // step, and the address it reads is not used further here.
  if (nic_get_eaddr(KELT3_BASE + NIC_MCR, KELT3_BASE + GPCR, eaddr)) return 1;
  msg_printf(SUM, "Testing ethernet MAC address NIC passed \n");
  return 0;
}

struct phy_reset_value {
  uint32_t reg, expected, mask;
};

// Each entry gives the register, the bits kept by mask, and the value those bits must have after
// reset. Registers 0..21 are all read, but only these seven are compared.
constexpr phy_reset_value PHY_RESET_VALUES[] = {
    {0, 0x3000, 0xff80}, {1, 0x7809, 0xf83f}, {4, 0x01e1, 0xe3ff}, {5, 0x0000, 0xe3ff},
    {16, 0x0058, 0xffff}, {18, 0x0010, 0xffff}, {19, 0x4000, 0xfffc},
};
constexpr uint32_t PHY_LAST_REG = 21;

struct phy_write_read {
  uint32_t reg, value;
};

// Applied in order, each followed by a read back; only the last read, register 18 after writing
// 0x10, is checked, for bit 4.
constexpr phy_write_read PHY_WRITES[] = {{0, 0x7780}, {0, 0}, {16, 0x20}, {16, 0}, {18, 0}, {18, 0x10}};

}  // namespace

// Returns the number of failed checks, or 1 at once when a PHY access times out, the reset fails,
// or register 0 reads as 0xffff before any reset. Identifier and value mismatches are counted and
// the test goes on, so one run can report several.
int enet_phy_reg() {
  msg_printf(SUM, "Testing ethernet PHY chip registers ....\n");
  int failures = 0;
  uint32_t v = 0;
  if (const int rc = phy_read(0, v)) return rc;
  if (v == 0xffff) {
    msg_printf(ERROR, "enet_phy_reg: Read of PHY register 0 \t\tfailed (returned 0xffff).\n");
    return 1;
  }
  if (const int rc = enet_phy_reset()) return rc;
  if (const int rc = phy_read(2, v)) return rc;
  if (v != 0x0015) {
    msg_printf(ERROR, "\nenet_phy_reg: PHY Identifier register #2 value 0x%04x is not supported by this diag!\n", v);
    ++failures;
  }
  if (const int rc = phy_read(3, v)) return rc;
  // Only bits 15..4 of register 3 are compared, so any low nibble under 0xf42 or 0xf43 passes.
  if ((v & 0xfff0) != 0xf420 && (v & 0xfff0) != 0xf430) {
    msg_printf(ERROR, "\nenet_phy_reg: PHY Identifier register #3 value 0x%04x is not supported by this diag!\n", v);
    ++failures;
  }
  if (const int rc = phy_read(6, v)) return rc;
  // Register 6's low five bits must be 0 or 4.
  if ((v & 0x1f) != 0 && (v & 0x1f) != 4) {
    msg_printf(ERROR, "\nenet_phy_reg: PHY Auto-negotiation register #6: Device is not \"Next Page\" able\n");
    ++failures;
  }
  if (const int rc = phy_read(17, v)) return rc;
  msg_printf(TRACE, "enet_phy_reg: PHY Quick Poll Status register #17: 0x%04x\n", v);
  // Registers without an entry are read too, so a timeout on any of 0..21 ends the test.
  for (uint32_t r = 0; r <= PHY_LAST_REG; ++r) {
    if (const int rc = phy_read(r, v)) return rc;
    for (const phy_reset_value& e : PHY_RESET_VALUES)
      if (e.reg == r && (v & e.mask) != e.expected) {
        msg_printf(ERROR, "enet_phy_reg: unexpected Reg %d reset value,  exp: 0x%04x  mask: 0x%04x  got: 0x%04x\n", r,
                   e.expected, e.mask, v);
        ++failures;
      }
  }
  for (const phy_write_read& w : PHY_WRITES) {
    if (const int rc = phy_write(w.reg, w.value)) return rc;
    if (const int rc = phy_read(w.reg, v)) return rc;
  }
  // v holds the last read of PHY_WRITES: register 18 after 0x10 was written.
  if (!(v & 0x10)) {
    msg_printf(ERROR, "enet_phy_reg: Reg 18 value wrong,  exp: 0x%04x  mask: 0x%04x  got: 0x%04x\n", 0x10, 0x10, v);
    ++failures;
  }
  // A second reset follows the writes above before the result is reported.
  if (const int rc = enet_phy_reset()) return rc;
  msg_printf(SUM, failures ? "Testing ethernet PHY chip registers failed\n" : "Testing ethernet PHY chip registers passed\n");
  return failures;
}

namespace {

// ---- The loopback ----

// One run's rings and buffers (physical addresses), all from the DMA arena.
struct loop_run {
  // Index into LOOP_MODES; m points at that row.
  int mode = 0;
  const loop_mode* m = nullptr;
  int packets = 0;
  // Physical addresses of the rings; they stay 0 until allocated, which is how loop_cleanup knows
  // whether to free them.
  uint64_t tx_ring = 0, rx_ring = 0;
  // tx[i] and rx[i] are packet i's buffers; garbage holds the blocks alloc_buffer set aside.
  // loop_cleanup frees all three, including after a setup that stopped part way.
  std::vector<uint64_t> tx, rx, garbage;
  // The Pelmo's interrupt enable word from before enet_loop overwrote it; loop_cleanup writes it
  // back.
  uint32_t saved_enable = 0;
  bool armed = false;  // reached the interrupt set-up: cleanup owes the Pelmo and the PHY
};

uint64_t u(uint64_t pa) { return PHYS_TO_UNCACHED(pa); }

// A buffer whose used part stays inside one 16 KB block, and its PCI address; 0 on failure
// (after the message). Blocks that straddle are set aside.
uint64_t alloc_buffer(loop_run& run, uint64_t size, uint64_t align, uint64_t used, int packet, bool tx,
                      uint64_t& pci) {
  // Keeps allocating until a block's first and last used bytes share a 16 KB block; set-aside
  // blocks stay allocated until loop_cleanup. The search ends once more than 511 blocks have been
  // set aside, or when allocation or PCI mapping fails.
  for (;;) {
    const uint64_t b = dma_alloc(size, align);
    if (!b) {
      msg_printf(ERROR, tx ? "enet_loop: Couldn't allocate memory for TX packet %d buffer.\n"
                           : "enet_loop: Couldn't allocate memory for RX packet %d buffer.\n",
                 packet);
      return 0;
    }
    // Example: a TX buffer at 0x3c00 with 1501 used bytes ends at 0x41dc, in the next block, so it
    // is set aside and another is requested.
    if (b / DMA_BOUNDARY == (b + used - 1) / DMA_BOUNDARY) {
      pci = pci_dma_addr(PELMO_BASE, u(b));
      // A block that fits but lies outside the Pelmo's window fails the run with the allocation
      // message.
      if (!pci) {
        msg_printf(ERROR, tx ? "enet_loop: Couldn't allocate memory for TX packet %d buffer.\n"
                             : "enet_loop: Couldn't allocate memory for RX packet %d buffer.\n",
                   packet);
        return 0;
      }
      return b;
    }
    run.garbage.push_back(b);
    if (static_cast<int>(run.garbage.size()) > MAX_GARBAGE) {
      msg_printf(ERROR, tx ? "enet_loop: Too many garbage pointers (TX packet %d).\n"
                           : "enet_loop: Too many garbage pointers (RX packet %d).\n",
                 packet);
      return 0;
    }
  }
}

// Rings, buffers and the frames' fixed parts; false after the failure's message.
bool loop_setup(loop_run& run) {
  // The KELT3 is given PCI addresses from pci_dma_addr; the CPU fills rings and buffers through
  // u() of the physical addresses.
  run.tx_ring = dma_alloc(TX_RING_SIZE, TX_RING_ALIGN);
  const uint64_t tx_pci = run.tx_ring ? pci_dma_addr(PELMO_BASE, u(run.tx_ring)) : 0;
  if (!tx_pci) {
    msg_printf(ERROR, "_enet_loop: Couldn't allocate memory for TX descriptor ring.\n");
    return false;
  }
  wr(ETBR_H, static_cast<uint32_t>(tx_pci >> 32));
  // The TX ring's 64 KB alignment leaves the low bits of its PCI address zero, so bit 0 can be set
  // with it; the RX ring base below is written without that bit.
  wr(ETBR_L, static_cast<uint32_t>(tx_pci) | 1);
  for (int i = 0; i < run.packets; ++i) {
    uint64_t pci = 0;
    const uint64_t b = alloc_buffer(run, TX_BUF_SIZE, TX_BUF_ALIGN, FRAME_BYTES, i, true, pci);
    if (!b) return false;
    run.tx.push_back(b);
    // Doubleword 1 is left for loop_speed, which writes the header for each speed before sending.
    reg_write64(u(b), STATION_DW);
    for (int d = 2; d < FRAME_DWORDS; ++d) reg_write64(u(b + 8 * d), body_dword(run.mode, d));
    // The five tail bytes after the 187 doublewords: 0x55 in mode 5 and 0x5a otherwise, which
    // compare_frames expects.
    for (int t = 0; t < TAIL_BYTES; ++t) reg_write8(u(b + 8 * FRAME_DWORDS + t), run.mode == 5 ? STRESS_TAIL : TAIL);
    // Descriptor i sits 128 bytes after descriptor i - 1; ETPIR later gives how many bytes of them
    // are ready.
    const uint64_t d = run.tx_ring + i * TX_DESCRIPTOR_SIZE;
    reg_write64(u(d), TX_DESCRIPTOR_DW0);
    reg_write64(u(d + 8), pci);
  }
  run.rx_ring = dma_alloc(RX_RING_SIZE, RX_RING_ALIGN);
  const uint64_t rx_pci = run.rx_ring ? pci_dma_addr(PELMO_BASE, u(run.rx_ring)) : 0;
  if (!rx_pci) {
    msg_printf(ERROR, "enet_loop: Couldn't allocate memory for RX pointer ring.\n");
    return false;
  }
  wr(ERBR_H, static_cast<uint32_t>(rx_pci >> 32));
  wr(ERBR_L, static_cast<uint32_t>(rx_pci));
  for (int i = 0; i < run.packets; ++i) {
    uint64_t pci = 0;
    const uint64_t b = alloc_buffer(run, RX_BUF_SIZE, RX_BUF_ALIGN, RX_BUF_USED, i, false, pci);
    if (!b) return false;
    run.rx.push_back(b);
    // Entry i of the RX pointer ring is packet i's buffer's PCI address, eight bytes per entry.
    reg_write64(u(run.rx_ring + 8 * i), pci);
  }
  return true;
}

// Frees only what the run recorded, so it works after a setup that stopped part way; empty vectors
// and zero ring addresses skip what was never allocated. The Pelmo and PHY are touched only after
// enet_loop has set armed.
void loop_cleanup(loop_run& run) {
  for (uint64_t b : run.tx) dma_free(b);
  for (uint64_t b : run.rx) dma_free(b);
  for (uint64_t b : run.garbage) dma_free(b);
  if (run.rx_ring) dma_free(run.rx_ring);
  if (run.tx_ring) dma_free(run.tx_ring);
  if (!run.armed) return;
  pelmo_wr(PELMO_INT_ENABLE, run.saved_enable);
  // Mode 0 never programs the PHY, so only the other modes reset it; a failing reset is ignored
  // here.
  if (run.mode != 0) (void)enet_phy_reset();
}

// Doubleword 1 of a frame, distinct per mode, speed and packet: mode 2, speed 1, packet 7 gives
// 0xfefefefe02010007.
uint64_t frame_header(int mode, int speed, int packet) {
  return 0xfefefefe00000000ull | uint64_t(mode) << 24 | uint64_t(speed) << 16 | uint64_t(packet);
}

// Resets the block and programs it for a run (station address fe:fe:fe:fe:fe:fe).
bool mac_reset() {
  // Waits up to 2000 looks 1 ms apart for EMCR_ARB_DIAG_IDLE after the reset bit; on timeout it
  // returns false after an error line. It then clears EMCR and all four ring indices, so both
  // rings start at offset 0.
  wr(EMCR, EMCR_RESET);
  for (int polls = 0; !(rd(EMCR) & EMCR_ARB_DIAG_IDLE); ++polls) {
    if (polls == IDLE_POLLS) {
      msg_printf(ERROR, "enet_loop: Timed out on EMCR_ARB_DIAG_IDLE trying to reset enet.\n");
      return false;
    }
    us_delay(1000);
  }
  wr(EMCR, 0);
  wr(ETCIR, 0);
  wr(ETPIR, 0);
  wr(ERCIR, 0);
  wr(ERPIR, 0);
  // The RX/TX set-up and DMA bits stay off here; loop_speed adds them once the indices are posted.
  wr(EMCR, EMCR_RUN);
  wr(ERCSR, 0x1ff);
  wr(ERBAR, 0);
  wr(EMAR_L, STATION_EMAR_L);
  wr(EMAR_H, STATION_EMAR_H);
  wr(EIER, EISR_TX_EMPTY);
  wr(ETCSR, 0x151515);
  return true;
}

// regs holds registers 0, 1, 4, 5 and 6 in that order, as autonegotiate reads them.
void print_an_registers(const uint32_t regs[5]) {
  constexpr const char* lines[] = {"                  ==>   Reg 0 = 0x%04x\n", "                  ==>   Reg 1 = 0x%04x\n",
                                   "                  ==>   Reg 4 = 0x%04x\n", "                  ==>   Reg 5 = 0x%04x\n",
                                   "                  ==>   Reg 6 = 0x%04x\n"};
  for (int i = 0; i < 5; ++i) msg_printf(SUM, lines[i], regs[i]);
  msg_printf(SUM, "                  \n");
  msg_printf(SUM, "            *** Are you sure there is an external loopback? ***\n");
}

// The PHY negotiates with itself through the cable: 0, 1, or a failing access's result.
int autonegotiate() {
  // Sets bit 9 of register 0, then polls up to 2000 rounds 1 ms apart, reading all five registers
  // each round, until register 1 bit 5 sets. With the cable looped, register 6 bit 0 must be set
  // and register 5's bits 9..5 must match register 4's. A final reset comes before phy_setup
  // writes its control word.
  if (const int rc = phy_set_bits(0, 0x200)) return rc;
  constexpr uint32_t an_regs[5] = {0, 1, 4, 5, 6};
  uint32_t v[5] = {};
  bool done = false;
  for (int i = 0; i < AN_POLLS && !done; ++i) {
    us_delay(1000);
    for (int r = 0; r < 5; ++r)
      if (const int rc = phy_read(an_regs[r], v[r])) return rc;
    done = v[1] & 0x20;
  }
  if (!done) {
    msg_printf(ERROR, "enet_loop: Phy did not complete auto-negotiation\n");
    msg_printf(SUM, "                with itself via external loopback cable.\n");
    print_an_registers(v);
    return 1;
  }
  // v[4] is register 6, and v[2] and v[3] are registers 4 and 5, in an_regs order.
  if (!(v[4] & 1)) {
    msg_printf(ERROR, "enet_loop: PHY reg 6 LP_AN_ABLE bit not set after auto-negotiation.\n");
    print_an_registers(v);
    return 1;
  }
  if ((v[2] & 0x3e0) != (v[3] & 0x3e0)) {
    msg_printf(ERROR, "enet_loop: PHY reg 5 mode support bits (9:5) do not\n");
    msg_printf(SUM, "                not match reg 4 mode support bits after\n");
    msg_printf(SUM, "                autonegotiation.  Reg 4: 0x%04x  Reg 5: 0x%04x\n", v[2], v[3]);
    return 1;
  }
  if (enet_phy_reset()) {
    msg_printf(ERROR, "enet_loop: Phy reset failed after autonegotiation, abandoning test.\n");
    return 1;
  }
  return 0;
}

// The PHY's part of a speed: 0, 1, or a failing access's result.
int phy_setup(const loop_run& run, int speed) {
  // The order of steps is fixed: reset first, then autonegotiation in mode 2 (which resets again),
  // then the mode's register 0 word and register 18 bit 5, then the settle wait of 0.2 s or 2 s.
  if (const int rc = enet_phy_reset()) {
    msg_printf(ERROR, "enet_loop: Phy reset failed, abandoning test.\n");
    return rc;
  }
  if (run.mode == 2)
    if (const int rc = autonegotiate()) return rc;
  // Only PHY loopback at 10 Mb/s clears register 18 bit 4 first (mask 0xffef).
  if (run.mode == 1 && speed == 0)
    if (const int rc = phy_clear_bits(18, 0xffef)) return rc;
  const uint32_t control = run.m->control[speed];
  // A zero word means the mode has no entry for this speed; every speed LOOP_MODES lists for modes
  // 1..5 has a nonzero word.
  if (!control) {
    msg_printf(ERROR, "enet_loop: PROGRAMMING ERROR!!!!");
    return 1;
  }
  if (const int rc = phy_write(0, control)) return rc;
  if (const int rc = phy_set_bits(18, 0x20)) return rc;
  us_delay(run.m->settle_us);
  return 0;
}

// Keeps the transmitter busy: 0, or 1 after the failure's lines.
int stress_loop() {
  // Sets the upper 16 bits of PCI_SCR, the half holding the bits pci_error_report decodes, and
  // flushes the write before the rounds start.
  wr(PCI_SCR, rd(PCI_SCR) | 0xffff0000);
  wbflush();
  uint32_t last_rx = 0, last_tx = 0;
  int rx_same = 0, tx_same = 0;
  for (int n = 0; n < STRESS_ROUNDS; ++n) {
    const uint32_t rx = rd(ERCIR), tx = rd(ETCIR);
    // A round counts as stalled when a consume index equals the previous round's, and the first
    // round never does. The test fails once either count exceeds 1000, reporting rounds n - 1000
    // to n.
    rx_same = n && rx == last_rx ? rx_same + 1 : 0;
    tx_same = n && tx == last_tx ? tx_same + 1 : 0;
    last_rx = rx;
    last_tx = tx;
    if (rx_same > STRESS_STALL || tx_same > STRESS_STALL) {
      msg_printf(ERROR, rx_same > STRESS_STALL
                            ? "enet_loop: RX CONSUME did not increment from Ravel stress loop %d to %d.\n"
                            : "enet_loop: TX CONSUME did not increment from Ravel stress loop %d to %d.\n",
                 n - STRESS_STALL, n);
      msg_printf(ERROR, "Pelmo response buffer status: 0x%08x\n", pelmo_rd(PELMO_RESP_BUF_STATUS));
      failure_report();
      return 1;
    }
    // Any EISR bit fails here, TX_EMPTY included, while the produce indices are kept ahead; any
    // Pelmo interrupt status bit fails too.
    if (const uint32_t eisr = rd(EISR)) {
      msg_printf(ERROR, "enet_loop: Unexpected EISR condition in Ravel stress loop %d.\n", n);
      msg_printf(SUM, "enet_loop:   EISR value = 0x%08x\n", eisr);
      return 1;
    }
    if (const uint32_t isr = pelmo_rd(PELMO_INT_STATUS)) {
      msg_printf(ERROR, "enet_loop: Unexpected Pelmo ISR condition in Ravel stress loop %d.\n", n);
      msg_printf(SUM, "enet_loop:   Pelmo ISR value = 0x%08x\n", isr);
      return 1;
    }
    // The produce indices are pushed ahead of the current consume indices by 0xf78 bytes (495
    // eight-byte RX entries) and 0xf780 bytes (495 descriptors of 128 bytes), each write flushed
    // before the next.
    wr(ERPIR, rd(ERCIR) + 0xf78);
    wbflush();
    wr(ETPIR, rd(ETCIR) + 0xf780);
    wbflush();
    us_delay(100);
  }
  return 0;
}

// Waits for the transmit ring to drain within its budget of 100 us polls.
bool wait_tx_empty(const loop_run& run, int speed, const char* speed_name) {
  // The budget allows one 100 us poll per 100 frame bytes, scaled by 100/667 for the internal loop
  // or by 1/10 at 100 Mb/s, plus 500. For 495 packets, 7429 becomes 1613 polls in mode 0, 7929 at
  // 10 Mb/s and 1242 at 100 Mb/s; mode 5's 512 packets give 1268.
  int q = run.packets * FRAME_BYTES / 100;
  if (run.mode == 0) q = q * 100 / 667;
  else if (speed == 1) q /= 10;
  const int allowed = q + 500;
  for (int polls = 0;; ++polls) {
    // In mode 5 the RX produce index keeps moving while the transmitter drains.
    if (run.mode == 5) wr(ERPIR, rd(ERCIR) + 0xf78);
    const uint32_t eisr = rd(EISR);
    // TX_EMPTY is tested first, so it ends the wait even when other bits are set.
    if (eisr & EISR_TX_EMPTY) return true;
    if (eisr) {
      msg_printf(ERROR, "enet_loop: Unexpected EISR condition while waiting for TX_EMPTY (%s:  %s).\n", run.m->name,
                 speed_name);
      msg_printf(SUM, "enet_loop:   EISR value = 0x%08x\n", eisr);
      msg_printf(SUM, "_enet_loop:   Elapsed time = %d us\n", 100 * polls);
      return false;
    }
    if (polls == allowed) {
      msg_printf(ERROR, "enet_loop: Timed out waiting for TX_EMPTY interrupt (%s:  %s).\n", run.m->name, speed_name);
      failure_report();
      return false;
    }
    us_delay(100);
  }
}

uint32_t rx_word(const loop_run& run, int packet, int word) { return reg_read32(u(run.rx[packet] + 4 * word)); }

// loop_speed calls this after TX_EMPTY, so only the last packet's buffer is polled, 10 times 100
// us apart. Any EISR bit other than TX_EMPTY fails. On timeout it reports how many leading buffers
// have the valid bit.
bool wait_rx_valid(const loop_run& run, const char* speed_name) {
  const int last = run.packets - 1;
  for (int polls = 0; !(rx_word(run, last, 0) & RX_VALID); ++polls) {
    if (const uint32_t eisr = rd(EISR); eisr & ~EISR_TX_EMPTY) {
      msg_printf(ERROR, "enet_loop: Unexpected EISR condition while waiting for RX buffer valid bit (%s:  %s).\n",
                 run.m->name, speed_name);
      msg_printf(SUM, "_enet_loop: EISR value = 0x%08x\n", eisr);
      return false;
    }
    if (polls == RX_POLLS) {
      int received = 0;
      while (received < run.packets && (rx_word(run, received, 0) & RX_VALID)) ++received;
      msg_printf(ERROR, "enet_loop: Timed out polling RX buffer valid bit. (%s:  %s).\n", run.m->name, speed_name);
      msg_printf(SUM, "enet_loop: %d of %d packets were received.\n", received, run.packets);
      failure_report();
      return false;
    }
    us_delay(100);
  }
  return true;
}

// Every packet against the frame it was sent as; false at the first mismatch.
bool compare_frames(const loop_run& run, int speed, const char* speed_name) {
  const char* name = run.m->name;
  // The expected upper half of word 0 is the valid bit plus the byte count: 0x85dd (1501) in mode
  // 0, and 0x85e1 (1505) in the other modes, which receive four more bytes.
  const uint32_t count = run.mode == 0 ? FRAME_BYTES : FRAME_BYTES + 4;
  const uint32_t first_exp = (RX_VALID | count << 16) >> 16, status_exp = run.mode == 0 ? 0 : RX_WORD1_PHY;
  for (int p = 0; p < run.packets; ++p) {
    const uint32_t first = rx_word(run, p, 0) >> 16, status = rx_word(run, p, 1) & ~RX_VALID;
    if (first != first_exp || status != status_exp) {
      msg_printf(ERROR, first != first_exp ? "enet_loop: RX data miscompare on packet %d first word.\n"
                                           : "enet_loop: RX data miscompare on packet %d status word.\n",
                 p);
      msg_printf(SUM, "enet_loop:     ==> exp: 0x%04x  recv: 0x%04x (%s:  %s).\n", first != first_exp ? first_exp : status_exp,
                 first != first_exp ? first : status, name, speed_name);
      return false;
    }
    // The frame starts after the buffer's 8-byte word pair; doublewords 0..186 are compared but
    // reported 1-based.
    const uint64_t frame = run.rx[p] + 8;
    for (int d = 0; d < FRAME_DWORDS; ++d) {
      const uint64_t exp = d == 0 ? STATION_DW : d == 1 ? frame_header(run.mode, speed, p) : body_dword(run.mode, d);
      const uint64_t got = reg_read64(u(frame + 8 * d));
      if (got != exp) {
        msg_printf(ERROR, "enet_loop: RX data miscompare on packet %d DW %d.\n", p, d + 1);
        msg_printf(SUM, "enet_loop:     ==> exp: 0x%08x  recv: 0x%08x (%s:  %s).\n", exp, got, name, speed_name);
        return false;
      }
    }
    // Bytes 1496..1500 must all be TAIL; mode 5, whose tail differs, is never compared.
    for (int b = 8 * FRAME_DWORDS; b < FRAME_BYTES; ++b) {
      const uint8_t got = reg_read8(u(frame + b));
      if (got != TAIL) {
        msg_printf(ERROR, "enet_loop: RX data miscompare on packet %d byte %d.\n", p, b);
        msg_printf(SUM, "enet_loop:     ==> exp: 0x%02x  recv: 0x%02x (%s:  %s).\n", TAIL, got, name, speed_name);
        return false;
      }
    }
  }
  return true;
}

// One speed of a run: 0, 1, or a failing PHY access's result.
int loop_speed(loop_run& run, int speed) {
  const char* speed_name = SPEED_NAMES[speed];
  msg_printf(SUM, "   enet_loop: Testing %s at %s.\n", run.m->name, speed_name);
  // Every TX header is rewritten for this speed, and every RX buffer's first doubleword is zeroed,
  // so a valid bit left by the previous speed cannot satisfy wait_rx_valid.
  for (int p = 0; p < run.packets; ++p) {
    reg_write64(u(run.tx[p] + 8), frame_header(run.mode, speed, p));
    reg_write64(u(run.rx[p]), 0);
  }
  if (!mac_reset()) return 1;
  if (run.mode == 0) wr(EMCR, rd(EMCR) | EMCR_INTERNAL_LOOPBACK);
  else if (const int rc = phy_setup(run, speed)) return rc;
  // ERPIR 0xff8 offers 511 eight-byte RX entries. ETPIR queues every descriptor: 495 * 128 =
  // 0xf780 bytes, the same value mode 5 starts with.
  wr(ERPIR, 0xff8);
  wr(ETPIR, run.mode == 5 ? 0xf780 : run.packets * TX_DESCRIPTOR_SIZE);
  // Set-up and DMA enable are separate writes, set-up first, both after the indices are posted.
  wr(EMCR, rd(EMCR) | EMCR_RX_TX_SETUP);
  wr(EMCR, rd(EMCR) | EMCR_DMA_ON);
  // In mode 5 the stress rounds run first; TX_EMPTY and the last RX valid bit are then awaited as
  // in the other modes, but frames are not compared.
  if (run.mode == 5 && stress_loop()) return 1;
  if (!wait_tx_empty(run, speed, speed_name)) return 1;
  // TX_EMPTY must also show at the Pelmo as PELMO_KELT3_PIN.
  if (const uint32_t isr = pelmo_rd(PELMO_INT_STATUS); !(isr & PELMO_KELT3_PIN)) {
    msg_printf(ERROR, "enet_loop: Pelmo ISR bit 2 did not set after TX_EMPTY interrupt (%s:  %s).\n", run.m->name,
               speed_name);
    msg_printf(SUM, "                ==> Pelmo ISR = 0x%08x\n", isr);
    return 1;
  }
  if (!wait_rx_valid(run, speed_name)) return 1;
  if (run.mode != 5 && !compare_frames(run, speed, speed_name)) return 1;
  return 0;
}

// Reports enet_loop's result for mode against test_code_table[row].
int64_t run_entry(int mode, int row) { return report_pass_fail(&test_code_table[row], enet_loop(mode)); }

}  // namespace

// Returns 0 on a pass and nonzero on a failure; a mode outside 0..5 is refused before anything is
// allocated or written.
int enet_loop(int mode) {
  if (mode < 0 || mode > 5) {
    msg_printf(SUM, "enet_loop: ERROR illegal loopback type parm (%d).\n", mode);
    return 1;
  }
  loop_run run;
  run.mode = mode;
  run.m = &LOOP_MODES[mode];
  msg_printf(SUM, run.m->intro);
  dma_arena_reset(ARENA_BYTES);
  run.packets = mode == 5 ? MAX_PACKETS : 495;
  if (!loop_setup(run)) {
    loop_cleanup(run);
    return 1;
  }
  // The Pelmo's enable word is saved, and armed set, before any Pelmo write, so loop_cleanup
  // restores it however loop_speed ends.
  run.saved_enable = pelmo_rd(PELMO_INT_ENABLE);
  run.armed = true;
  pelmo_wr(PELMO_INT_RST_STAT, 0x7f);
  pelmo_wr(PELMO_INT_ENABLE, 0xffc1ff00);
  int rc = 0;
  // Speeds run in table order and stop at the first failure, skipping the rest.
  for (int s = 0; s < run.m->nspeeds && !rc; ++s) rc = loop_speed(run, run.m->speeds[s]);
  loop_cleanup(run);
  if (rc) return rc;
  msg_printf(SUM, "%s test passed\n", run.m->name);
  return 0;
}

// Every step runs even after earlier failures; report_pass_fail gets the sum, to which
// enet_phy_reg can add more than one.
int64_t enet(int, char**) {
  int failures = enet_tx_clk();
  failures += enet_mac_addr();
  failures += enet_phy_reg();
  failures += enet_loop(0);
  failures += enet_loop(1);
  return report_pass_fail(&test_code_table[TC_ENET], failures);
}

int64_t enet_external(int, char**) {
  return run_entry(2, TC_ENET_EXTERNAL);
}

int64_t enet_stress(int, char**) {
  return run_entry(5, TC_ENET_STRESS);
}
