// The colour path on the display-control bus: the two colour maps (TULL), the DAC with its gamma
// palette, and the display multiplexers (PLIX): their RAM and register tests, the resets and
// the linear ramps the set-up loads.
#include <cstring>
#include <vector>

#include "diag/msg.h"
#include "hwtests/gfx/tavri.h"
#include "machine/machine.h"
#include "runtime/numbers.h"

namespace {

// MAP_ENTRIES and PALETTE_ENTRIES bound the map and palette tests; the two PLIX counts are the
// sizes of the main and overlay mode register files walked by plix_test and tv_plix_init.
constexpr unsigned MAP_ENTRIES = 8192, PALETTE_ENTRIES = 256, PLIX_MAIN_REGS = 32, PLIX_OVL_REGS = 8;
constexpr int32_t LOAD_TRACE = 6;  // one line per entry loaded or read

// Swaps the two low bytes and drops every bit above 15, e.g. 0x1234 becomes 0x3412; addresses
// reach the 16-bit ports in this order.
uint16_t swap16(uint32_t v) { return static_cast<uint16_t>((v & 0xff) << 8 | (v >> 8 & 0xff)); }

// ---- Colour maps ---------------------------------------------------------------------------

void tull_prepare() {
  // Called before any map access; selects with 1 and writes 0xff000000 at word index 1, the same
  // write plix_test and tv_plix_init make to each PLIX they select.
  tv_write8(tvreg::PLIX_SELECT, 1);
  tv_write8(tvreg::PLIX_INDEX, 1);
  tv_write32(tvreg::PLIX_WORD, 0xff000000);
}

void tull_mode(uint32_t mode) {
  tv_write8(tvreg::PLIX_INDEX, 4);
  tv_write32(tvreg::TULL_MODE, mode);
}
// Write mode 0x43ff differs from normal mode 0x3ff only in bit 14; tull_mode sets PLIX_INDEX to 4
// before each, and every map access below runs between the two.
void tull_write_mode() { tull_mode(0x43ff); }
void tull_normal_mode() { tull_mode(0x3ff); }

// Entries a.. of both maps through the all-maps ports; `values` are 0xRRGGBB.
void tull_write(unsigned a, const uint32_t* values, unsigned n, int32_t& failures) {
  // A FIFO timeout only adds a failure; the writes still go out.
  tv_dcb_wait(failures);
  for (unsigned i = 0; i < n; ++i) {
    // The address, sent twice and byte-swapped, is reloaded only at i = 0, 32, 64 and so on, so
    // the 31 writes after each reload carry no address of their own.
    if (i % 32 == 0) {
      tull_write_mode();
      tv_write16(tvreg::TULL_ADDR, swap16(a + i));
      tv_write16(tvreg::TULL_ADDR, swap16(a + i));
    }
    const uint32_t v = values[i] & 0xffffff;
    msg_printf(LOAD_TRACE, "LoadTull addr %x R %x G %x B %x\n", a + i, v >> 16, (v >> 8) & 0xff, v & 0xff);
    // The colour moves to bits 31..8, e.g. 0x123456 goes out as 0x12345600.
    tv_write32(tvreg::TULL_DATA, v << 8);
  }
  tull_normal_mode();
}

// Any non-zero map reads map 1 through its own port and start register. Unlike tull_write, every
// entry gets its own address, and each word is shifted right 8 to return 0xRRGGBB.
void tull_read(unsigned map, unsigned a, uint32_t* out, unsigned n, int32_t& failures) {
  const uint64_t port = map ? tvreg::TULL1_READ : tvreg::TULL0_READ;
  tv_dcb_wait(failures);
  tull_write_mode();
  // 0xff1f is swap16(0x1fff), the last of the 8192 entries; the read from it is discarded before
  // the start register is written and the real reads begin.
  tv_write16(tvreg::TULL_ADDR, 0xff1f);
  (void)tv_read32(port);
  msg_printf(TRACE, "Throw away first read\n");
  tv_write8(map ? tvreg::TULL1_START : tvreg::TULL0_START, 0);
  for (unsigned i = 0; i < n; ++i) {
    tv_write16(tvreg::TULL_ADDR, swap16(a + i));
    out[i] = tv_read32(port) >> 8;
  }
  tull_normal_mode();
}

// Only the low 24 bits are compared; a mismatch is logged at ERROR and the bool adds exactly 1.
void tull_compare(const char* name, unsigned map, unsigned addr, uint32_t expected, uint32_t received,
                  int32_t& failures) {
  expected &= 0xffffff;
  received &= 0xffffff;
  const bool bad = expected != received;
  msg_printf(bad ? ERROR : TRACE, "%s Tull %d addr: %x exp: %x, rcv: %x\n", name, map, addr, expected, received);
  failures += bad;
}

// Only an argument equal to 1 selects map 1; no argument or any other value selects map 0.
unsigned map_argument(int argc, char** argv) {
  int32_t m = 0;
  if (argc > 1) parse_num32(argv[1], &m);
  return m == 1 ? 1 : 0;
}

// For map 1, adds the gap between TV_TULL1_ADDR and TV_TULL0_ADDR, so every map-0 row needs its
// map-1 row at that same distance.
TvTestRow tull_row(TvTestRow map0_row, unsigned map) {
  return static_cast<TvTestRow>(map0_row + (map ? TV_TULL1_ADDR - TV_TULL0_ADDR : 0));
}

// Fills entries first.. of both maps from `value(i)`, reads map `map` back and compares.
template <typename F>
void tull_fill_check(const char* name, unsigned map, unsigned first, unsigned n, F value, int32_t& failures) {
  std::vector<uint32_t> values(n), back(n);  // this run's, on the processor running it
  for (unsigned i = 0; i < n; ++i) values[i] = value(i) & 0xffffff;
  // Both maps are written but only `map` is read back; FIFO timeouts from either step count as
  // failures alongside data mismatches.
  tull_write(first, values.data(), n, failures);
  tull_read(map, first, back.data(), n, failures);
  for (unsigned i = 0; i < n; ++i) tull_compare(name, map, first + i, values[i], back[i], failures);
}

constexpr uint32_t kCycle32[6] = {0x5a5a5a5a, 0x3c3c3c3c, 0xf0f0f0f0, 0xa5a5a5a5, 0xc3c3c3c3, 0x0f0f0f0f};

}  // namespace

// Revisions are read as 3-bit fields in write mode. Above 4 on either map only warns; below 2 on
// either returns -1, map 0 checked first; otherwise map 0's revision is returned, e.g. 3 and 2
// give 3, while 3 and 1 give -1.
int32_t tv_tull_rev() {
  tull_write_mode();
  const int32_t r0 = tv_read8(tvreg::TULL0_REV) & 7, r1 = tv_read8(tvreg::TULL1_REV) & 7;
  tull_normal_mode();
  msg_printf(TRACE, "TULL0 revision = %d TULL1 revision = %d\n", r0, r1);
  if (r0 > 4 || r1 > 4) msg_printf(SUM, "WARNING TULL REVISION GREATER THAN EXPECTED.\nSOFTWARE MAY NOT BE COMPATIBLE\n");
  if (r0 < 2) {
    msg_printf(ERROR, "TULL Revisions Mismatch\nTULL0 revision %d Should be %d or %d\n", r0, 2, 3);
    return -1;
  }
  if (r1 < 2) {
    msg_printf(ERROR, "TULL Revisions Mismatch\nTULL1 revision %d Should be %d or %d\n", r1, 2, 3);
    return -1;
  }
  return r0;
}

int64_t tv_tullrev(int, char**) { return tv_tull_rev(); }

int64_t tv_tulldatabus(int argc, char** argv) {
  const unsigned map = map_argument(argc, argv);
  tull_prepare();
  msg_printf(VERBOSE, "TULL%d data bus test\n", map);
  int32_t failures = 0;
  // A walking one for i < 8, a walking zero after, copied into all three channels at entry 0, e.g.
  // i = 9 gives 0xfd and entry 0xfdfdfd.
  for (unsigned i = 0; i < 16; ++i) {
    const uint32_t v = i < 8 ? 1u << i : ~(1u << (i - 8)) & 0xff, entry = v * 0x010101;
    uint32_t back = 0;
    tull_write(0, &entry, 1, failures);
    tv_dcb_disturb();
    tull_read(map, 0, &back, 1, failures);
    tull_compare("Tull_DataBus_Test ", map, 0, entry, back, failures);
  }
  return tv_report(tull_row(TV_TULL0_DATA, map), failures);
}

int64_t tv_tulladdrsbus(int argc, char** argv) {
  const unsigned map = map_argument(argc, argv);
  tull_prepare();
  msg_printf(VERBOSE, "TULL %d Address Bus Test\n", map);
  int32_t failures = 0;
  // A walking one, then a walking zero, over 13 address bits, e.g. i = 15 gives 0x1ffb.
  const auto pattern = [](unsigned i) { return i < 13 ? 1u << i : ~(1u << (i - 13)) & 0x1fff; };
  // All 26 writes precede all reads, so two patterns reaching one entry leave only the later value
  // there; each entry holds the 24-bit complement of its address, e.g. 0x1ffb holds 0xffe004.
  for (unsigned i = 0; i < 26; ++i) {
    const uint32_t v = ~pattern(i) & 0xffffff;
    tull_write(pattern(i) & 0x1fff, &v, 1, failures);
  }
  for (unsigned i = 0; i < 26; ++i) {
    uint32_t back = 0;
    tull_read(map, pattern(i) & 0x1fff, &back, 1, failures);
    tull_compare("Tull_AddrsBus_Test ", map, pattern(i) & 0x1fff, ~pattern(i), back, failures);
  }
  return tv_report(tull_row(TV_TULL0_ADDR, map), failures);
}

int64_t tv_tulladdrsuniq(int argc, char** argv) {
  const unsigned map = map_argument(argc, argv);
  tull_prepare();
  msg_printf(VERBOSE, "TULL%d Address Uniqueness Test\n", map);
  int32_t failures = 0;
  const char* name = "Tull_AddrsUniq_Test ";
  // Entry i first gets its low byte in every channel, then that byte's complement, e.g. entry
  // 0x1234 gets 0x343434 and then 0xcbcbcb.
  tull_fill_check(name, map, 0, MAP_ENTRIES, [](unsigned i) { return (i & 0xff) * 0x010101; }, failures);
  tull_fill_check(name, map, 0, MAP_ENTRIES, [](unsigned i) { return (~i & 0xff) * 0x010101; }, failures);
  return tv_report(tull_row(TV_TULL0_UNIQ, map), failures);
}

int64_t tv_tullpatrn(int argc, char** argv) {
  int32_t map = 0, first = 0, last = MAP_ENTRIES - 1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Only -w, -f and -l count; the !a[1] test rejects a bare "-", which strchr alone would let
    // through because it also finds the terminating zero of "wfl".
    if (a[0] != '-' || !std::strchr("wfl", a[1]) || !a[1]) continue;
    // The value is attached, as in "-f100", or is the next argument, which is then consumed; a
    // trailing option with nothing after it is ignored.
    const char* v = a[2] ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
    if (!v) continue;
    parse_num32(v, a[1] == 'w' ? &map : a[1] == 'f' ? &first : &last);
  }
  const unsigned m = map == 1 ? 1 : 0;
  // Both bounds wrap modulo 8192 after the unsigned cast, e.g. -1 becomes 8191 and 9000 becomes
  // 808.
  const unsigned lo = static_cast<unsigned>(first) % MAP_ENTRIES, hi = static_cast<unsigned>(last) % MAP_ENTRIES;
  tull_prepare();
  msg_printf(VERBOSE, "saddr %d eaddr %d \n", lo, hi);
  msg_printf(VERBOSE, "TULL%d Pattern Test\n", m);
  int32_t failures = 0;
  // When hi is below lo no pass runs and zero failures are reported. In pass k the j-th entry
  // counted from lo gets kCycle32[(j + k) % 6], e.g. k = 2, j = 5 gives 0x3c3c3c.
  for (unsigned k = 0; k < 6 && hi >= lo; ++k) {
    const auto c = [&](unsigned j) { return kCycle32[(j + k) % 6]; };
    msg_printf(VERBOSE, "Loop %d Writing Pattern\n", k);
    msg_printf(VERBOSE, "0x%x 0x%x 0x%x 0x%x 0x%x 0x%x\n", c(0), c(1), c(2), c(3), c(4), c(5));
    tull_fill_check("Tull_Patrn_Test", m, lo, hi - lo + 1, c, failures);
  }
  if (failures) msg_printf(SUM, " Failed  \n");
  return tv_report(tull_row(TV_TULL0_PATRN, m), failures);
}

// Both maps get a grey ramp repeating every 256 entries, e.g. entry 0x1ff gets 0xffffff; FIFO
// timeouts counted here are dropped.
void tv_tull_ramp() {
  int32_t failures = 0;
  tull_prepare();
  std::vector<uint32_t> ramp(MAP_ENTRIES);
  for (unsigned i = 0; i < MAP_ENTRIES; ++i) ramp[i] = (i & 0xff) * 0x010101;
  tull_write(0, ramp.data(), MAP_ENTRIES, failures);
}

// ---- DAC and palette -----------------------------------------------------------------------

namespace {

// The DAC table: a pattern section, then the 20-entry walking section.
constexpr uint16_t kDacTable[] = {0x35a, 0x23c, 0x1f0, 0x3a5, 0x2c3, 0x10f, 0x0ff, 0x0ff, 0x000, 0x000,
                                  0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080, 0x100, 0x200,
                                  0x0fe, 0x0fd, 0x0fb, 0x0f7, 0x0ef, 0x0df, 0x0bf, 0x07f, 0x2ff, 0x1ff};
// The walking section starts at index 10: single bits 0x001 to 0x200, then walking zeros.
constexpr unsigned DAC_WALK = 10, DAC_WALK_ENTRIES = 20;

// The index's low byte sits in bits 15..8, so callers pass swap16(index) or a literal such as
// 0x0d00 for index 0x0d.
void dac_address(uint16_t a) { tv_write16(tvreg::DAC_ADDR, a); }

// The three channels of the palette, 10-bit values in bits 31..22.
struct Palette {
  uint32_t ch[3][PALETTE_ENTRIES];
  // Only the low 10 bits of each value survive the shift by 22; k is passed through because a
  // plain function pointer cannot capture a loop counter.
  void fill(uint32_t (*value)(unsigned i, unsigned ch, unsigned k), unsigned k) {
    for (unsigned c = 0; c < 3; ++c)
      for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) ch[c][i] = value(i, c, k) << 22;
  }
};

// Starts at palette address 0; each entry goes out as three words in channel order, a 10-bit v as
// (v >> 2) << 8 | (v & 3), e.g. 0x2c3 as 0xb003. The FIFO wait follows each entry whose index is
// not a multiple of 4.
void palette_write(const Palette& p, unsigned n, uint32_t mask, int32_t& failures) {
  dac_address(swap16(0));
  tv_dcb_wait(failures);
  for (unsigned i = 0; i < n; ++i) {
    uint32_t v[3];
    for (unsigned c = 0; c < 3; ++c) {
      v[c] = (p.ch[c][i] >> 22) & mask;
      tv_write16(tvreg::PALETTE, static_cast<uint16_t>((v[c] >> 2) << 8 | (v[c] & 3)));
    }
    msg_printf(LOAD_TRACE, "Writing i = %x, r = %x g = %x b = %x\n", i, v[0], v[1], v[2]);
    if (i % 4) tv_dcb_wait(failures);
  }
}

// Undoes palette_write's packing, e.g. 0xb003 back to 0x2c3, ignoring bits 7..2, and stores the
// result in bits 31..22 like the expected palette.
void palette_read(Palette& p, unsigned n, int32_t& failures) {
  dac_address(swap16(0));
  tv_dcb_wait(failures);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned c = 0; c < 3; ++c) {
      const uint16_t w = tv_read16(tvreg::PALETTE);
      p.ch[c][i] = (static_cast<uint32_t>(w >> 8) << 2 | (w & 3)) << 22;
    }
    msg_printf(LOAD_TRACE, "Read i = %x, r = %x g = %x b = %x\n", i, p.ch[0][i] >> 22, p.ch[1][i] >> 22,
               p.ch[2][i] >> 22);
    if (i % 4) tv_dcb_wait(failures);
  }
}

// Counts per channel, so one entry can add up to three failures; every pair is logged at TRACE and
// mismatches again at ERROR.
int32_t palette_compare(const char* const names[3], const Palette& exp, const Palette& rcv, unsigned n) {
  int32_t failures = 0;
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned i = 0; i < n; ++i) {
      const uint32_t e = (exp.ch[c][i] >> 22) & 1023, r = (rcv.ch[c][i] >> 22) & 1023;
      msg_printf(TRACE, "%s i=%d, exp=%x, rcv=%x\n", names[c], i, e, r);
      if (e == r) continue;
      msg_printf(ERROR, "%s i=%d, exp=%x, rcv=%x\n", names[c], i, e, r);
      ++failures;
    }
  return failures;
}

// Writes `exp`'s first n entries, reads them back into a cleared palette and compares.
int32_t palette_round(const char* const names[3], const Palette& exp, unsigned n) {
  // One static receive palette, shared by every call and zeroed before each read.
  static Palette rcv;
  std::memset(&rcv, 0, sizeof rcv);
  int32_t failures = 0;
  palette_write(exp, n, 1023, failures);
  palette_read(rcv, n, failures);
  // The result adds FIFO timeouts from both bursts to the data mismatches.
  return failures + palette_compare(names, exp, rcv, n);
}

Palette g_palette;

}  // namespace

int32_t tv_dac_reset() {
  // Mode 3, 2, 3 in that order, then 0x89 at index 5, the same value kProgram later writes at
  // 0x0500.
  for (uint8_t m : {3, 2, 3}) tv_write8(tvreg::DAC_MODE, m);
  tv_write8(tvreg::DAC_ADDR_LO, 5);
  tv_write8(tvreg::DAC_DATA, 0x89);
  dac_address(0x0d00);
  tv_write8(tvreg::DAC_DATA, 0x40);
  dac_address(0x0000);
  int32_t errors = 0;
  // Address 0 was just selected, so any read of 0x100 or more, a non-zero high byte, counts as one
  // error.
  if (const uint16_t a = tv_read16(tvreg::DAC_ADDR); a >= 0x100) {
    msg_printf(ERROR, "tavri_DacReset Addr Reg 0 Exp = 0x0 Rev= 0x%x\n", a >> 8);
    ++errors;
  }
  dac_address(0x0300);
  const uint8_t id = tv_read8(tvreg::DAC_DATA);
  // Index 3 reading 0x76 only warns and makes index 0x0b expect 0 instead of 1; any other value
  // but 0x79 is an error.
  const bool older = id == 0x76;
  if (older) {
    msg_printf(VERBOSE, "WARNING -- OLDER DAC in Use!\n");
  } else if (id != 0x79) {
    msg_printf(ERROR, "tavri_DacReset Addr Reg %x Exp = 0x%x Rev= 0x%x\n", 3, 0x79, id);
    ++errors;
  }
  dac_address(0x0b00);
  if (const uint8_t rev = tv_read8(tvreg::DAC_DATA); rev != (older ? 0 : 1)) {
    msg_printf(ERROR, "tavri_DacReset Addr Reg %x Exp = 0x%x Rev= 0x%x\n", 0xb, 1, rev);
    ++errors;
  }
  struct Program {
    uint16_t address;
    uint8_t value;
    const char* name;
  };
  // Written in this order; 0x0402 selects index 0x0204, since the low byte comes first.
  static const Program kProgram[] = {
      {0x0400, 0xff, "DAC RESET :- TAVRI_DAC_PIXMASK_ADDR"}, {0x0500, 0x89, "DAC RESET :- TAVRI_DAC_CMD1_ADDR"},
      {0x0600, 0xe4, "DAC RESET :- TAVRI_DAC_CMD2_ADDR"},    {0x0700, 0xc0, "DAC RESET :- MTAVRI_DAC_CMD3_ADDR"},
      {0x0800, 0x06, "DAC RESET :- TAVRI_DAC_CMD4_ADDR"},    {0x0402, 0x01, "DAC RESET :- TAVRI_DAC_CURS_ADDR"},
  };
  for (const Program& p : kProgram) {
    dac_address(p.address);
    tv_write8(tvreg::DAC_DATA, p.value);
  }
  // Read back in the same order, the address moving to the next entry only after each read; the
  // log shows each address swapped into index form.
  dac_address(0x0400);
  for (size_t i = 0; i < std::size(kProgram); ++i) {
    const Program& p = kProgram[i];
    tv_compare(p.name, swap16(p.address), p.value, tv_read8(tvreg::DAC_DATA), 0xff, errors);
    if (i + 1 < std::size(kProgram)) dac_address(kProgram[i + 1].address);
  }
  return errors;
}

int64_t tv_dacreset(int, char**) { return tv_dac_reset(); }

int64_t tv_dacmodereg(int, char**) {
  msg_printf(VERBOSE, "DAC Mode Register Test\n");
  const uint8_t saved = tv_read8(tvreg::DAC_MODE);
  int32_t failures = 0;
  // Each walking entry is written as its low byte and checked under 0xff, e.g. 0x2ff goes out and
  // is compared as 0xff; the saved value is restored afterwards.
  for (unsigned i = 0; i < DAC_WALK_ENTRIES; ++i) {
    const uint16_t e = kDacTable[DAC_WALK + i];
    tv_write8(tvreg::DAC_MODE, static_cast<uint8_t>(e));
    tv_dcb_disturb();
    tv_compare("Dac Mode Reg Test", 0, e, tv_read8(tvreg::DAC_MODE), 0xff, failures);
  }
  tv_write8(tvreg::DAC_MODE, saved);
  return tv_report(TV_DAC_MODE, failures);
}

int64_t tv_dacaddrreg(int, char**) {
  msg_printf(VERBOSE, "DAC Address Register Test\n");
  constexpr unsigned ENTRIES = 28;
  int32_t failures = 0;
  // The first 28 table entries; the 8-bit pass writes the low address byte and reads it back from
  // bits 15..8 of the 16-bit port.
  for (unsigned i = 0; i < ENTRIES; ++i) {
    const uint16_t e = kDacTable[i];
    tv_write8(tvreg::DAC_ADDR_LO, static_cast<uint8_t>(e));
    tv_compare("Dac Addr Reg Test (8-Bit)", i, e, tv_read16(tvreg::DAC_ADDR) >> 8, 0xff, failures);
  }
  for (unsigned i = 0; i < ENTRIES; ++i) {
    const uint16_t e = kDacTable[i];
    // Written swapped and swapped back after reading, with only the low byte compared, e.g. 0x35a
    // goes out as 0x5a03 and is checked as 0x5a.
    dac_address(swap16(e));
    tv_compare("Dac Addr Reg Test (16-Bit)", i, e, swap16(tv_read16(tvreg::DAC_ADDR)), 0xff, failures);
  }
  return tv_report(TV_DAC_ADDR, failures);
}

int64_t tv_clrpalettewalkbit(int, char**) {
  msg_printf(VERBOSE, "Color Palette Walking Bit: DataBus Test\n");
  static const char* const names[3] = {"Red Palette Data WalkBit Test", "Grn Palette Data WalkBit Test",
                                       "Blu Palette Data WalkBit Test"};
  // Every channel of entry i gets walking entry i % 20, e.g. entry 25 gets 0x020.
  g_palette.fill([](unsigned i, unsigned, unsigned) -> uint32_t { return kDacTable[DAC_WALK + i % DAC_WALK_ENTRIES]; },
                 0);
  return tv_report(TV_DAC_PAL_ADDR, palette_round(names, g_palette, PALETTE_ENTRIES));
}

int64_t tv_clrpaletteaddrUniq(int, char**) {
  msg_printf(VERBOSE, "Color Palette Address Uniquness Test\n");
  static const char* const names[3] = {"Red Palette Addr Uniq Test", "Grn Palette Addr Uniq Test",
                                       "Blu Palette Addr Uniq Test"};
  g_palette.fill([](unsigned i, unsigned, unsigned) -> uint32_t { return i; }, 0);
  int32_t failures = palette_round(names, g_palette, PALETTE_ENTRIES - 1);
  // Entries 0 to 3 only: i & 3 goes into bits 9..8 with a per-channel low byte, e.g. green entry 2
  // is 0x2aa.
  g_palette.fill([](unsigned i, unsigned c, unsigned) -> uint32_t {
    static constexpr uint32_t low[3] = {0x55, 0xaa, 0xcc};
    return (i & 3) << 8 | low[c];
  }, 0);
  failures += palette_round(names, g_palette, 4);
  return tv_report(TV_DAC_PAL_UNIQ, failures);
}

int64_t tv_clrpalettepatrn(int, char**) {
  msg_printf(VERBOSE, "Color Pallette Pattern Test\n");
  static const char* const names[3] = {"Red Palette Patrn Test", "Grn Palette Patrn Test", "Blu Palette Patrn Test"};
  int32_t failures = 0;
  // Seven passes over entries 0 to 254; in pass k every channel of entry i gets kDacTable[(k + i)
  // % 7], e.g. k = 3, i = 5 gives kDacTable[1].
  for (unsigned k = 0; k < 7; ++k) {
    const auto d = [&](unsigned j) { return kDacTable[(k + j) % 7]; };
    msg_printf(TRACE, "Loop= %d, Filling GAMMA RAM with:\n", k);
    msg_printf(TRACE, "%x %x %x %x %x %x %x\n", d(0), d(1), d(2), d(3), d(4), d(5), d(6));
    g_palette.fill([](unsigned i, unsigned, unsigned pass) -> uint32_t { return kDacTable[(pass + i) % 7]; }, k);
    failures += palette_round(names, g_palette, PALETTE_ENTRIES - 1);
  }
  return tv_report(TV_DAC_PAL_PATRN, failures);
}

void tv_gamma_ramp() {
  int32_t failures = 0;
  // Stretches the 8-bit index over 10 bits, e.g. 0x80 gives 0x202 and 0xff gives 0x3ff; FIFO
  // timeouts here are dropped.
  g_palette.fill([](unsigned i, unsigned, unsigned) -> uint32_t { return (i << 2) | (i >> 6); }, 0);
  palette_write(g_palette, PALETTE_ENTRIES, 1023, failures);
}

// ---- Display multiplexers ------------------------------------------------------------------

namespace {

constexpr uint32_t kPlixTable[8] = {0x00000001, 0x00000002, 0x00000004, 0x00000008,
                                    0x10000000, 0x20000000, 0x40000000, 0x80000000};

void plix_index(uint8_t v) { tv_write8(tvreg::PLIX_INDEX, v); }

// The mode file entry r of PLIX (selected) at `port`: index r, then 0.
void plix_mode_index(unsigned r) {
  plix_index(static_cast<uint8_t>(r));
  plix_index(0);
}

// Selects PLIX n as 2n and repeats tv_plix_init's index-1 write; index 4 must read 0 or 1 and
// index 8 must end in nibble 1. The main buffer select is checked over 32 bits, the overlay one
// through its low byte only.
int64_t plix_test(unsigned n) {
  msg_printf(VERBOSE, "TAVRI_PLIX_DCB Register Test\n");
  tv_write8(tvreg::PLIX_SELECT, static_cast<uint8_t>(n * 2));
  plix_index(1);
  tv_write32(tvreg::PLIX_WORD, 0xff000000);
  plix_index(4);
  int32_t failures = 0;
  const uint32_t rev = tv_read32(tvreg::PLIX_WORD);
  msg_printf(TRACE, "PLIX Revision %x\n", rev);
  if (rev > 1) {
    msg_printf(ERROR, "PLIX Revision exp 0 or 1, rcv 0x%x\n", rev);
    ++failures;
  }
  plix_index(8);
  const uint32_t cap = tv_read32(tvreg::PLIX_WORD);
  msg_printf(TRACE, "PLIX FIFO CAPACITY is %x\n", cap);
  if ((cap & 0xf) != 1) {
    msg_printf(ERROR, "PLIX FIFO CAPACITY  exp 0%x rcv 0x%x\n", 1, cap);
    ++failures;
  }
  msg_printf(TRACE, "PLIX MAIN BUFFER Select Register\n");
  for (uint32_t v : kPlixTable) {
    plix_index(0);
    tv_write32(tvreg::PLIX_BUFSEL, v);
    plix_index(0);
    tv_compare("PLIX MAIN BUFFER SELECT REGISTER", 0, v, tv_read32(tvreg::PLIX_BUFSEL), 0xffffffff, failures);
  }
  msg_printf(TRACE, "PLIX OVERLAYBUF Select Register\n");
  for (uint32_t v : kPlixTable) {
    plix_index(4);
    tv_write32(tvreg::PLIX_BUFSEL, v & 0xff);
    plix_index(4);
    tv_compare("PLIX OVERLAYBUF BUFFER SELECT REGISTER", 0, v, tv_read32(tvreg::PLIX_BUFSEL), 0xff, failures);
  }
  struct File {
    const char *title, *name;
    uint64_t port;
    unsigned regs;
    uint32_t mask;
  };
  // Every register of both files gets all eight table words, each written and compared under that
  // file's mask.
  static const File kFiles[] = {
      {"PLIX MAIN MODE Register File\n", "PLIX MAIN MODE Register File", tvreg::PLIX_MAIN_MODE, PLIX_MAIN_REGS, 0x7fffff},
      {"PLIX OVERLAY MODE Register File\n", "PLIX OVERLAY MODE Register File", tvreg::PLIX_OVL_MODE, PLIX_OVL_REGS,
       0x3ff},
  };
  for (const File& f : kFiles) {
    msg_printf(TRACE, f.title);
    for (unsigned r = 0; r < f.regs; ++r)
      for (uint32_t v : kPlixTable) {
        plix_mode_index(r);
        tv_write32(f.port, v & f.mask);
        plix_mode_index(r);
        tv_compare(f.name, r, v, tv_read32(f.port), f.mask, failures);
      }
  }
  return tv_report(static_cast<TvTestRow>(TV_PLIX0 + n), failures);
}

}  // namespace

// An argument tests only PLIX n & 7, e.g. 9 tests PLIX 1; without one, four are tested when
// numSarn4s is 2 and two otherwise, and the tv_report results are summed.
int64_t tv_plixdcbreg(int argc, char** argv) {
  if (argc > 1) {
    int32_t n = 0;
    parse_num32(argv[1], &n);
    return plix_test(static_cast<unsigned>(n) & 7);
  }
  int64_t sum = 0;
  for (unsigned n = 0; n < (tv.numSarn4s == 2 ? 4u : 2u); ++n) sum += plix_test(n);
  return sum;
}

// Each of the 2 × numSarn4s PLIXes, selected as 2n, gets the set-up write and a capacity check;
// one that fails is counted and skipped. The rest get both buffer selects cleared, main mode entry
// 0 set to 0x100 and every other mode entry 0.
int32_t tv_plix_init() {
  int32_t missing = 0;
  for (unsigned n = 0; n < 2u * static_cast<unsigned>(tv.numSarn4s); ++n) {
    tv_write8(tvreg::PLIX_SELECT, static_cast<uint8_t>(2 * n));
    plix_index(1);
    tv_write32(tvreg::PLIX_WORD, 0xff000000);
    plix_index(8);
    if (const uint32_t cap = tv_read32(tvreg::PLIX_WORD); (cap & 0xf) != 1) {
      msg_printf(ERROR, "PLIX %d not responding (capacity 0x%x)\n", n, cap);
      ++missing;
      continue;
    }
    plix_index(0);
    tv_write32(tvreg::PLIX_BUFSEL, 0);
    plix_index(4);
    tv_write32(tvreg::PLIX_BUFSEL, 0);
    for (unsigned r = 0; r < PLIX_MAIN_REGS; ++r) {
      plix_mode_index(r);
      tv_write32(tvreg::PLIX_MAIN_MODE, r == 0 ? 0x100 : 0);
    }
    for (unsigned r = 0; r < PLIX_OVL_REGS; ++r) {
      plix_mode_index(r);
      tv_write32(tvreg::PLIX_OVL_MODE, 0);
    }
  }
  // Select 1 and TULL_MODE 0x3ff at index 4 repeat tull_prepare's select and tull_normal_mode; the
  // return is the number of PLIXes that did not answer.
  tv_write8(tvreg::PLIX_SELECT, 1);
  plix_index(4);
  tv_write32(tvreg::TULL_MODE, 0x3ff);
  return missing;
}
