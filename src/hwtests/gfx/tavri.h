// The Tavri graphics board under test and what every graphics diagnostic shares: the board
// record (port, register window, board information), the graphics test-code table, the compare
// and report steps, and the display-control-bus helpers. Single processor: the board state is
// the master's, shared by all graphics commands.
#pragma once
#include <cstdint>

#include "diag/report.h"
#include "machine/machine.h"

// The board-information record: 20 words, zeroed before each set-up.
struct tv_hinv {
  uint32_t MonitorType, RARev, VidBdPresent, RA_TRAMs, RB_TRAMs, RBRev, GDRev, ProductId, GEs, TullRev, Jorl3Rev,
      Fenn3Rev, Dolo11Rev, Sarn4Rev, Wex1Rev, Quib1Rev, TRAMRev, REs, DacRev, DacId;
};

struct tavri_board {
  uint32_t port = 9;
  uint64_t base = PHYS_TO_UNCACHED(0x19000000);  // the port's window, uncached
  tv_hinv hinv{};
  int32_t numSarn4s = 0, numTRAMs = 0, solid = 0;
  int32_t screen_width = 0, screen_height = 0;
  bool initialized = false;
  bool dcb_dma = false;  // DCB writes by DMA: off until the DMA path exists
};
extern tavri_board tv;

// Offsets in the board window.
namespace tvreg {
constexpr uint64_t WID_ID = 0x0, WID_ID_PORT = 0x4, WID_STAT = 0xc, WID_CONTROL = 0x20, FENN_CONFIG = 0x11000;
constexpr uint64_t CMD_LEVEL = 0x20008, DCB_LEVEL = 0x20100, DCB_CONTROL = 0x61000;
constexpr uint64_t BDVER0 = 0x72408, BDVER1 = 0x72488;
constexpr uint64_t TULL_ADDR = 0x70c30, TULL_DATA = 0x70d18, TULL0_READ = 0x71118, TULL1_READ = 0x71518;
constexpr uint64_t TULL0_REV = 0x71308, TULL1_REV = 0x71708, TULL0_START = 0x71388, TULL1_START = 0x71788;
constexpr uint64_t DAC_ADDR = 0x71810, DAC_ADDR_LO = 0x71811, DAC_DATA = 0x71910, DAC_MODE = 0x71988;
constexpr uint64_t PALETTE = 0x71890;
constexpr uint64_t PLIX_SELECT = 0x71c08, PLIX_INDEX = 0x71c88, PLIX_WORD = 0x71d00, PLIX_BUFSEL = 0x71d80;
constexpr uint64_t PLIX_MAIN_MODE = 0x71e00, PLIX_OVL_MODE = 0x71e80, TULL_MODE = 0x71f00;
constexpr uint64_t JORL3_SELECT = 0x72008, JORL3_INDEX = 0x72038, JORL3_DATA = 0x720b0, JORL3_SRAM = 0x72190;
}  // namespace tvreg

// Accessors of the board under test.
inline uint64_t tv_addr(uint64_t off) { return tv.base + off; }
uint8_t tv_read8(uint64_t off);
uint16_t tv_read16(uint64_t off);
uint32_t tv_read32(uint64_t off);
void tv_write8(uint64_t off, uint8_t v);
void tv_write16(uint64_t off, uint16_t v);
void tv_write32(uint64_t off, uint32_t v);

// Sets port and base for crossbar port `port`.
void tv_set_base(uint32_t port);

// The graphics test-code rows.
enum TvTestRow : int {
  TV_TULL0_ADDR, TV_TULL0_DATA, TV_TULL0_UNIQ, TV_TULL0_PATRN,
  TV_TULL1_ADDR, TV_TULL1_DATA, TV_TULL1_UNIQ, TV_TULL1_PATRN,
  TV_JORL3_ADDR, TV_JORL3_DATA, TV_JORL3_UNIQ, TV_JORL3_PATRN, TV_JORL3_REG,
  TV_DAC_PAL_ADDR, TV_DAC_PAL_UNIQ, TV_DAC_PAL_PATRN, TV_DAC_MODE, TV_DAC_ADDR,
  TV_PLIX0,  // PLIX n: TV_PLIX0 + n
  TV_TEST_ROWS = TV_PLIX0 + 8
};
extern const test_code tv_test_codes[TV_TEST_ROWS];

// Compares under `mask`; prints both masked values; a mismatch adds one to `failures`.
void tv_compare(const char* name, uint32_t addr, uint32_t expected, uint32_t received, uint32_t mask,
                int32_t& failures);
// report_pass_fail, and on a failure the faulty FRU.
int64_t tv_report(TvTestRow row, int32_t failures);
// Three writes to the palette port, to drive other values on the bus between a write and its read.
void tv_dcb_disturb();
// Waits for the DCB FIFO to drain; a FIFO that never does counts one failure.
void tv_dcb_wait(int32_t& failures);

// Shared with the set-up: the board-version decode (level-5 lines), the display-multiplexer
// initialization and the back-end resets and loads.
void tv_decode_bdvers();
int32_t tv_plix_init();
int32_t tv_dac_reset();
int32_t tv_jorl3_reset();
int32_t tv_tull_rev();
// Loads the timing named by `token`; false when it has no data.
bool tv_load_timing(uint32_t token);
// The DAC pixel-clock PLL for `token`.
void tv_load_pll(uint32_t token);
void tv_timing_stop();
void tv_tull_ramp();
void tv_gamma_ramp();

// The diagnostic commands.
int64_t ravel_nic_probe(int argc, char** argv);
int64_t tv_setport(int argc, char** argv);
int64_t tv_setboard(int argc, char** argv);
int64_t tv_probe(int argc, char** argv);
int64_t tv_issolid(int argc, char** argv);
int64_t tv_fennfifoinit(int argc, char** argv);
int64_t tv_plixinit(int argc, char** argv);
int64_t tv_setnumsarn4s(int argc, char** argv);
int64_t tv_set_0ge(int argc, char** argv);
int64_t tv_gfxreset(int argc, char** argv);
int64_t tv_queryGE(int argc, char** argv);
int64_t tv_reset(int argc, char** argv);

int64_t tv_jorl3addrsbus(int argc, char** argv);
int64_t tv_jorl3databus(int argc, char** argv);
int64_t tv_jorl3addrsuniq(int argc, char** argv);
int64_t tv_jorl3patrn(int argc, char** argv);
int64_t tv_jorl3internalreg(int argc, char** argv);
int64_t tv_jorl3reset(int argc, char** argv);
int64_t tv_jorl3init(int argc, char** argv);
int64_t tv_tullrev(int argc, char** argv);
int64_t tv_tulldatabus(int argc, char** argv);
int64_t tv_tulladdrsbus(int argc, char** argv);
int64_t tv_tulladdrsuniq(int argc, char** argv);
int64_t tv_tullpatrn(int argc, char** argv);
int64_t tv_dacreset(int argc, char** argv);
int64_t tv_dacmodereg(int argc, char** argv);
int64_t tv_dacaddrreg(int argc, char** argv);
int64_t tv_clrpaletteaddrUniq(int argc, char** argv);
int64_t tv_clrpalettewalkbit(int argc, char** argv);
int64_t tv_clrpalettepatrn(int argc, char** argv);
int64_t tv_plixdcbreg(int argc, char** argv);
