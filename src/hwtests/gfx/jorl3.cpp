// What the graphics tests share (the compare and report steps, the DCB helpers, the test-code
// rows), and the Jorl3 video controller: its SRAM and register tests, its reset and its video
// timings.
#include <cstring>
#include <vector>

#include "diag/msg.h"
#include "hwtests/gfx/tavri.h"
#include "machine/machine.h"
#include "runtime/numbers.h"

// Indexed by TvTestRow in tv_report, so its order must match that enum; the Tull1 rows repeat the
// Tull0 order, and PLIX0 to PLIX7 close the table.
const test_code tv_test_codes[TV_TEST_ROWS] = {
    {"Tull0 Address Bus", "TUL001"},     {"Tull0 Data Bus", "TUL002"},
    {"Tull0 Address Uniqness", "TUL003"}, {"Tull0 Pattern", "TUL004"},
    {"Tull1 Address Bus", "TUL101"},     {"Tull1 Data Bus", "TUL102"},
    {"Tull1 Address Uniqness", "TUL103"}, {"Tull1 Pattern", "TUL104"},
    {"Jorl3 Address Bus", "JLT001"},     {"Jorl3 Data Bus", "JLT002"},
    {"Jorl3 Address Uniqness", "JLT003"}, {"Jorl3 Pattern", "JLT004"},
    {"Jorl3 Register", "JLT005"},        {"DAC Color Palette Addr Bus", "DAC001"},
    {"DAC Color Palette Addr Uniq", "DAC002"}, {"DAC Color Palette Patrn", "DAC003"},
    {"DAC Mode Reg", "DAC005"},          {"DAC Addr Reg", "DAC006"},
    {"PLIX0 DCB Reg", "PLX001"},         {"PLIX1 DCB Reg", "PLX101"},
    {"PLIX2 DCB Reg", "PLX201"},         {"PLIX3 DCB Reg", "PLX301"},
    {"PLIX4 DCB Reg", "PLX401"},         {"PLIX5 DCB Reg", "PLX501"},
    {"PLIX6 DCB Reg", "PLX601"},         {"PLIX7 DCB Reg", "PLX701"},
};

// Both sides are masked first, e.g. 0x2ff under 0xff compares as 0xff; every pair is logged at
// TRACE, and a mismatch is logged at ERROR and adds 1.
void tv_compare(const char* name, uint32_t addr, uint32_t expected, uint32_t received, uint32_t mask,
                int32_t& failures) {
  expected &= mask;
  received &= mask;
  msg_printf(TRACE, "%s addr: %x exp: %x, rcv: %x\n", name, addr, expected, received);
  if (expected == received) return;
  msg_printf(ERROR, "%s failed at addr: %x exp: %x, rcv: %x\n", name, addr, expected, received);
  ++failures;
}

// Returns report_pass_fail's result for the row; on any failure also names a FRU chosen by whether
// numSarn4s is 2.
int64_t tv_report(TvTestRow row, int32_t failures) {
  const int64_t r = report_pass_fail(&tv_test_codes[row], failures);
  if (failures) msg_printf(SUM, "The faulty FRU is %s\n", tv.numSarn4s == 2 ? "KX20" : "KX10");
  return r;
}

void tv_dcb_disturb() {
  msg_printf(TRACE, "Corrupting the DCB Bus...\n");
  // Three fixed words to the palette port put other values on the DCB; tests call it between a
  // write and its read-back.
  for (uint16_t v : {0x3003, 0x0f00, 0x1602}) tv_write16(tvreg::PALETTE, v);
}

// Polls the low 5 bits of DCB_LEVEL up to 100000 times and returns at the first zero; a timeout
// logs the last level and adds one failure, but the caller carries on.
void tv_dcb_wait(int32_t& failures) {
  constexpr int BOUND = 100000;
  uint32_t level = 0;
  for (int n = 0; n < BOUND; ++n)
    if (!(level = tv_read32(tvreg::DCB_LEVEL) & 0x1f)) return;
  msg_printf(ERROR, "DCB FIFO not draining (level 0x%x)\n", level);
  ++failures;
}

// ---- Video timings --------------------------------------------------------------------------

namespace {

// Commands written whole to JORL3_INDEX.
constexpr uint32_t TIMING_STOP = 0x1f000100, TIMING_RUN = 0x1f000000, CLEAR_FLAGS = 0x1e000000, NOP = 0x1d000000;
// SRAM_WORDS is the uniqueness test's span, PATTERN_WORDS the pattern test's, JORL3_REGS the count
// of registers tested and named.
constexpr unsigned SRAM_WORDS = 8192, PATTERN_WORDS = 1370, JORL3_REGS = 20;

// One video timing: every table the Jorl3 and the DAC need is generated from these.
struct Timing {
  const char* name;
  uint32_t token;
  uint16_t width, height, lines;  // lines: the frame's total, blanking included
  uint8_t hz;
};

// The usage text lists them all; the tokens without a timing of their own have no lines.
const Timing kTimings[] = {
    {"CURS_TIMING_TABLE", 0x3, 0, 0, 0, 0},       {"1600_1200_60", 0x159, 1600, 1200, 1250, 60},
    {"1600_1200_60_SOLID", 0x156, 1600, 1200, 1250, 60}, {"1280_1024_76", 0x139, 1280, 1024, 1072, 76},
    {"1280_1024_72", 0x130, 1280, 1024, 1068, 72}, {"1280_1024_60", 0x107, 1280, 1024, 1066, 60},
    {"1280_1024_50", 0x88, 1280, 1024, 1066, 50},  {"1280_492_120ST", 0x1074, 1280, 492, 525, 120},
    {"1280_1024_30I", 0x54, 1280, 1024, 1066, 30}, {"1024_768_60", 0x64, 1024, 768, 806, 60},
    {"1024_768_60p", 0x58, 1024, 768, 806, 60},    {"1024_768_100ST", 0x108, 1024, 768, 816, 100},
    {"1920_1035_60FI", 0x149, 1920, 1035, 1125, 60}, {"1280_959_30RS343", 0x19, 1280, 959, 1000, 30},
    {"TULL_SPECIAL", 0x3, 0, 0, 0, 0},
};

// The first entry with the token and non-zero lines, so 0x3, shared by the two list-only entries,
// finds nothing.
const Timing* find_timing(uint32_t token) {
  for (const Timing& t : kTimings)
    if (t.token == token && t.lines) return &t;
  return nullptr;
}

void dac_set(uint16_t index, uint8_t value) {
  // Same byte order as swap16(index): the index's low byte goes in bits 15..8.
  tv_write16(tvreg::DAC_ADDR, static_cast<uint16_t>((index & 0xff) << 8 | index >> 8));
  tv_write8(tvreg::DAC_DATA, value);
}

// Register in bits 31..24, the value's low 16 bits in 23..8, e.g. jorl3_reg(6, 400) writes
// 0x06019000.
void jorl3_reg(unsigned reg, unsigned value) { tv_write32(tvreg::JORL3_INDEX, reg << 24 | (value & 0xffff) << 8); }

// SRAM words from `a`: a write burst (or a read burst into `out`), a FIFO wait every 64 words.
void sram_write(unsigned a, const uint16_t* words, unsigned n, int32_t& failures) {
  // The address sits from bit 8 up under 0x07000000, e.g. a = 0x1000 gives 0x07100000; the FIFO
  // wait runs before the burst and after every 64th word.
  tv_write32(tvreg::JORL3_INDEX, (a << 8) + 0x07000000);
  tv_dcb_wait(failures);
  for (unsigned i = 0; i < n; ++i) {
    tv_write16(tvreg::JORL3_SRAM, words[i]);
    if ((i + 1) % 64 == 0) tv_dcb_wait(failures);
  }
}

void sram_read(unsigned a, uint16_t* out, unsigned n, int32_t& failures) {
  tv_write32(tvreg::JORL3_INDEX, (a << 8) + 0x07000000);
  tv_dcb_wait(failures);
  for (unsigned i = 0; i < n; ++i) {
    out[i] = tv_read16(tvreg::JORL3_SRAM);
    if ((i + 1) % 64 == 0) tv_dcb_wait(failures);
  }
}

uint16_t sram_word(unsigned a, int32_t& failures) {
  uint16_t w = 0;
  sram_read(a, &w, 1, failures);
  return w;
}

}  // namespace

// Unknown and list-only tokens write nothing. For 1600_1200_60: 1600 × 5 / 4 = 2000, × 1250 × 60 /
// 1000 = 150000 kHz, so the bytes are 150, 0, 60 and 0x81 (width above 1280), written to DAC
// indices 0x10 to 0x13.
void tv_load_pll(uint32_t token) {
  const Timing* t = find_timing(token);
  if (!t) return;
  // Pixel clock in kHz with a quarter of blanking on each line.
  const uint32_t khz = static_cast<uint32_t>(uint64_t{t->width} * 5 / 4 * t->lines * t->hz / 1000);
  const uint8_t pll[4] = {static_cast<uint8_t>(khz / 1000 & 0xff), static_cast<uint8_t>(khz % 1000 / 4),
                          static_cast<uint8_t>(t->hz), static_cast<uint8_t>(t->width > 1280 ? 0x81 : 0x80)};
  for (uint16_t i = 0; i < 4; ++i) dac_set(static_cast<uint16_t>(0x10 + i), pll[i]);
}

// Loads the PLL for token 0x159 before stopping timing, then clears flags and sends NOP; the SRAM
// and register tests all begin with it.
void tv_timing_stop() {
  tv_load_pll(0x159);
  tv_write32(tvreg::JORL3_INDEX, TIMING_STOP);
  msg_printf(TRACE, "Video Timing Stopped. \n");
  msg_printf(TRACE, "dcr = 0x%x\n", 0);
  tv_write32(tvreg::JORL3_INDEX, CLEAR_FLAGS);
  tv_write32(tvreg::JORL3_INDEX, NOP);
}

// Returns false before touching hardware when the token has no timing; true only when no FIFO wait
// timed out during the SRAM write.
bool tv_load_timing(uint32_t token) {
  const Timing* t = find_timing(token);
  if (!t) return false;
  tv_load_pll(token);
  tv_write32(tvreg::JORL3_INDEX, TIMING_STOP);
  // The frame table at 0, the line sequence after it: words 0..79 of the SRAM.
  uint16_t table[80];
  const uint16_t blank = static_cast<uint16_t>(t->lines - t->height);
  // Eight words, then eight zeros; for 1600_1200_60 they are 1250, 1200, 50, 1600, 400, 60, 16,
  // 64.
  const uint16_t frame[16] = {t->lines, t->height, blank, t->width, static_cast<uint16_t>(t->width / 4), t->hz, 16, 64};
  std::memcpy(table, frame, sizeof frame);
  // 32 entries of height / 32, then 32 of blank / 32 + 1; for 1600_1200_60 that is 37 and 2.
  for (unsigned i = 0; i < 64; ++i) table[16 + i] = static_cast<uint16_t>(i < 32 ? t->height / 32 : blank / 32 + 1);
  int32_t failures = 0;
  sram_write(0, table, 80, failures);
  // Registers 8 and 9 get 0 and 16, the SRAM words where the frame table and the line sequence
  // were just written; register 10 gets the frame's lines.
  jorl3_reg(6, t->width / 4);
  jorl3_reg(8, 0);
  jorl3_reg(9, 16);
  jorl3_reg(10, t->lines);
  tv_write32(tvreg::JORL3_INDEX, TIMING_RUN);
  return failures == 0;
}

int64_t tv_jorl3init(int argc, char** argv) {
  // The first -t whose value parses wins, attached as "-t0x159" or as the next argument; an
  // unparsed value resets the token and the search goes on. A negative token also prints the usage
  // list, list-only entries included.
  int32_t token = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-t", 2) != 0) continue;
    const char* v = argv[i][2] ? argv[i] + 2 : i + 1 < argc ? argv[i + 1] : nullptr;
    if (v && parse_num32(v, &token)) break;
    token = -1;
  }
  if (token < 0) {
    msg_printf(SUM, "usage: tv_jorl3init -t <timing token>\n");
    for (const Timing& t : kTimings) msg_printf(SUM, "\t%s\t0x%x\n", t.name, t.token);
    return 1;
  }
  if (!tv_load_timing(static_cast<uint32_t>(token))) {
    msg_printf(SUM, "_tavri_Jorl3Init :: Unknown Timing Token Selected..%d\n", token);
    return 1;
  }
  return 0;
}

// ---- Jorl3 SRAM and register tests ---------------------------------------------------------

namespace {

// 34 patterns: 16 walking ones, 16 walking zeros, then 0x0000 and 0xffff, e.g. i = 20 gives
// 0xffef.
uint16_t walk16(unsigned i) {
  if (i < 16) return static_cast<uint16_t>(1u << i);
  if (i < 32) return static_cast<uint16_t>(~(1u << (i - 16)));
  return i == 32 ? 0x0000 : 0xffff;
}
constexpr unsigned WALK16 = 34;

constexpr uint16_t kCycle16[6] = {0x5a5a, 0x3c3c, 0xf0f0, 0xa5a5, 0xc3c3, 0x0f0f};

void sram_test_start(const char* intro) {
  // Timing is stopped before any SRAM access, and flags are cleared once more after it.
  tv_timing_stop();
  tv_write32(tvreg::JORL3_INDEX, CLEAR_FLAGS);
  msg_printf(VERBOSE, intro);
}

// Writes words 0..n-1 from `value(i)`, reads them back in order and compares.
template <typename F>
void sram_fill_check(const char* name, unsigned n, F value, int32_t& failures) {
  std::vector<uint16_t> words(n), back(n);  // this run's, on the processor running it
  for (unsigned i = 0; i < n; ++i) words[i] = value(i);
  sram_write(0, words.data(), n, failures);
  sram_read(0, back.data(), n, failures);
  for (unsigned i = 0; i < n; ++i) tv_compare(name, i, words[i], back[i], 0xffff, failures);
}

// Names in register order, used only in messages.
const char* const kJorl3Regs[JORL3_REGS] = {
    "JORL3_VID_EP",           "JORL3_CURS_EP",         "JORL3_CURS_X_LOC",   "JORL3_CURS_Y_LOC",
    "JORL3_DID_EP1",          "JORL3_DID_EP2",         "JORL3_SCAN_LENGTH",  "JORL3_RAM_ADDR",
    "JORL3_VT_FRAME_TBL_PTR", "JORL3_VT_LINE_SEQ_PTR", "JORL3_VT_LINES_RUN", "JORL3_VERT_LINE_COUNT",
    "JORL3_CURS_TBL_PTR",     "JORL3_WORKING_CURS_Y",  "JORL3_CUR_CURSOR_X", "JORL3_UNUSED",
    "JORL3_DID_FRAMETAB1",    "JORL3_DID_LINETAB1",    "JORL3_DID_FRAMETAB2", "JORL3_DID_LINETAB2",
};

// How one config bit is reported when set and when clear, and whether a set bit counts as an
// error.
struct ConfigBit {
  const char *set, *clear;
  int32_t set_level, clear_level;
  bool set_is_error;
};

// Entry b describes bit b of the config word.
const ConfigBit kConfigBits[] = {
    {"Jorl3 - Normal Operation :  %d\t", "Jorl3 - SoftReset:  %d\t", TRACE, TRACE, false},
    {"Fast Mode, Monitor Pixel >= 85Mhz:  %d\n", "Slow Mode, Monitor Pixel < 85Mhz:  %d\n", TRACE, TRACE, false},
    {"\nCursor Error Occurred:   %d  \n", "Cursor Flag :  %d  \n", ERROR, TRACE, true},
    {"\nDID1 Fifo Underflow :  %d  \n", "DID1 Fifo Underflow Flag Cleared : %d\n", DETAIL, TRACE, false},
    {"\nDID2 Fifo Underflow :  %d  \n", "DID2 Fifo Underflow Flag Cleared : %d\n", DETAIL, TRACE, false},
    {"\nVTG Fifo Underflow :  %d  \n", "VTG Fifo Underflow Flag Cleared : %d\t", ERROR, TRACE, true},
    {"\nJorl3 Revision  Wrong :  %d should be 0\n", "Jorl3 Revision \t:  %d\n", ERROR, TRACE, true},
};

}  // namespace

int64_t tv_jorl3addrsbus(int, char**) {
  sram_test_start("Jorl3 SRAM Address Bus: Walking Ones & Zeros Test\n");
  int32_t failures = 0;
  for (unsigned i = 0; i < WALK16; ++i) {
    const uint16_t p = walk16(i), inv = static_cast<uint16_t>(~p);
    // Bits 0 and 15 are cleared from the pattern, e.g. 0x8000 gives address 0 and 0xfffe gives
    // 0x7ffe; each word holds ~p and is read back right after the disturb.
    const unsigned a = p & 0x7ffe;
    sram_write(a, &inv, 1, failures);
    tv_dcb_disturb();
    tv_compare("Jorl3 SRAM Addr Bus Test", a, inv, sram_word(a, failures), 0xffff, failures);
  }
  return tv_report(TV_JORL3_ADDR, failures);
}

int64_t tv_jorl3databus(int, char**) {
  sram_test_start("Jorl3 SRAM Data Bus: Walking Ones & Zeros Test\n");
  int32_t failures = 0;
  // Each pattern goes to word 0 alone.
  for (unsigned i = 0; i < WALK16; ++i) {
    const uint16_t p = walk16(i);
    sram_write(0, &p, 1, failures);
    msg_printf(TRACE, "tavri_Jorl3DataBusTest: Loaded the data 0x%x\n", p);
    tv_dcb_disturb();
    tv_compare("Jorl3 SRAM Data Bus Test", 0, p, sram_word(0, failures), 0xffff, failures);
  }
  return tv_report(TV_JORL3_DATA, failures);
}

int64_t tv_jorl3addrsuniq(int, char**) {
  sram_test_start("Jorl3 SRAM Address Uniqueness Test\n");
  int32_t failures = 0;
  const char* name = "Jorl3 SRAM Address Uniqueness Test";
  // Word i gets i, then ~i cut to 16 bits, e.g. 0x1234, then 0xedcb.
  sram_fill_check(name, SRAM_WORDS, [](unsigned i) { return static_cast<uint16_t>(i); }, failures);
  sram_fill_check(name, SRAM_WORDS, [](unsigned i) { return static_cast<uint16_t>(~i); }, failures);
  return tv_report(TV_JORL3_UNIQ, failures);
}

int64_t tv_jorl3patrn(int, char**) {
  sram_test_start("Jorl3 SRAM Pattern Test\n");
  int32_t failures = 0;
  // Six passes over the first 1370 words, pass k starting the cycle k places on.
  for (unsigned k = 0; k < 6; ++k) {
    const auto c = [&](unsigned j) { return kCycle16[(j + k) % 6]; };
    msg_printf(TRACE, "Filling SRAM sequentially with %x %x %x %x %x %x\n", c(0), c(1), c(2), c(3), c(4), c(5));
    sram_fill_check("Jorl3 SRAM Pattern Test", PATTERN_WORDS, c, failures);
  }
  return tv_report(TV_JORL3_PATRN, failures);
}

int64_t tv_jorl3internalreg(int, char**) {
  tv_timing_stop();
  msg_printf(VERBOSE, "Jorl3 Internal Register Test\n");
  tv_write32(tvreg::JORL3_INDEX, CLEAR_FLAGS);
  int32_t failures = 0;
  for (unsigned i = 0; i < WALK16; ++i) {
    const uint16_t p = walk16(i);
    // Each register is written through the index port and read through select and data, compared
    // over all 16 bits: 34 × 20 = 680 checks.
    for (unsigned r = 0; r < JORL3_REGS; ++r) {
      jorl3_reg(r, p);
      tv_write8(tvreg::JORL3_SELECT, static_cast<uint8_t>(r));
      const uint16_t v = tv_read16(tvreg::JORL3_DATA);
      msg_printf(TRACE, "Jorl3 %s Test reg %d exp %x rcv %x\n", kJorl3Regs[r], r, p, v);
      if (v == p) continue;
      msg_printf(ERROR, "Jorl3 %s Test -ERROR- reg %d exp %x rcv %x\n", kJorl3Regs[r], r, p, v);
      ++failures;
    }
  }
  return tv_report(TV_JORL3_REG, failures);
}

// Beyond tv_timing_stop it only reads the word at select 0x1f. Bits 0 to 6 are reported through
// kConfigBits, and bits 2, 5 and 6 count as errors when set; with bit 6 clear, bits 8..7 are shown
// instead, e.g. 0x181 shows 3 and gives no errors.
int32_t tv_jorl3_reset() {
  tv_timing_stop();
  tv_write8(tvreg::JORL3_SELECT, 0x1f);
  const uint16_t c = tv_read16(tvreg::JORL3_DATA);
  msg_printf(TRACE, "=======   Jorl3 Config Info ====\n ");
  int32_t errors = 0;
  for (unsigned b = 0; b < std::size(kConfigBits); ++b) {
    const ConfigBit& f = kConfigBits[b];
    const bool set = (c >> b) & 1;
    const uint32_t shown = b == 6 && !set ? (c >> 7) & 3 : set;
    msg_printf(set ? f.set_level : f.clear_level, set ? f.set : f.clear, shown);
    errors += set && f.set_is_error;
  }
  msg_printf(TRACE, "=======   Jorl3 Config Info ====\n ");
  return errors;
}

int64_t tv_jorl3reset(int, char**) { return tv_jorl3_reset(); }
