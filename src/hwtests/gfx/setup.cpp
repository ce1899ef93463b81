// Graphics board discovery and set-up: the probe of the crossbar ports by part number, the
// choice of the board under test, its set-up (link, FIFO thresholds, DCB timing, board
// versions) and the queries the field script chooses its tests by.
#include <cstring>
#include <string>

#include "diag/msg.h"
#include "hwtests/gfx/tavri.h"
#include "machine/cpu.h"
#include "machine/fpu.h"
#include "machine/machine.h"
#include "runtime/fault.h"
#include "runtime/nic.h"
#include "runtime/numbers.h"

namespace {

// The probe commands scan crossbar ports 9 through 14. tv_setboard starts from tv.port instead,
// and fenn4_probe accepts any port from 8 to 15.
constexpr uint32_t FIRST_PORT = 9, LAST_PORT = 14;
// Part numbers are compared against bits 12–27 of the widget ID word. The manufacturer number is
// compared against bits 1–11.
constexpr uint32_t PART_PELMO = 0xc002, PART_TAVRI = 0xc003, PART_BREVIK = 0xc013, MFG_TAVRI = 0x2aa;
// Link registers sit 0x40 apart, one block per port, indexed by the port's low three bits (see
// vexa_link).
constexpr uint64_t VEXA_LINK_STATUS = 0x10000114, VEXA_LINK_AUX = 0x1000013c, VEXA_LINK_RESET = 0x10000134;
constexpr int SCREEN_WIDTH = 1344, SCREEN_HEIGHT = 1024;
// The number of extra polls dcb_setup makes before it reports that the FIFO does not drain.
constexpr int DCB_WAIT_READS = 100000;

// Each port owns a 16 MB window. For example, port 9 gives 0x10000000 + (9 << 24) = 0x19000000,
// which is the default base in tavri_board.
constexpr uint64_t window_phys(uint32_t port) { return 0x10000000 + (uint64_t{port} << 24); }
// Only port & 7 selects the block. For example, the status register of port 9 is 0x10000114 + 1 *
// 0x40 = 0x10000154, and port 14 uses 6 * 0x40.
uint64_t vexa_link(uint64_t reg, uint32_t port) { return PHYS_TO_UNCACHED(reg + (port & 7) * 0x40); }

// One DCB timing write: `off` is relative to tvreg::DCB_CONTROL, `value` is written there, and
// `line` is the trace format that prints the address, the read-back value and the written value.
struct DcbTiming {
  uint64_t off;
  uint32_t value;
  const char* line;
};

// dcb_setup writes these in table order, reading each register back right after its write.
const DcbTiming kDcbTiming[] = {
    {0x038, 0x318c, "dcbctrl_quib1 0x%x  Rd 0x%x, Wr 0x%x\n"},
    {0x030, 0x108c, "dcbctrl_dac 0x%x  Rd 0x%x, Wr 0x%x\n"},
    {0x018, 0x108c, "dcbctrl_tullall 0x%x  Rd 0x%x Wr 0x%x \n"},
    {0x020, 0x108c, "dcbctrl_tull0 0x%x  Rd 0x%x Wr 0x%x \n"},
    {0x028, 0x108c, "dcbctrl_tull1 0x%x  Rd 0x%x Wr 0x%x \n"},
    {0x040, 0x210a, "dcbctrl_jorl3 0x%x  Rd 0x%x Wr 0x%x \n"},
    {0x048, 0x108c, "dcbctrl_bdvers 0x%x  Rd 0x%x Wr 0x%x \n"},
    {0x008, 0x1088, "dcbctrl_pcd 0x%x  Rd 0x%x Wr 0x%x \n"},
};

struct Threshold {
  uint64_t off;
  uint32_t value;
};
// Offsets in the board window with the threshold value written to each. Both tavri_init and the
// tv_fennfifoinit command write the same table.
const Threshold kFifoThresholds[] = {{0x60008, 2},  {0x40000, 40}, {0x40008, 20}, {0x40010, 10},
                                     {0x40020, 40}, {0x40028, 20}, {0x40030, 10}};

void write_fifo_thresholds() {
  for (const Threshold& t : kFifoThresholds) tv_write32(t.off, t.value);
}

// The link check: 1 only when a widget is present and its link alive.
int link_alive(uint32_t port) {
  msg_printf(TRACE, "Entering _tavri_islinkalive...\n");
  // Bit 5 of the auxiliary register is taken as presence and bit 31 of the status register as link
  // alive. Both are read from this port's block.
  const uint32_t present = (reg_read32(vexa_link(VEXA_LINK_AUX, port)) >> 5) & 1;
  const uint32_t alive = reg_read32(vexa_link(VEXA_LINK_STATUS, port)) >> 31;
  msg_printf(TRACE, "widget_present bit is 0x%x\n", present);
  msg_printf(TRACE, "alive bit is 0x%x \n", alive);
  if (!present) msg_printf(TRACE, "Widget Not Present in port 0x%x \n", port);
  else if (!alive) msg_printf(TRACE, "Widget Present in 0x%x: Link not alive\n", port);
  else msg_printf(TRACE, "Widget Present in 0x%x: link is alive\n", port);
  msg_printf(TRACE, "Leaving _tavri_islinkalive...\n");
  return present && alive;
}

// The host-interface probe of the board at `base`: 1 for a Tavri host interface.
int fenn4_probe(uint64_t base, uint32_t port) {
  msg_printf(TRACE, "Entering _tavri_fenn4probe...\n");
  if (port < 8 || port > 15) {
    msg_printf(TRACE, " invalid port \n");
    return 0;
  }
  // A dead or absent link is rejected before the window is read, so the ID is only read when the
  // link answers.
  if (!link_alive(port)) return 0;
  const uint32_t id = reg_read32(base + tvreg::WID_ID);
  // The ID word splits into manufacturer (bits 1–11), part (bits 12–27) and revision (bits 28–31).
  const uint32_t mfg = (id >> 1) & 0x7ff, rev = id >> 28, part = (id >> 12) & 0xffff;
  msg_printf(TRACE, "rv_widget_id 0x%x\n", id);
  msg_printf(TRACE, "mfg 0x%x; rev 0x%x; part 0x%x\n", mfg, rev, part);
  if (mfg != MFG_TAVRI || part != PART_TAVRI) {
    msg_printf(TRACE, "Incorrect Fenn4 Widget ID:-\n\t\tMFG_NUM 0x%x; REV_NUM 0x%x; PART_NUM 0x%x\n", mfg, rev, part);
    return 0;
  }
  // Revisions 0 and 1 only print a warning; the board is still accepted and 1 is returned.
  if (rev >= 2) msg_printf(TRACE, "Fenn4 Revision is 0x%x \n", rev);
  else msg_printf(SUM, "WARNING: Prototype Fenn4 Revision 0x%x\n", rev);
  msg_printf(TRACE, "Leaving _tavri_fenn4probe\n");
  return 1;
}

// Drains posted writes, programs the DCB timing, turns the host interface on and waits for its
// FIFOs; 0, or 1 when they never drain.
int dcb_setup(uint32_t g) {
  wbflush();
  for (const DcbTiming& t : kDcbTiming) {
    tv_write32(tvreg::DCB_CONTROL + t.off, t.value);
    msg_printf(TRACE, t.line, tv_addr(tvreg::DCB_CONTROL + t.off), tv_read32(tvreg::DCB_CONTROL + t.off), t.value);
  }
  // `g` is ORed into the low bits. tavri_init and tv_setboard both pass 1, which sets bit 0, the
  // bit that tv_set_0ge later clears.
  tv_write32(tvreg::FENN_CONFIG, g | 0x5888);
  int rc = 0;
  // Polls until the command level (low byte) is under 110 and the DCB level (low five bits) is at
  // most 14. For example, level 14 gives (14 + 1) / 2 = 7 < 8 and passes, while 15 gives 8 and
  // keeps waiting. After DCB_WAIT_READS + 1 polls the loop gives up.
  for (int n = 0;; ++n) {
    const uint32_t level = tv_read32(tvreg::DCB_LEVEL) & 0x1f;
    if ((tv_read32(tvreg::CMD_LEVEL) & 0xff) < 110 && (level + 1) / 2 < 8) break;
    if (n == DCB_WAIT_READS) {
      msg_printf(ERROR, "DCB FIFO not draining (level 0x%x)\n", level);
      rc = 1;
      break;
    }
  }
  // This write happens whether or not the FIFO drained, so a timeout still leaves BDVER0
  // programmed.
  tv_write32(tvreg::BDVER0, 0xe8000000);
  return rc;
}

// Sets the fixed 1344 x 1024 screen size that every set-up path records.
void set_screen() {
  tv.screen_width = SCREEN_WIDTH;
  tv.screen_height = SCREEN_HEIGHT;
}

// A protected read: false when it bus-errored.
bool probe_read(uint64_t va) {
  // A bus error during the read surfaces as FaultTaken while the hook is in scope. eret_return is
  // called before false is returned.
  try {
    FaultHook hook;
    (void)reg_read32(va);
  } catch (const FaultTaken&) {
    eret_return();
    return false;
  }
  return true;
}

// The PROM text field by field: "Key: value  ", a new indented line for each Part: or NIC: group
// and after four values.
void print_prom_text(int32_t level, const std::string& text) {
  std::string out;
  int count = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Fields are split on ';'. A missing final ';' ends the field at the end of the text, and a
    // trailing ';' sets `at` to the text size, which ends the loop without adding an empty field.
    const size_t end = std::min(text.find(';', at), text.size());
    const std::string field = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = field.find(':');
    // rfind(x, 0) == 0 is a prefix test. For example, "Part:12;Name:KX10;Serial:7" prints a new
    // six-space indented line, then "Part: 12  Name: KX10  Serial: 7  ".
    if (field.rfind("Part:", 0) == 0 || field.rfind("NIC:", 0) == 0) {
      out += field.rfind("NIC:", 0) == 0 ? "\n         " : "\n      ";
      count = 0;
    } else if (count == 4) {
      out += "\n      ";
      count = 0;
    }
    // Only the first colon gets a space after it; a field without a colon is copied unchanged.
    out += colon == std::string::npos ? field : field.substr(0, colon) + ": " + field.substr(colon + 1);
    out += "  ";
    ++count;
  }
  msg_printf(level, "%s\n", out);
}

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

int32_t ravel_port_probe(uint32_t port, const char* name, bool compare) {
  const uint64_t base = PHYS_TO_UNCACHED(window_phys(port));
  // The checks short-circuit in order: presence bit, link-alive bit, then three protected reads. A
  // port that bus-errors is therefore reported as having no device rather than faulting.
  const bool answers = (reg_read32(vexa_link(VEXA_LINK_AUX, port)) & 0x20) &&
                       (reg_read32(vexa_link(VEXA_LINK_STATUS, port)) & 0x80000000u) &&
                       probe_read(base + tvreg::WID_ID_PORT) && probe_read(base + tvreg::WID_STAT) &&
                       probe_read(base + tvreg::WID_CONTROL + 4);
  if (!answers) {
    msg_printf(SUM, "No device seen at port 0x%x\n", port);
    return 0;
  }
  // The part number is taken from WID_ID_PORT here, with the same bit field fenn4_probe uses on
  // WID_ID.
  const uint32_t id = reg_read32(base + tvreg::WID_ID_PORT), part = (id >> 12) & 0xffff;
  std::string text;
  if (part == PART_PELMO) {
    // For a Pelmo the NIC is read at physical window address + 0xb4, not through the uncached
    // mapping. Without compare, 0 is returned after printing.
    nic_read_all(window_phys(port) + 0xb4, text);
    if (!compare) {
      msg_printf(SUM, "pelmo(%d): ", id >> 28);
      print_prom_text(SUM, text);
      return 0;
    }
    // Passes when "Name:" followed by the requested name appears anywhere in the text, for example
    // "Name:Vorsk" with the default name.
    if (contains(text, (std::string("Name:") + name).c_str())) return 0;
    msg_printf(ERROR, "pelmo(%d):\nBad/Missing NIC on %s board, port 0x%x\n", id >> 28, name, port);
    msg_printf(SUM, "The Name field in the NIC was not %s. Here is what was read from the NIC: \n\n", name);
    print_prom_text(SUM, text);
    return 1;
  }
  if (part == PART_TAVRI) {
    nic_read_all(nic_graphics_register(port), text);
    if (!compare) {
      print_prom_text(SUM, text);
      return PART_TAVRI;
    }
    // With compare, a Tavri must name one of the four boards. Its text then must contain none of
    // the listed error phrases; the first phrase found fails the port with 1.
    if (!contains(text, "Name:KX10") && !contains(text, "Name:KX20") && !contains(text, "Name:KXR10") &&
        !contains(text, "Name:KXR20")) {
      msg_printf(ERROR, "Fenn4: Bad/Missing NIC on graphics board, port 0x%x\n", port);
      msg_printf(SUM, "The Name field in the NIC was not KX10, KX20, KXR10, or KXR20. Here is what was read from "
                      "the NIC: \n\n");
      print_prom_text(SUM, text);
      return 1;
    }
    for (const char* bad : {"data not available", "nic_match_rom", "loop in NIC", "crc16", "unreadable"}) {
      if (!contains(text, bad)) continue;
      msg_printf(ERROR, "LORF: Bad/Missing NIC on LORF board, port 0x%x\n", port);
      msg_printf(SUM, "Here is what was read from the NIC: \n\n");
      print_prom_text(SUM, text);
      return 1;
    }
    print_prom_text(VERBOSE, text);
    return 0;
  }
  // A Brevik returns its part number in both modes, so the caller can tell it apart from pass (0)
  // and fail (1).
  if (part == PART_BREVIK) {
    msg_printf(VERBOSE, "Brevik board seen in port 0x%x\n", port);
    return PART_BREVIK;
  }
  msg_printf(VERBOSE, "unknown widget partno=0x%x\n", part);
  return 0;
}

// The board query of tv_reset: -1 when the colour-map revision is bad.
int32_t board_query() {
  // Zeroes the record so that fields not decoded below print as 0.
  tv.hinv = {};
  tv_decode_bdvers();
  // Selects JORL3 register 31 before its data port is read; bits 6–7 of that read become Jorl3Rev.
  tv_write8(tvreg::JORL3_SELECT, 31);
  tv_hinv& h = tv.hinv;
  h.Jorl3Rev = (tv_read16(tvreg::JORL3_DATA) >> 6) & 3;
  const int32_t rev = tv_tull_rev();
  msg_printf(TRACE, "Tull0Rev %x\t", rev);
  // A revision above 3 only warns. For example, rev 8 warns and then fails the next check, because
  // 8 & 7 = 0.
  if (rev > 3) {
    msg_printf(SUM, "WARNING, TULL REVISION GREATER THAN EXPECTED.\n");
    msg_printf(SUM, "SOFTWARE MAY NOT BE COMPATIBLE\n");
  }
  // Returns -1 before TullRev is stored, leaving it 0 in the record.
  if ((rev & 7) < 2) {
    msg_printf(ERROR, "Tull0Rev %x\n", rev);
    return -1;
  }
  h.TullRev = static_cast<uint32_t>(rev);
  const uint8_t b = tv_read8(tvreg::TULL1_REV);
  msg_printf(TRACE, "TullBRevReg %x\n", b);
  // Bit 6 of the TULL1 revision byte gives VidBdPresent and bits 4–6 give RARev.
  h.VidBdPresent = (b >> 6) & 1;
  h.RARev = (b >> 4) & 7;
  // The DAC is read indirectly: write the register index to DAC_ADDR, then read DAC_DATA. Index
  // 0x0b00 gives DacRev and 0x0300 gives DacId.
  tv_write16(tvreg::DAC_ADDR, 0x0b00);
  h.DacRev = tv_read8(tvreg::DAC_DATA);
  tv_write16(tvreg::DAC_ADDR, 0x0300);
  h.DacId = tv_read8(tvreg::DAC_DATA);
  msg_printf(TRACE, "ProductId = %x ,  MonitorType = %x ,  VidBdPresent = %x\n", h.ProductId, h.MonitorType,
             h.VidBdPresent);
  msg_printf(TRACE, "RARev = %x , RBRev = %x , GDRev = %x\n", h.RARev, h.RBRev, h.GDRev);
  msg_printf(TRACE, "RA_TRAMs = %x , RB_TRAMs = %x\n", tv.numTRAMs, tv.numTRAMs);
  msg_printf(TRACE, "TullRev = %x , Jorl3Rev = %x , Quib1Rev = %x\n", h.TullRev, h.Jorl3Rev, h.Quib1Rev);
  msg_printf(TRACE, "Fenn3Rev = %x , Dolo11Rev = %x\n", h.Fenn3Rev, h.Dolo11Rev);
  msg_printf(TRACE, "Sarn4Rev = %x,  Wex1Rev = %x , TRAMRev = %x\n", h.Sarn4Rev, h.Wex1Rev, h.TRAMRev);
  msg_printf(TRACE, "GEs = %x , REs = %x\n", h.GEs, h.REs);
  msg_printf(TRACE, "DAC Revision = %x , DAC Id = %x\n", h.DacRev, h.DacId);
  msg_printf(TRACE, "======\t\tTAVRI\tHINV\t======\n");
  return 0;
}

// The set-up of tv_reset: 0, or non-zero when a step failed.
int32_t tavri_init() {
  msg_printf(TRACE, "Initialize DCB registers\n");
  // Thresholds are written before dcb_setup, which then waits for the FIFO levels to settle.
  write_fifo_thresholds();
  int32_t rc = dcb_setup(1);
  tv.hinv = {};
  msg_printf(TRACE, "======     TAVRI   HINV    ======\n");
  tv_decode_bdvers();
  // An unknown product decodes to zero render engines, which makes the set-up fail with 1.
  if (!tv.numSarn4s) rc = 1;
  set_screen();
  msg_printf(TRACE, "tavri_Init: rbrev = 0x%x\n", tv.hinv.RBRev);
  msg_printf(TRACE, "tavri_Init: ProductId = 0x%x\n", tv.hinv.ProductId);
  msg_printf(TRACE, "tavri_Init: bdvers1 = 0x%x\n", tv_read32(tvreg::BDVER1));
  msg_printf(TRACE, "tavri_Init: bdvers0 = 0x%x\n", tv_read32(tvreg::BDVER0));
  const int32_t plix = tv_plix_init();
  msg_printf(TRACE, "tavri_Init Complete...\n");
  // A non-zero result from the multiplexer set-up takes precedence over the DCB or product failure
  // code.
  return plix ? plix : rc;
}

// The console driver's identification and set-up of the board: it loads the standard timing.
bool console_board_init() { return tv_load_timing(0x107); }

}  // namespace

// The single board record shared by every graphics command. Its accessors all address through
// tv.base.
tavri_board tv;

// Each accessor adds the offset to tv.base, so tv_set_base must select the port first.
uint8_t tv_read8(uint64_t off) { return reg_read8(tv_addr(off)); }
uint16_t tv_read16(uint64_t off) { return reg_read16(tv_addr(off)); }
uint32_t tv_read32(uint64_t off) { return reg_read32(tv_addr(off)); }
void tv_write8(uint64_t off, uint8_t v) { reg_write8(tv_addr(off), v); }
void tv_write16(uint64_t off, uint16_t v) { reg_write16(tv_addr(off), v); }
void tv_write32(uint64_t off, uint32_t v) { reg_write32(tv_addr(off), v); }

void tv_set_base(uint32_t port) {
  tv.port = port;
  tv.base = PHYS_TO_UNCACHED(window_phys(port));
}

void tv_decode_bdvers() {
  const uint32_t r0 = tv_read32(tvreg::BDVER0), r1 = tv_read32(tvreg::BDVER1);
  msg_printf(TRACE, "BdVer0_Reg 0x%x\t", r0);
  msg_printf(TRACE, "BdVer1_Reg 0x%x\n", r1);
  // Only the top byte of each register is decoded.
  const uint32_t v0 = r0 >> 24, v1 = r1 >> 24;
  tv_hinv& h = tv.hinv;
  h.GEs = v1 & 3;
  h.GDRev = (v1 >> 2) & 3;
  // Worked example: BDVER1 = 0x6d000000 gives v1 = 0x6d, so GEs = 1, GDRev = 3 and ProductId = 3.
  h.ProductId = (v1 >> 5) & 3;
  h.RA_TRAMs = v0 & 3;
  // Product 3 has two render engines and reads RB_TRAMs from bits 2–3 of v0. Product 2 has one
  // engine and a fixed RBRev of 7. Any other product has none.
  if (h.ProductId == 3) {
    tv.numSarn4s = 2;
    h.RBRev = 0;
    h.RB_TRAMs = (v0 >> 2) & 3;
  } else if (h.ProductId == 2) {
    tv.numSarn4s = 1;
    h.RBRev = 7;
    h.RB_TRAMs = 0;
    tv.solid = 1;
  } else {
    msg_printf(ERROR, "Unknown Tavri ProductId %d\n", h.ProductId);
    tv.numSarn4s = 0;
  }
  h.REs = static_cast<uint32_t>(tv.numSarn4s);
  // Texture RAMs are counted only when RA_TRAMs is 1 and some engine exists. For example, v0 = 5
  // with product 3 gives 4 TRAMs and solid = 0. This line decides `solid` in every case, including
  // the product-2 branch.
  const bool tex = h.RA_TRAMs == 1 && tv.numSarn4s;
  tv.numTRAMs = tex ? 4 : 0;
  tv.solid = tex ? 0 : 1;
  msg_printf(TRACE, "tavri_gfx_info: numSarn4s = %d, numTRAMs = %d\n", tv.numSarn4s, tv.numTRAMs);
}

int64_t tv_setport(int argc, char** argv) {
  // Resets the port to 9 on every call, even when no argument follows. That early return leaves
  // tv.base unchanged.
  tv.port = 9;
  if (argc < 2) {
    msg_printf(TRACE, " tv_setport <port#>\n");
    return 0;
  }
  int32_t port = 0;
  // The parsed port is passed to fenn4_probe unchecked, and fenn4_probe rejects ports outside
  // 8–15.
  parse_num32(argv[1], &port);
  msg_printf(SUM, " port set to %d\n", port);
  tv_set_base(static_cast<uint32_t>(port));
  msg_printf(TRACE, "tvbase 0x%x port 0x%x\n", tv.base, tv.port);
  return fenn4_probe(tv.base, tv.port);
}

int64_t tv_setboard(int, char**) {
  msg_printf(TRACE, "Entering tavri_setboard...\n");
  bool found = false;
  // The scan starts at the current tv.port and stops after the first board found. Because the loop
  // exits without calling tv_set_base again, tv stays on that port; when nothing is found, tv is
  // left on port 14.
  for (uint32_t p = tv.port; p <= LAST_PORT && !found; ++p) {
    tv_set_base(p);
    msg_printf(TRACE, "tvbase 0x%x port 0x%x\n", tv.base, tv.port);
    if (!fenn4_probe(tv.base, p)) continue;
    found = true;
    msg_printf(TRACE, "rv_control 0x%x\n", p | 0x4200);
    msg_printf(SUM, " QUENTA found in port 0x%x\n", p);
    msg_printf(TRACE, " Entering _tavri_fenn4linkreset()...\n");
    // The link is reset before the window is used; the delay that follows lets it come back before
    // WID_CONTROL is written. For port 9 that write is 0x4209.
    reg_write32(vexa_link(VEXA_LINK_RESET, p), 1);
    msg_printf(TRACE, " Leaving _tavri_fenn4linkreset()...\n");
    us_delay(1000);
    tv_write32(tvreg::WID_CONTROL, p | 0x4200);
  }
  if (!found) {
    msg_printf(SUM, " QUENTA not found in any ports (8-15)\n");
    return 0;
  }
  dcb_setup(1);
  tv.hinv = {};
  msg_printf(TRACE, "======\t\tTAVRI\tHINV\t======\n");
  tv_decode_bdvers();
  set_screen();
  return 1;
}

// Probes every port without changing the board under test.
int64_t tv_probe(int, char**) {
  // The whole record is copied because each probe moves tv.base. For example, boards at ports 9
  // and 12 return 12; no board returns 0.
  const tavri_board saved = tv;
  int64_t last = 0;
  for (uint32_t p = FIRST_PORT; p <= LAST_PORT; ++p) {
    tv_set_base(p);
    msg_printf(TRACE, "tvbase 0x%x port 0x%x\n", tv.base, tv.port);
    if (fenn4_probe(tv.base, p)) last = p;
  }
  tv = saved;
  return last;
}

// Returns the `solid` value from the last tv_decode_bdvers, or 0 before any decode.
int64_t tv_issolid(int, char**) { return tv.solid; }

int64_t tv_fennfifoinit(int, char**) {
  msg_printf(TRACE, "Entering tavri_fenn_fifo_init...\n");
  write_fifo_thresholds();
  msg_printf(TRACE, "Leaving tavri_fenn_fifo_init...\n");
  return 0;
}

int64_t tv_set_0ge(int, char**) {
  msg_printf(TRACE, "Setting to 0 GE\n");
  // Read-modify-write, so only bit 0 of FENN_CONFIG changes.
  tv_write32(tvreg::FENN_CONFIG, tv_read32(tvreg::FENN_CONFIG) & ~1u);
  return 0;
}

int64_t tv_gfxreset(int, char**) { return 0; }

int64_t tv_queryGE(int, char**) {
  msg_printf(SUM, "%d GE's found in the SYSTEM\n", tv.hinv.GEs);
  return tv.hinv.GEs;
}

int64_t tv_setnumsarn4s(int argc, char** argv) {
  if (argc < 2) {
    msg_printf(VERBOSE, "Number of ZARK in this system: %d\n", tv.numSarn4s);
    return tv.numSarn4s;
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "-q")) continue;
    // Accepts both "-c5" and "-c 5". "-q" is skipped. Each valid value overwrites the last, and
    // any other argument or unparsable number prints usage and returns 0.
    if (a[0] == '-' && a[1] == 'c') {
      const char* n = a[2] ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
      int32_t v = 0;
      if (n && parse_num32(n, &v)) {
        tv.numSarn4s = v;
        continue;
      }
    }
    msg_printf(SUM, "Usage: -c [number]\n");
    return 0;
  }
  return tv.numSarn4s;
}

int64_t tv_plixinit(int, char**) { return tv_plix_init(); }

int64_t tv_reset(int argc, char** argv) {
  tv.hinv = {};
  // "-s" is recognized only as the first argument.
  const bool keep = argc > 1 && !std::strcmp(argv[1], "-s");
  // The console set-up and tavri_init run first. A failure in tavri_init, the DAC reset or the
  // JORL3 reset returns 1 before any timing or ramp load.
  console_board_init();
  msg_printf(VERBOSE, "Tavri Initialize\n");
  if (tavri_init()) {
    msg_printf(ERROR, "tavri_Init not properly Initialized\n");
    return 1;
  }
  msg_printf(VERBOSE, "Tavri DacReset\n");
  if (tv_dac_reset()) {
    msg_printf(ERROR, "tavri_DacReset not properly Reset\n");
    return 1;
  }
  msg_printf(VERBOSE, "Tavri Jorl3 Reset\n");
  if (tv_jorl3_reset()) {
    msg_printf(ERROR, "tavri_Jorl3Reset not properly Reset\n");
    return 1;
  }
  // With -s the console keeps its timing, which is the standard one too.
  tv_load_timing(0x107);
  set_screen();
  msg_printf(VERBOSE, "Loading Tulls with a Linear Ramp\n");
  tv_tull_ramp();
  msg_printf(VERBOSE, "Loading Gamma Tables with a Linear Ramp\n");
  tv_gamma_ramp();
  // Sets the coprocessor-usable bits CU0 and CU1, then zeroes FPU control register 31, the
  // floating-point control and status register.
  set_sr(get_sr() | SR_CU0 | SR_CU1);
  fp::ctc1(31, 0);
  // Its -1 result is not checked; the board is marked initialized either way.
  board_query();
  tv.initialized = true;
  if (!keep) tv_load_timing(0x107);
  return 0;
}

int64_t ravel_nic_probe(int argc, char** argv) {
  char name[80] = "Vorsk";
  int32_t only = -1;
  bool compare = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* rest = a[0] == '-' && a[1] ? a + 2 : nullptr;
    // "-c" must stand alone; "-cX" falls through to usage. "-n" and "-p" take their value attached
    // or as the next argument.
    if (rest && a[1] == 'c' && !*rest) {
      compare = true;
      continue;
    }
    if (rest && (a[1] == 'n' || a[1] == 'p')) {
      const char* v = *rest ? rest : i + 1 < argc ? argv[++i] : nullptr;
      if (v && a[1] == 'n') {
        // The array was zero-filled at its declaration and the copy stops at 79 characters, so
        // name[79] stays the terminator.
        std::strncpy(name, v, sizeof name - 1);  // at most 79 characters
        continue;
      }
      if (v && parse_num32(v, &only)) continue;
    }
    msg_printf(SUM, "Usage: -n <optional name> -p <optional port number> -c (do comparison, default is no "
                    "comparison\n");
    return 0;
  }
  const uint32_t top = only >= 0 ? static_cast<uint32_t>(only) : LAST_PORT;
  const uint32_t bottom = only >= 0 ? static_cast<uint32_t>(only) : FIRST_PORT;
  int64_t sum = 0;
  bool tavri = false, brevik = false;
  // Scans from the top port down, inclusive of `bottom`. Starting at top + 1 with a post-decrement
  // keeps "-p 0" from wrapping: p becomes 0, is probed once, and then the 0 > 0 test stops the
  // loop.
  for (uint32_t p = top + 1; p-- > bottom;) {
    const int32_t r = ravel_port_probe(p, name, compare);
    tavri |= r == PART_TAVRI;
    brevik |= r == PART_BREVIK;
    sum += r;
  }
  // With compare, the result is the sum of the per-port results. Without it, Tavri outranks
  // Brevik, so a Tavri anywhere returns 0xc003 even when a Brevik is also present.
  if (compare) return sum;
  return tavri ? PART_TAVRI : brevik ? PART_BREVIK : 0;
}
