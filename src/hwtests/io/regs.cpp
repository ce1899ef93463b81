/*
 * Register write/read checks for the Corlan, Vexa, Pelmo, KELT3, DUART and clock, each driven from
 * a constant table that ends in a row with an empty name (a null name for the clock). A row's mode
 * picks its check. Mode 1 rows get the pattern write/read through an Access of the right width,
 * and the register is then restored. Mode 0 rows are compared with their reset value, but only in
 * walk_with_defaults; every other mode is skipped. A Style sets the pattern count and the wording
 * and level of the console lines, so one rw_check serves every chip. Each entry point adds up its
 * failures, adds any identification check and hands the count to report_pass_fail.
 */
#include "hwtests/io/regs.h"

#include <cstring>

#include "diag/msg.h"
#include "diag/report.h"
#include "hwtests/io/chipset.h"
#include "machine/machine.h"

namespace {

// MODE_RW rows get the pattern write/read check. MODE_DEFAULT rows are only read, and only by
// walk_with_defaults. The tables' mode 3 rows match neither, so no walk ever touches them.
constexpr uint32_t MODE_DEFAULT = 0, MODE_RW = 1;

// The patterns are written in turn, each cut to the access width and then to the row mask. For
// example, a 32-bit register with mask 0xffff is written and checked with 0x5a5a, then 0xa5a5,
// then 0xcccc, and so on. The Vexa style uses only the first pattern.
constexpr uint64_t RW_PATTERNS[] = {0x5a5a5a5a5a5a5a5a, 0xa5a5a5a5a5a5a5a5, 0xcccccccccccccccc,
                                    0x3333333333333333, 0xf0f0f0f0f0f0f0f0, 0x0f0f0f0f0f0f0f0f};

// A Corlan row: address is the physical address that goes to the 64-bit access, and it is also
// printed as is. mask marks the bits the write/read compares.
struct corlan_reg {
  const char* name;
  uint64_t address;
  uint64_t mask;
  uint32_t mode;
};

// Interrupt mask registers sit 8 bytes apart, so corlan_imr(3) is 0xff10000 + 24 = 0xff10018.
constexpr uint64_t corlan_imr(int n) { return 0xff10000 + 8 * n; }
// cr_regs writes only the mode 1 rows. Mode 0 rows such as CORLAN_WID_ID are passed over by the
// walk, though cr_regs reads this first row again for the identification.
constexpr corlan_reg CORLAN_REGS[] = {
    {"CORLAN_WID_ID", 0x18000000, 0x1, 0},
    {"CORLAN_WID_STAT", 0x18000008, 0xffff001f, 0},
    {"CORLAN_WID_ERR_UPPER", 0x18000010, 0xffff, 0},
    {"CORLAN_WID_ERR_LOWER", 0x18000018, 0xffffffff, 0},
    {"CORLAN_WID_CONTROL", 0x18000020, 0xffffffff, 3},
    {"CORLAN_WID_REQ_TIMEOUT", 0x18000028, 0xfffff, 1},
    {"CORLAN_WID_ERR_CMDWORD", 0x18000040, 0xffffffff, 0},
    {"CORLAN_WID_LLP", 0x18000048, 0x3ffffff, 0},
    {"CORLAN_WID_TARG_FLUSH", 0x18000050, 0xffffffff, 3},
    {"CORLAN_WID_ERR_TYPE", 0x18000060, 0x3ff7fc0f, 0},
    {"CORLAN_WID_ERR_MASK", 0x18000068, 0xffffffff, 1},
    {"CORLAN_MODE", 0xff00000, 0xffff0fff3fffffff, 0},
    {"CORLAN_WID_PIO_ERR_UPPER", 0x18000070, 0xfff7ffff, 0},
    {"CORLAN_WID_PIO_ERR_LOWER", 0x18000078, 0xffffffff, 0},
    {"CORLAN_WID_PIO_RTO_ADDR", 0x18000090, 0xfffff, 0},
    {"CORLAN_SDRAM_MODE", 0xff00008, 0xfffff, 0},
    {"CORLAN_MEM_REF", 0xff00010, 0xfffff, 0},
    {"CORLAN_MEM_ARB", 0xff00018, 0x1fffff, 0},
    {"CORLAN_MEMCFG0", 0xff00020, 0x803f01ff803f01ff, 3},
    {"CORLAN_MEMCFG1", 0xff00028, 0x803f01ff803f01ff, 3},
    {"CORLAN_MEMCFG2", 0xff00030, 0x803f01ff803f01ff, 3},
    {"CORLAN_MEMCFG3", 0xff00038, 0x803f01ff803f01ff, 3},
    {"CORLAN_FC_MODE", 0xff00040, 0x3fff, 0},
    {"CORLAN_FC_LIMIT", 0xff00048, 0x3ffffff, 0},
    {"CORLAN_FC0_ADDR", 0xff00050, 0xffffffffffffffe0, 1},
    {"CORLAN_FC1_ADDR", 0xff00058, 0xffffffffffffffe0, 1},
    {"CORLAN_FC0_COUNT", 0xff00060, 0xfff, 0},
    {"CORLAN_FC1_COUNT", 0xff00068, 0xfff, 0},
    {"CORLAN_FC0_TIMER", 0xff00070, 0x3ffffff, 0},
    {"CORLAN_FC1_TIMER", 0xff00078, 0x3ffffff, 0},
    {"CORLAN_STATUS", 0xff00080, 0xffff00ff, 0},
    {"CORLAN_BERR_ADDR", 0xff00088, 0xffffffffff, 0},
    {"CORLAN_BERR_MISC", 0xff00090, 0xffffff, 0},
    {"CORLAN_MEM_ERR", 0xff00098, 0x0, 0},
    {"CORLAN_BAD_MEM", 0xff000a0, 0x0, 0},
    {"CORLAN_PIU_ERR", 0xff000a8, 0x7fffff, 0},
    {"CORLAN_MLAN_CLK_DIV", 0xff000b0, 0x7f7f, 1},
    {"CORLAN_MLAN_CTL", 0xff000b8, 0xffc02, 0},
    {"CORLAN_IMR(0)", corlan_imr(0), 0xffffffffffffffff, 1},
    {"CORLAN_IMR(1)", corlan_imr(1), 0xffffffffffffffff, 1},
    {"CORLAN_IMR(2)", corlan_imr(2), 0xffffffffffffffff, 1},
    {"CORLAN_IMR(3)", corlan_imr(3), 0xffffffffffffffff, 1},
    {"CORLAN_CAUSE", 0xff10040, 0xf0000ffffff100f7, 0},
    {"CORLAN_COMPARE", 0xff30000, 0xffffff, 1},
    {"", 0, 0, 0},
};

// offset is relative to VEXA_PHYS, and it is what the error line prints as the address.
struct vexa_reg {
  const char* name;
  uint32_t offset;
  uint32_t mode;
  uint32_t mask;
};

// These rows are walked with 32-bit accesses and only the first pattern. For VEXA_WID_CONTROL,
// with mask 0x26, the value written and expected is 0x5a5a5a5a & 0x26 = 0x02.
constexpr vexa_reg VEXA_REGS[] = {
    {"VEXA_WID_ID", 0x4, 0, 0xffffffff},
    {"VEXA_WID_STAT", 0xc, 0, 0xff800027},
    {"VEXA_WID_ERR_UPPER", 0x14, 0, 0xffff},
    {"VEXA_WID_ERR_LOWER", 0x1c, 0, 0xffffffff},
    {"VEXA_WID_CONTROL", 0x24, 1, 0x26},
    {"VEXA_WID_REQ_TO", 0x2c, 1, 0xfffff},
    {"VEXA_WID_INT_UPPER", 0x34, 1, 0xff0fffff},
    {"VEXA_WID_INT_LOWER", 0x3c, 1, 0xffffffff},
    {"VEXA_WID_ERR_CMDWORD", 0x44, 0, 0xffffffff},
    {"VEXA_WID_LLP", 0x4c, 1, 0x3ffffff},
    {"VEXA_WID_ARB_RELOAD", 0x5c, 1, 0x3f},
    {"VEXA_WID_PERF_CTR_A", 0x64, 0, 0x700000},
    {"VEXA_WID_PERF_CTR_B", 0x6c, 0, 0x700000},
    {"VEXA_WID_NIC", 0x74, 0, 0xffffe},
    {"", 0, 0, 0},
};

// The six link registers of ports 8, 9 and 15.
constexpr uint32_t vx_link(uint32_t port, uint32_t at) { return 0x100 + (port - 8) * 0x40 + at; }
// The offsets come from vx_link. Port 9's status is at 0x100 + 1 * 0x40 + 0x14 = 0x154, and port
// 15's control is at 0x100 + 7 * 0x40 + 0x0c = 0x2cc.
constexpr vexa_reg VEXA_LINK_REGS[] = {
    {"VX_LINK_IBUF_FLUSH(VEXA_PORT_8)", vx_link(8, 0x04), 0, 0xffffffff},
    {"VX_LINK_CTRL(VEXA_PORT_8)", vx_link(8, 0x0c), 1, 0xbfff01ff},
    {"VX_LINK_STATUS(VEXA_PORT_8)", vx_link(8, 0x14), 0, 0xffffffff},
    {"VX_LINK_AUX_STATUS(VEXA_PORT_8)", vx_link(8, 0x3c), 0, 0x6f},
    {"VX_LINK_ARB_UPPER(VEXA_PORT_8)", vx_link(8, 0x1c), 1, 0xffffffff},
    {"VX_LINK_ARB_LOWER(VEXA_PORT_8)", vx_link(8, 0x24), 1, 0xffffffff},
    {"VX_LINK_IBUF_FLUSH(VEXA_PORT_9)", vx_link(9, 0x04), 0, 0xffffffff},
    {"VX_LINK_CTRL(VEXA_PORT_9)", vx_link(9, 0x0c), 1, 0xbfff01ff},
    {"VX_LINK_STATUS(VEXA_PORT_9)", vx_link(9, 0x14), 0, 0xffffffff},
    {"VX_LINK_AUX_STATUS(VEXA_PORT_9)", vx_link(9, 0x3c), 0, 0x6f},
    {"VX_LINK_ARB_UPPER(VEXA_PORT_9)", vx_link(9, 0x1c), 1, 0xffffffff},
    {"VX_LINK_ARB_LOWER(VEXA_PORT_9)", vx_link(9, 0x24), 1, 0xffffffff},
    {"VX_LINK_IBUF_FLUSH(VEXA_PORT_F)", vx_link(15, 0x04), 0, 0xffffffff},
    {"VX_LINK_CTRL(VEXA_PORT_F)", vx_link(15, 0x0c), 1, 0xbfff01ff},
    {"VX_LINK_STATUS(VEXA_PORT_F)", vx_link(15, 0x14), 0, 0xffffffff},
    {"VX_LINK_AUX_STATUS(VEXA_PORT_F)", vx_link(15, 0x3c), 0, 0x6f},
    {"VX_LINK_ARB_UPPER(VEXA_PORT_F)", vx_link(15, 0x1c), 1, 0xffffffff},
    {"VX_LINK_ARB_LOWER(VEXA_PORT_F)", vx_link(15, 0x24), 1, 0xffffffff},
    {"", 0, 0, 0},
};

// offset is added to the base from pelmo_phys(), and the lines print the offset rather than the
// full address.
struct pelmo_reg {
  const char* name;
  uint64_t offset;
  uint32_t mask;
  uint8_t mode;
};

// Interrupt address registers are 8 apart: pelmo_int_addr(7) is 0x134 + 56 = 0x16c.
constexpr uint64_t pelmo_int_addr(int n) { return 0x134 + 8 * n; }
// The same spacing from 0x244: pelmo_wr_req_buf(7) is 0x27c.
constexpr uint64_t pelmo_wr_req_buf(int n) { return 0x244 + 8 * n; }
// The mode 3 rows and the mode 0 rows, including all eight write request buffers, are never
// written. The mode 1 rows go through the Corlan-style check at 32-bit width.
constexpr pelmo_reg PELMO_REGS[] = {
    {"PELMO_WID_ID", 0x4, 0xffff001, 0},
    {"PELMO_WID_STAT", 0xc, 0xffff001f, 0},
    {"PELMO_WID_ERR_UPPER", 0x14, 0x0, 3},
    {"PELMO_WID_ERR_LOWER", 0x1c, 0x0, 3},
    {"PELMO_WID_CONTROL", 0x24, 0xffffffff, 0},
    {"PELMO_WID_REQ_TIMEOUT", 0x2c, 0xfffff, 1},
    {"PELMO_WID_INT_UPPER", 0x34, 0x0, 3},
    {"PELMO_WID_INT_LOWER", 0x3c, 0x0, 3},
    {"PELMO_WID_ERR_CMDWORD", 0x44, 0x0, 3},
    {"PELMO_WID_TFLUSH", 0x54, 0x0, 3},
    {"PELMO_WID_AUX_ERR", 0x5c, 0x0, 3},
    {"PELMO_WID_RESP_UPPER", 0x64, 0xffff, 0},
    {"PELMO_WID_RESP_LOWER", 0x6c, 0xffffffff, 0},
    {"PELMO_WID_TST_PIN_CTRL", 0x74, 0xfff, 1},
    {"PELMO_DIR_MAP", 0x84, 0xf7ffff, 1},
    {"PELMO_ARB", 0xa4, 0x3ff7f, 1},
    {"PELMO_NIC", 0xb4, 0xff002, 0},
    {"PELMO_PCI_BUS_TIMEOUT", 0xc4, 0x1f13ff, 1},
    {"PELMO_PCI_CFG", 0xcc, 0xfff800, 1},
    {"PELMO_PCI_ERR_UPPER", 0xd4, 0x0, 0},
    {"PELMO_PCI_ERR_LOWER", 0xdc, 0x0, 0},
    {"PELMO_INT_STATUS", 0x104, 0xffffffff, 0},
    {"PELMO_INT_ENABLE", 0x10c, 0x7fffffff, 1},
    {"PELMO_INT_RST_STAT", 0x114, 0x7f, 3},
    {"PELMO_INT_MODE", 0x11c, 0xff, 1},
    {"PELMO_INT_DEVICE", 0x124, 0xffffff, 1},
    {"PELMO_INT_HOST_ERR", 0x12c, 0x0, 3},
    {"PELMO_INT_ADDR(0)", pelmo_int_addr(0), 0x3ffff, 1},
    {"PELMO_INT_ADDR(1)", pelmo_int_addr(1), 0x3ffff, 1},
    {"PELMO_INT_ADDR(2)", pelmo_int_addr(2), 0x3ffff, 1},
    {"PELMO_INT_ADDR(3)", pelmo_int_addr(3), 0x3ffff, 1},
    {"PELMO_INT_ADDR(4)", pelmo_int_addr(4), 0x3ffff, 1},
    {"PELMO_INT_ADDR(5)", pelmo_int_addr(5), 0x3ffff, 1},
    {"PELMO_INT_ADDR(6)", pelmo_int_addr(6), 0x3ffff, 1},
    {"PELMO_INT_ADDR(7)", pelmo_int_addr(7), 0x3ffff, 1},
    {"PELMO_WR_REQ_BUF(0)", pelmo_wr_req_buf(0), 0x0, 0},
    {"PELMO_WR_REQ_BUF(1)", pelmo_wr_req_buf(1), 0x0, 0},
    {"PELMO_WR_REQ_BUF(2)", pelmo_wr_req_buf(2), 0x0, 0},
    {"PELMO_WR_REQ_BUF(3)", pelmo_wr_req_buf(3), 0x0, 0},
    {"PELMO_WR_REQ_BUF(4)", pelmo_wr_req_buf(4), 0x0, 0},
    {"PELMO_WR_REQ_BUF(5)", pelmo_wr_req_buf(5), 0x0, 0},
    {"PELMO_WR_REQ_BUF(6)", pelmo_wr_req_buf(6), 0x0, 0},
    {"PELMO_WR_REQ_BUF(7)", pelmo_wr_req_buf(7), 0x0, 0},
    {"", 0, 0, 0},
};

// address is a 32-bit physical address. default_value matters only for mode 0 rows, where it is
// the expected value under the mask.
struct kelt3_reg {
  const char* name;
  uint32_t address;
  uint32_t mode;
  uint32_t mask;
  uint32_t default_value;
};

// Only the ID and REV rows are mode 0. REV's mask 0xfffffff0 drops the low nibble, so any read
// whose top byte is 0xff and whose bits 4 to 23 are zero passes.
constexpr kelt3_reg KELT3_REGS[] = {
    {"KELT3REGS_ID", 0x1f022000, 0, 0xffffffff, 0x000310a9},
    {"KELT3REGS_REV", 0x1f022008, 0, 0xfffffff0, 0xff000000},
    {"KELT3REGS_PPBR_H_A", 0x1f600080, 1, 0xffffffff, 0},
    {"KELT3REGS_PPBR_H_B", 0x1f600090, 1, 0xffffffff, 0},
    {"KELT3REGS_PPBR_L_A", 0x1f600084, 1, 0xffffffff, 0},
    {"KELT3REGS_PPBR_L_B", 0x1f600094, 1, 0xffffffff, 0},
    {"KELT3REGS_PPCR_A", 0x1f600088, 1, 0xffff, 0},
    {"KELT3REGS_PPCR_B", 0x1f600098, 1, 0xffff, 0},
    {"KELT3REGS_SBBR_H", 0x1f6000b0, 1, 0xfffff000, 0},
    {"KELT3REGS_SBBR_L", 0x1f6000b4, 1, 0xfffff000, 0},
    {"KELT3REGS_SRCIR_A", 0x1f6000c8, 1, 0x3f8, 0},
    {"KELT3REGS_SRCIR_B", 0x1f6000e4, 1, 0x3f8, 0},
    {"KELT3REGS_STCIR_A", 0x1f6000c0, 1, 0x3f8, 0},
    {"KELT3REGS_STCIR_B", 0x1f6000dc, 1, 0x3f8, 0},
    {"KELT3REGS_SRPIR_A", 0x1f6000c4, 1, 0x3f8, 0},
    {"KELT3REGS_SRPIR_B", 0x1f6000e0, 1, 0x3f8, 0},
    {"KELT3REGS_STPIR_A", 0x1f6000bc, 1, 0x3f8, 0},
    {"KELT3REGS_STPIR_B", 0x1f6000d8, 1, 0x3f8, 0},
    {"KELT3REGS_SRTR_A", 0x1f6000cc, 1, 0xfff, 0},
    {"KELT3REGS_SRTR_B", 0x1f6000e8, 1, 0xfff, 0},
    {"KELT3REGS_EBIR", 0x1f600124, 1, 0xffffdf1f, 0},
    {"KELT3REGS_ETCDC", 0x1f600120, 1, 0xffffffff, 0},
    {"KELT3REGS_ERBR_H", 0x1f600100, 1, 0xffffffff, 0},
    {"KELT3REGS_ERBR_L", 0x1f600104, 1, 0xfffff000, 0},
    {"KELT3REGS_ERBAR", 0x1f600108, 1, 0xffff0000, 0},
    {"KELT3REGS_ERCIR", 0x1f60010c, 1, 0x3f8, 0},
    {"KELT3REGS_ERBAR", 0x1f600108, 1, 0xffff0000, 0},
    {"KELT3REGS_ETBR_H", 0x1f600128, 1, 0xffffffff, 0},
    {"KELT3REGS_ETBR_L", 0x1f60012c, 1, 0xffffc001, 0},
    {"KELT3REGS_ETPIR", 0x1f600134, 1, 0x3f80, 0},
    {"KELT3REGS_ETCIR", 0x1f600130, 1, 0x3f80, 0},
    {"KELT3REGS_ERTR", 0x1f600114, 1, 0x7ff, 0},
    {"KELT3REGS_EMAR_H", 0x1f600138, 1, 0xffff, 0},
    {"KELT3REGS_EMAR_L", 0x1f60013c, 1, 0xfffffffe, 0},
    {"KELT3REGS_EHAR_H", 0x1f600140, 1, 0xffffffff, 0},
    {"KELT3REGS_EHAR_L", 0x1f600144, 1, 0xffffffff, 0},
    {"", 0, 0, 0, 0},
};

// The DUART's and the clock's rows: an 8-bit register by address (the clock's by index).
struct byte_reg {
  const char* name;
  uint32_t address;
  uint32_t mode;
  uint8_t mask;
  uint8_t default_value;
};

// These rows are written through 8-bit accesses. DU_SIO_PP_DCR's mask 0x0f keeps only the low
// nibble, so its first pattern is written and checked as 0x0a.
constexpr byte_reg DUART_REGS[] = {
    {"DU_SIO_PP_DCR", 0x1f620152, 1, 0x0f, 0},
    {"DU_SIO_UB_SCRPAD", 0x1f620177, 1, 0xff, 0},
    {"DU_SIO_UA_SCRPAD", 0x1f62017f, 1, 0xff, 0},
    {"", 0, 0, 0, 0},
};

// These are clock indexes, not addresses, and the table ends in a null name, which
// walk_with_defaults also accepts. RTC_SCRATCH must stay first, because rtc_regs without -w walks
// a single row.
constexpr byte_reg RTC_REGS[] = {
    {"RTC_SCRATCH", 0x0e, 1, 0xff, 0},
    {"RTC_SEC", 0x00, 1, 0x7f, 0},
    {"RTC_MIN", 0x02, 1, 0xff, 0},
    {"RTC_DATE", 0x07, 1, 0xff, 0},
    {"RTC_MONTH", 0x08, 1, 0xff, 0},
    {"RTC_YEAR", 0x09, 1, 0xff, 0},
    {nullptr, 0, 0, 0, 0},
};

// The KELT3's EMCR is handled before the KELT3 walk: kelt3_regs sets EMCR_RESET, polls for
// EMCR_ARB_DIAG_IDLE, then writes 0.
constexpr uint64_t KELT3_EMCR = 0x1f6000f0;
constexpr uint32_t EMCR_RESET = 0x80000000, EMCR_ARB_DIAG_IDLE = 0x00200000;
constexpr int EMCR_IDLE_POLLS = 2000;  // 1 ms apart

// How a family member reads, writes and speaks: the Corlan's lines (also the Pelmo's), the
// Vexa's single pattern, the KELT3's lines (also the DUART's), and the clock's, which compares
// the whole byte it reads.
enum class Style { Corlan, Vexa, Kelt3, Rtc };

// An access path for one register family. read and write take the address (or clock index) and map
// it uncached. width_mask cuts the 64-bit pattern to what the access holds, so ACCESS32 turns
// 0xcccccccccccccccc into 0xcccccccc before the row mask applies.
struct Access {
  uint64_t (*read)(uint64_t where);
  void (*write)(uint64_t where, uint64_t value);
  uint64_t width_mask;
};

constexpr Access ACCESS64 = {[](uint64_t pa) { return reg_read64(PHYS_TO_UNCACHED(pa)); },
                             [](uint64_t pa, uint64_t v) { reg_write64(PHYS_TO_UNCACHED(pa), v); }, ~0ull};
constexpr Access ACCESS32 = {[](uint64_t pa) -> uint64_t { return reg_read32(PHYS_TO_UNCACHED(pa)); },
                             [](uint64_t pa, uint64_t v) { reg_write32(PHYS_TO_UNCACHED(pa), static_cast<uint32_t>(v)); },
                             0xffffffff};
constexpr Access ACCESS8 = {[](uint64_t pa) -> uint64_t { return reg_read8(PHYS_TO_UNCACHED(pa)); },
                            [](uint64_t pa, uint64_t v) { reg_write8(PHYS_TO_UNCACHED(pa), static_cast<uint8_t>(v)); },
                            0xff};
// Here where is a clock index handed to rtc_read and rtc_write, and the value is cut to a byte.
constexpr Access ACCESS_RTC = {[](uint64_t index) -> uint64_t { return rtc_read(static_cast<uint32_t>(index)); },
                               [](uint64_t index, uint64_t v) { rtc_write(static_cast<uint32_t>(index), static_cast<uint8_t>(v)); },
                               0xff};

// Vexa mismatches go out at SUM and all other styles at DETAIL. shown is printed as the address
// even when it is an offset.
void rw_mismatch(Style style, const char* name, uint64_t shown, uint64_t mask, uint64_t exp, uint64_t rcv) {
  switch (style) {
    case Style::Corlan:
      msg_printf(DETAIL, "\nERROR Write/Read: %s; Addr = 0x%x; Mask = 0x%x; \n\t\t Exp = 0x%x; Rcv = 0x%x\n", name,
                 shown, mask, exp, rcv);
      break;
    case Style::Vexa:
      msg_printf(SUM, "\nERROR Read/Write: %s; Addr = 0x%x; Mask = 0x%x; \n\t\t Exp = 0x%x; Rcv = 0x%x\n", name, shown,
                 mask, exp, rcv);
      break;
    case Style::Kelt3:
    case Style::Rtc:
      msg_printf(DETAIL, "\nERROR Write/Read: %s; Addr = 0x%x; Mask = 0x%x; \t\t\n\t\t Exp = 0x%x; Rcv = 0x%x\n",
                 name, shown, mask, exp, rcv);
      break;
  }
}

// For the Corlan style, this also prints the mask and finishes the line that rw_check opened with
// the register's name.
void rw_passed(Style style, uint64_t mask) {
  switch (style) {
    case Style::Corlan:
      msg_printf(TRACE, "mask= 0x%x; ", mask);
      msg_printf(TRACE, "Write/Read OK.\n");
      break;
    case Style::Vexa: msg_printf(TRACE, "Write/Read OK.\n"); break;
    case Style::Kelt3:
    case Style::Rtc: msg_printf(TRACE, "Write/Read Test OK.\n"); break;
  }
}

// One register's write/read check: the patterns under the mask, the first mismatch ends it;
// the register gets its value back either way. `where` is what the access takes, `shown` the
// address the lines print.
bool rw_check(Style style, const Access& io, uint64_t where, const char* name, uint64_t shown, uint64_t mask) {
  // Only the Corlan style, which pl_regs also uses, opens a line with the name here. rw_passed or
  // rw_mismatch then ends it.
  if (style == Style::Corlan) msg_printf(TRACE, "\t%s (0x%x) ", name, shown);
  // The register's value before testing. It is written back on both the pass path and the failure
  // path.
  const uint64_t kept = io.read(where);
  const size_t patterns = style == Style::Vexa ? 1 : std::size(RW_PATTERNS);
  for (size_t i = 0; i < patterns; ++i) {
    const uint64_t exp = RW_PATTERNS[i] & io.width_mask & mask;
    io.write(where, exp);
    const uint64_t got = io.read(where);
    // The clock style compares the whole byte read, so a set bit outside the mask fails. For
    // RTC_SEC, with mask 0x7f, pattern 0xa5 is written as 0x25, and a read of 0xa5 is a mismatch.
    const uint64_t rcv = style == Style::Rtc ? got : got & mask;
    // The loop stops at the first failing pattern, so one register adds at most one failure.
    if (rcv != exp) {
      rw_mismatch(style, name, shown, mask, exp, rcv);
      io.write(where, kept);
      return false;
    }
  }
  rw_passed(style, mask);
  io.write(where, kept);
  return true;
}

// A register that is never written: its reset value under the mask.
bool default_check(const Access& io, const char* name, uint64_t address, uint64_t mask, uint64_t default_value) {
  // The register is read only, never written, so there is nothing to restore. On a pass the second
  // trace line ends without a newline.
  const uint64_t exp = default_value & mask, rcv = io.read(address) & mask;
  if (rcv == exp) {
    msg_printf(TRACE, "Configuration Register Test Passed\n");
    msg_printf(TRACE, "\t%s (0x%x) mask= 0x%x; default OK= 0x%x; ", name, address, mask, exp);
    return true;
  }
  msg_printf(DETAIL, "ERROR Default:    %s; Addr = 0x%x; Mask = 0x%x; \t\t\n\t\t Exp = 0x%x; Rcv = 0x%x\n", name,
             address, mask, exp, rcv);
  msg_printf(TRACE, "\n");
  msg_printf(TRACE, "\n");
  return false;
}

// A walk of the KELT3, DUART or clock table: write/read rows and default rows; the failures.
template <typename Row>
int32_t walk_with_defaults(const Row* rows, size_t count, Style style, const Access& io) {
  int32_t failures = 0;
  // The walk stops at count or at the first row whose name is null or empty, whichever comes
  // first. Rows with a mode other than 0 or 1 are passed over.
  for (size_t i = 0; i < count && rows[i].name && *rows[i].name; ++i) {
    const Row& r = rows[i];
    if (r.mode == MODE_RW && !rw_check(style, io, r.address, r.name, r.address, r.mask)) ++failures;
    if (r.mode == MODE_DEFAULT && !default_check(io, r.name, r.address, r.mask, r.default_value)) ++failures;
  }
  return failures;
}

int32_t walk_vexa(const vexa_reg* rows) {
  int32_t failures = 0;
  // The walk ends at the empty-named row. The access gets VEXA_PHYS plus the offset, while the
  // lines show the bare offset.
  for (; *rows->name; ++rows)
    if (rows->mode == MODE_RW && !rw_check(Style::Vexa, ACCESS32, VEXA_PHYS + rows->offset, rows->name, rows->offset,
                                           rows->mask))
      ++failures;
  return failures;
}

// A port that is neither present nor alive prints nothing.
void print_link(uint32_t port) {
  const bool alive = vexa_port_alive(port), present = vexa_port_present(port);
  if (present && alive) msg_printf(DETAIL, "\t\twidget %1x present & alive\n", port);
  else if (present) msg_printf(DETAIL, "\t\twidget %1x present\n", port);
  else if (alive) msg_printf(DETAIL, "\t\twidget %1x alive\n", port);
}

// Whether a Pelmo answers at `port`: the crossbar sees a widget there (which cannot fault) and
// its identification names the Pelmo's part.
bool pelmo_answers(uint32_t port) {
  constexpr uint32_t PELMO_PART = 0xc002;
  // The presence test runs first, so the identification word is read only when a widget is there.
  // It is read at widget_phys(port) + 4, the offset PELMO_WID_ID uses.
  return vexa_port_present(port) && widget_id_decode(reg_read32(PHYS_TO_UNCACHED(widget_phys(port) + 4))).part == PELMO_PART;
}

}  // namespace

int64_t cr_regs(int, char**) {
  int32_t failures = 0;
  for (const corlan_reg* r = CORLAN_REGS; *r->name; ++r)
    if (r->mode == MODE_RW && !rw_check(Style::Corlan, ACCESS64, r->address, r->name, r->address, r->mask)) ++failures;
  msg_printf(DETAIL, "Misc corlan register info:\n");
  // This reads the first row, CORLAN_WID_ID, with a 64-bit access and keeps the low 32 bits for
  // the decode. A zero revision or a zero one field adds one failure and prints nothing.
  const widget_id id = widget_id_decode(static_cast<uint32_t>(reg_read64(PHYS_TO_UNCACHED(CORLAN_REGS[0].address))));
  if (id.revision && id.one) widget_id_print(id);
  else ++failures;
  return report_pass_fail(&test_code_table[TC_CORLAN_RW], failures);
}

int64_t v_regs(int, char**) {
  // Failures from the widget table and the link table are summed into one count.
  int32_t failures = walk_vexa(VEXA_REGS) + walk_vexa(VEXA_LINK_REGS);
  msg_printf(DETAIL, "Misc vexa register info:\n");
  const widget_id id = widget_id_decode(reg_read32(PHYS_TO_UNCACHED(VEXA_PHYS + VEXA_REGS[0].offset)));
  // A zero revision counts as a failure and skips the port listing. Otherwise ports 8 through 15
  // are listed.
  if (!id.revision) {
    ++failures;
  } else {
    msg_printf(DETAIL, "\t\twidget revision number %x\n", id.revision);
    for (uint32_t port = 8; port <= 15; ++port) print_link(port);
  }
  return report_pass_fail(&test_code_table[TC_VEXA_RW], failures);
}

int64_t pl_regs(int argc, char** argv) {
  // The port is saved so it can be put back when the selected port has no Pelmo.
  const uint32_t previous = pelmo_port;
  pelmo_select_port(argc, argv);
  // Returning 1 here skips report_pass_fail, so this failure prints no pass/fail line.
  if (!pelmo_answers(pelmo_port)) {
    msg_printf(USER_ERR | SUM, "pl_regs: no Pelmo at vexa port 0x%x\n", pelmo_port);
    pelmo_port = previous;
    return 1;
  }
  const uint64_t base = pelmo_phys();
  msg_printf(VERBOSE, "Testing Pelmo at vexa port 0x%x, addr 0x%x\n", pelmo_port, PHYS_TO_UNCACHED(base));
  int32_t failures = 0;
  for (const pelmo_reg* r = PELMO_REGS; *r->name; ++r)
    if (r->mode == MODE_RW && !rw_check(Style::Corlan, ACCESS32, base + r->offset, r->name, r->offset, r->mask))
      ++failures;
  msg_printf(DETAIL, "Misc pelmo register info:\n");
  msg_printf(DETAIL, "\t\tslot 2 and 4 are not tested as KELT3 uses them\n");
  // The identification comes from the first row, PELMO_WID_ID. The 0x12c read below is
  // PELMO_INT_HOST_ERR's offset, a mode 3 row the walk never writes.
  const widget_id id = widget_id_decode(reg_read32(PHYS_TO_UNCACHED(base + PELMO_REGS[0].offset)));
  if (!id.revision || !id.one) {
    ++failures;
  } else {
    widget_id_print(id);
    msg_printf(DETAIL, "\t\tpelmo widget interrupt (in corlan) %d\n", reg_read32(PHYS_TO_UNCACHED(base + 0x12c)));
  }
  return report_pass_fail(&test_code_table[TC_PELMO_RW], failures);
}

int64_t kelt3_regs(int, char**) {
  msg_printf(DETAIL, "KELT3 Register Test\n");
  int32_t failures = 0;
  reg_write32(PHYS_TO_UNCACHED(KELT3_EMCR), EMCR_RESET);
  int polls = 0;
  while (!(reg_read32(PHYS_TO_UNCACHED(KELT3_EMCR)) & EMCR_ARB_DIAG_IDLE) && polls++ < EMCR_IDLE_POLLS) us_delay(1000);
  if (polls > EMCR_IDLE_POLLS) {
    msg_printf(ERROR, "kelt3_regs: Timed out on EMCR_ARB_DIAG_IDLE\n");
    ++failures;
  }
  // EMCR is written back to 0 even after a timeout, so the table walk always runs after the reset
  // bit is cleared.
  reg_write32(PHYS_TO_UNCACHED(KELT3_EMCR), 0);
  // The full table size is passed, including the terminator; the walk stops at the empty-named row
  // anyway.
  failures += walk_with_defaults(KELT3_REGS, std::size(KELT3_REGS), Style::Kelt3, ACCESS32);
  return report_pass_fail(&test_code_table[TC_KELT3_RW], failures);
}

int64_t duart_regs(int, char**) {
  msg_printf(DETAIL, "DUART_regs test\n");
  // Every DUART row is mode 1, so only write/read checks run, through 8-bit accesses and with the
  // KELT3's wording.
  const int32_t failures = walk_with_defaults(DUART_REGS, std::size(DUART_REGS), Style::Kelt3, ACCESS8);
  return report_pass_fail(&test_code_table[TC_KELT3_DUART_RW], failures);
}

int64_t rtc_regs(int argc, char** argv) {
  msg_printf(DETAIL, "RTC_regs test\n");
  // -w must be the first argument. Anything else, or no argument, walks only RTC_SCRATCH.
  const bool all = argc > 1 && std::strcmp(argv[1], "-w") == 0;
  const int32_t failures = walk_with_defaults(RTC_REGS, all ? std::size(RTC_REGS) : 1, Style::Rtc, ACCESS_RTC);
  return report_pass_fail(&test_code_table[TC_RTC_RW], failures);
}
