/*
 * Reads, prints and clears the error state of the Corlan, its crossbar, the base Pelmo, the KELT3
 * PCI bridge and any interrupting widgets, decoding each register through reg_desc tables handed
 * to con_printf's %R and %LR conversions with the value. show_error_state runs the reports in a
 * fixed order: the interrupt status that corlan_report returns picks the widgets widget_reports
 * visits, and the power-switch interrupt is armed at the end. tolerate_error first tries to repair
 * a lone correctable memory error by rewriting its word, then to pass over an invalid-address
 * write into the PROM range. mem_module_text and ecc_syndrome_class turn a memory error record
 * into a DIMM name and a bit.
 */
#include "runtime/errstate.h"

#include <bit>
#include <string>
#include <vector>

#include <mutex>

#include "firmware/layout.h"
#include "machine/cache.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "runtime/fault.h"
#include "runtime/membanks.h"
#include "runtime/print.h"

namespace {

// Corlan registers (64-bit) and its widget side (0x18000000).
constexpr uint64_t CORLAN_CAUSE = 0x0FF10040, CORLAN_MEM_ERR = 0x0FF00098, CORLAN_BAD_MEM = 0x0FF000A0;
// CORLAN_IMR0 is the first of the per-processor interrupt masks, which lie 8 bytes apart (see
// boot_imr).
constexpr uint64_t CORLAN_IMR0 = 0x0FF10000, CORLAN_ISR_CLEAR = 0x0FF10028, CORLAN_ISR = 0x0FF10030,
                   CORLAN_IMSR = 0x0FF10038, CORLAN_PIU_ERR = 0x0FF000A8, CORLAN_BERR_ADDR = 0x0FF00088,
                   CORLAN_BERR_MISC = 0x0FF00090;
constexpr uint64_t CORLAN_WID_ID = 0x18000000, CORLAN_WID_ERR_UPPER = 0x18000010, CORLAN_WID_ERR_LOWER = 0x18000018,
                   CORLAN_WID_ERR_CMDWORD = 0x18000044, CORLAN_WID_ERR_TYPE = 0x18000060,
                   CORLAN_WID_PIO_ERR_UPPER = 0x18000070, CORLAN_WID_PIO_ERR_LOWER = 0x18000078,
                   CORLAN_WID_PIO_RTO_ADDR = 0x18000090;
// CAUSE_PBUS_ERRORS covers bits 41..24: SYSAD_WR/RD_ERR and the SYSSTATE, SYSCMD, NCOR_SYSAD and
// COR_SYSAD groups. CAUSE_MEM_DATA_ERRORS is NCOR_MEM_ERR and COR_MEM_ERR (bits 1..0), and
// CAUSE_COR_MEM_ERR is bit 0 alone.
constexpr uint64_t CAUSE_PIU_REG_ACC_ERR = 1ull << 42, CAUSE_PBUS_ERRORS = 0x3FFFF000000ull,
                   CAUSE_MEM_ERRORS = 0xF7, CAUSE_MEM_DATA_ERRORS = 0x3, CAUSE_WIDGET_ERR = 1ull << 16,
                   CAUSE_COR_MEM_ERR = 0x1;
// MEM_ERR_ADDR is the low 34 bits of a memory error record, the ADDR field of mem_err_desc.
constexpr uint64_t MEM_ERR_ADDR = 0x3FFFFFFFF, MAIN_MEMORY = layout::MEM_BASE;

// Widget registers (32-bit), by offset in a widget's block.
constexpr uint64_t CROSSBAR = 0x10000000, BASE_PELMO = 0x1F000000;
constexpr uint64_t WID_ID = 0x04, WIDGET_ERR_UPPER = 0x14, WIDGET_ERR_LOWER = 0x1C, WID_STATUS = 0x0C, WID_CONTROL = 0x24, WID_ERR_CMDWORD = 0x44;
constexpr uint64_t LINK_STATUS = 0x14, LINK_STATUS_CLEAR = 0x2C, LINK_AUX_STATUS = 0x3C;
constexpr uint64_t PELMO_AUX_ERR_CMDWORD = 0x5C, PELMO_RESP_UPPER = 0x64, PELMO_RESP_LOWER = 0x6C,
                   PELMO_SSRAM_ERR = 0x94, PELMO_PCI_ERR_UPPER = 0xD4, PELMO_PCI_ERR_LOWER = 0xDC,
                   PELMO_INT_ENABLE = 0x10C, PELMO_INT_TARGET0 = 0x134, PELMO_ISR = 0x104,
                   PELMO_INT_RESET = 0x114, PELMO_RESET_READ = 0x54;
// PELMO_ERRORS is Pelmo ISR bits 31..8, every error flag above the eight pin interrupts;
// PELMO_INVLD_ADDR is bit 24, INVLD_ADDR.
constexpr uint32_t PELMO_ERRORS = 0xFFFFFF00, PELMO_INVLD_ADDR = 1u << 24;
constexpr uint64_t PROM_FIRST = 0xC00000, PROM_LAST = 0xFFFFFF;
constexpr uint32_t PELMO_PART = 0xC002;
constexpr uint64_t KELT3_CONFIG = 0x1F022000, KELT3_STATUS = 0x04, KELT3_ERR_LOW = 0x40, KELT3_ERR_HIGH = 0x44;

// Widget n's interrupt is Corlan interrupt bit 42 + n, so widgets 9..14 are bits 51..56,
// WID9..WIDE in interrupt_desc.
constexpr int FIRST_WIDGET = 9, LAST_WIDGET = 14, WIDGET_INTERRUPT_BIT = 42;
constexpr int POWER_PIN = 6, AC_FAIL_PIN = 7;
// POWER_INTERRUPT 0x29 is bit 41, named POWER in interrupt_desc; arm_power_switch sets it in the
// boot processor's mask.
constexpr uint32_t POWER_INTERRUPT = 0x29, AC_FAIL_INTERRUPT = 0x39;
constexpr uint32_t ERROR_STATE_SR = 0x34005081, SR_IM4 = 0x1000;

// Device registers are reached through the uncached window, so that each read and write goes to
// the register rather than the cache.
uint64_t rd64(uint64_t pa) { return reg_read64(PHYS_TO_UNCACHED(pa)); }
uint32_t rd32(uint64_t pa) { return reg_read32(PHYS_TO_UNCACHED(pa)); }
void wr64(uint64_t pa, uint64_t v) { reg_write64(PHYS_TO_UNCACHED(pa), v); }
void wr32(uint64_t pa, uint32_t v) { reg_write32(PHYS_TO_UNCACHED(pa), v); }
// Each widget has a 16 MiB block at CROSSBAR + (n << 24): widget 9 is at 0x19000000, and widget
// 0xF gives BASE_PELMO, 0x1F000000.
uint64_t widget(int n) { return CROSSBAR + (uint64_t{static_cast<unsigned>(n)} << 24); }
// Bits above 32 in either half are dropped: upper 0x12 and lower 0x3456789A give 0x123456789A.
uint64_t pair(uint64_t upper, uint64_t lower) { return (upper & 0xFFFFFFFF) << 32 | (lower & 0xFFFFFFFF); }

// Preceding writes have reached the Corlan.
void flush() {
  // A read from the Corlan itself, then the host's write-buffer flush; the reports call this after
  // their clearing writes.
  rd64(CORLAN_WID_ID);
  wbflush();
}

// Descriptor rows: a one-bit flag, a field shown with a format (its value shifted down to bit
// 0) and a field shown by the name of its value.
constexpr int down(uint64_t mask) { return -std::countr_zero(mask); }
// A flag keeps shift 0 and has no format, so only its name shows; field and named shift by
// down(mask), e.g. down(0x300000) is -20.
constexpr reg_desc flag(uint64_t mask, const char* name) { return {mask, 0, name, nullptr, nullptr}; }
constexpr reg_desc field(uint64_t mask, const char* name, const char* format) {
  return {mask, down(mask), name, format, nullptr};
}
constexpr reg_desc named(uint64_t mask, const char* name, const reg_value_name* values) {
  return {mask, down(mask), name, nullptr, values};
}
// The all-zero row that ends every descriptor table here.
constexpr reg_desc END = {0, 0, nullptr, nullptr, nullptr};

// A table of one-bit flags from the top bit down, for registers whose every bit has a name.
std::vector<reg_desc> flags_from_top(int top, const std::vector<std::string>& names) {
  std::vector<reg_desc> t;
  // names[0] takes the top bit and each next name one bit lower, so with top 31 and 32 names the
  // last lands on bit 0. The rows keep c_str pointers into names, so names must outlive the table;
  // both are function statics at each call site.
  for (size_t i = 0; i < names.size(); ++i) t.push_back(flag(1ull << (top - static_cast<int>(i)), names[i].c_str()));
  t.push_back(END);
  return t;
}

// "NAME_3" .. "NAME_0", for the per-processor groups of bits.
void per_cpu(std::vector<std::pair<int, std::string>>& to, int top, const char* name) {
  // per_cpu(b, 39, "SYSSTATE_ERR") adds bits 39..36 as SYSSTATE_ERR_3..SYSSTATE_ERR_0.
  for (int cpu = 3; cpu >= 0; --cpu) to.push_back({top - (3 - cpu), std::string(name) + "_" + std::to_string(cpu)});
}

const reg_desc* interrupt_desc() {
  // 64 names from bit 63 down: named sources to ACFAIL at bit 40, vec39..vec16, ETHER and SERIAL
  // at 15 and 14, vec13..vec3, then FC1, FC0 and IRQ at 2..0.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"CORLAN_EXC", "BERR3", "BERR2", "BERR1", "BERR0", "VEXA", "BASEIO",
                                  "WIDE",       "WIDD",  "WIDC",  "WIDB",  "WIDA",  "WID9", "TIMER",
                                  "IPI3",       "IPI2",  "IPI1",  "IPI0",  "DBG3",  "DBG2", "DBG1",
                                  "DBG0",       "POWER", "ACFAIL"};
    for (int b = 39; b >= 16; --b) n.push_back("vec" + std::to_string(b));
    n.insert(n.end(), {"ETHER", "SERIAL"});
    for (int b = 13; b >= 3; --b) n.push_back("vec" + std::to_string(b));
    n.insert(n.end(), {"FC1", "FC0", "IRQ"});
    return n;
  }();
  // Built after names, whose strings its rows point into; C++ makes each local static's first
  // initialization happen once even with concurrent callers.
  static const std::vector<reg_desc> table = flags_from_top(63, names);
  return table.data();
}

const reg_desc* corlan_cause_desc() {
  // Listed from the top bit down; bits 59..45, 19..17, 15..8 and 3 get no row and so show no name.
  static const std::vector<std::pair<int, std::string>> bits = [] {
    std::vector<std::pair<int, std::string>> b;
    per_cpu(b, 63, "PE_SYS_COR_ERR");
    b.insert(b.end(), {{44, "PIOWDB_OFLOW"}, {43, "PIORWRB_OFLOW"}, {42, "PIU_REG_ACC_ERR"}, {41, "SYSAD_WR_ERR"},
                       {40, "SYSAD_RD_ERR"}});
    per_cpu(b, 39, "SYSSTATE_ERR");
    per_cpu(b, 35, "SYSCMD_ERR");
    per_cpu(b, 31, "NCOR_SYSAD_ERR");
    per_cpu(b, 27, "COR_SYSAD_ERR");
    per_cpu(b, 23, "DATA_ELMNT_ERR");
    b.push_back({16, "WIDGET_ERR"});
    per_cpu(b, 7, "MEM_ADDR_ERR");
    b.insert(b.end(), {{2, "MEM_ADDR_ERR_IO"}, {1, "NCOR_MEM_ERR"}, {0, "COR_MEM_ERR"}});
    return b;
  }();
  // One flag row per listed bit, kept as a static beside bits so the name pointers stay valid.
  static const std::vector<reg_desc> table = [] {
    std::vector<reg_desc> t;
    for (const auto& [bit, name] : bits) t.push_back(flag(1ull << bit, name.c_str()));
    t.push_back(END);
    return t;
  }();
  return table.data();
}

const reg_desc piu_err_desc[] = {flag(0x400000, "TYPE"), field(0x300000, "CPU", "%d"), field(0xFFFFF, "ADDR", "%#x"),
                                 END};
const reg_desc pbus_misc_desc[] = {flag(0x800000, "BAD_RD_WRBACK"), field(0x600000, "CPU", "%d"),
                                   field(0x1FE000, "SYNDROME", "%#x"), flag(0x1000, "SYSCMD_PAR"),
                                   field(0xFFF, "SYSCMD", "%#x"), END};
const reg_desc widget_err_type_desc[] = {
    flag(0x20000000, "XBAR_CREDIT_OVER"), flag(0x10000000, "XBAR_CREDIT_UNDER"), flag(0x8000000, "IO_NONHEAD"),
    flag(0x4000000, "IO_BAD_FORMAT"),     flag(0x2000000, "IO_UNEXPECTED_RESP_ERR"),
    flag(0x1000000, "IORWRB_OFLOW_ERR"),  flag(0x800000, "IOR_CMD_ERR"),       flag(0x400000, "IOR_CMD_WARN"),
    flag(0x200000, "IOR_INT_VEC_ERR"),    flag(0x100000, "IOR_INT_VEC_WARN"),  flag(0x40000, "LLP_RCV_WARM_RST"),
    flag(0x20000, "LLP_RCV_LNK_RST"),     flag(0x10000, "LLP_RCV_SN_ERR"),     flag(0x8000, "LLP_RCV_CB_ERR"),
    flag(0x4000, "LLP_RCV_SQUASH_DATA"),  flag(0x2000, "LLP_TX_RETRY_TIMEOUT"), flag(0x1000, "LLP_TX_RETRY"),
    flag(0x8, "PIO_RD_TIMEOUT"),          flag(0x4, "PIO_WR_TIMEOUT"),         flag(0x2, "PIO_RAVL_ACC_ERR"),
    flag(0x1, "PIO_WCR_ACC_ERR"),         END};
// TYPE_PIO_ADDRESS is bits 2..0 of the widget error type (PIO_WR_TIMEOUT, PIO_RAVL_ACC_ERR,
// PIO_WCR_ACC_ERR); TYPE_PIO_RD_TIMEOUT is bit 3, PIO_RD_TIMEOUT.
constexpr uint64_t TYPE_PIO_ADDRESS = 0x7, TYPE_PIO_RD_TIMEOUT = 0x8;
const reg_desc pio_err_addr_desc[] = {field(0xC0000000000000, "CPU", "%d"),
                                      field(0x30000000000000, "UNCACHED_ATTRIB", "%#x"),
                                      field(0x7FF0000000000, "SYSCMD", "%#x"), field(0xFFFFFFFFFF, "ADDR", "%#x"), END};
const reg_desc pio_rto_addr_desc[] = {field(0xC0000, "CPU", "%d"), field(0x30000, "IO_SPACE", "%#x"),
                                      field(0xF000, "DIDN", "%#x"), field(0xFFF, "ADDR", "%#x"), END};
// One name for each value 0..15 of the four-bit PACTYPE field; the {0, nullptr} row ends the list.
const reg_value_name pactype_values[] = {
    {0, "RD REQ"},        {1, "RD RESP"},  {2, "WR REQ W/ RESP"}, {3, "WR RESP"},  {4, "WR REQ W/O RESP"},
    {5, "RESERVED"},      {6, "FETCH AND OP"}, {7, "RESERVED"},   {8, "STORE AND OP"}, {9, "RESERVED"},
    {0xA, "RESERVED"},    {0xB, "RESERVED"}, {0xC, "RESERVED"},   {0xD, "RESERVED"}, {0xE, "SPECIAL PKT REQ"},
    {0xF, "SPECIAL PKT RESP"}, {0, nullptr}};
const reg_value_name ds_values[] = {
    {0, "DOUBLE WORD"}, {1, "QUARTER CACHELINE"}, {2, "FULL CACHELINE"}, {3, "RESERVED"}, {0, nullptr}};
const reg_desc cmdword_desc[] = {field(0xF0000000, "DIDN", "0x%x"), field(0x0F000000, "SIDN", "0x%x"),
                                 named(0x00F00000, "PACTYPE", pactype_values), field(0xF8000, "TNUM", "0x%x"),
                                 flag(0x4000, "COHERENT"), named(0x3000, "DS", ds_values), flag(0x800, "GBR"),
                                 flag(0x400, "VBPM"), flag(0x200, "ERROR"), flag(0x100, "BARRIER"), END};
const reg_desc crossbar_status_desc[] = {
    flag(0x80000000, "LINK_F"), flag(0x40000000, "LINK_E"), flag(0x20000000, "LINK_D"), flag(0x10000000, "LINK_C"),
    flag(0x08000000, "LINK_B"), flag(0x04000000, "LINK_A"), flag(0x02000000, "LINK_9"), flag(0x01000000, "LINK_8"),
    flag(0x800000, "VEXA"),     flag(0x20, "REG_ACC"),      flag(0x4, "RAVEL"),         flag(0x2, "CONNECT_TIMEOUT"),
    flag(0x1, "MULTI"),         END};
// CROSSBAR_REPORTED is LINK_F..LINK_8 and VEXA, bits 31..23; CROSSBAR_COMMAND is REG_ACC (0x20)
// with RAVEL (0x4).
constexpr uint32_t CROSSBAR_REPORTED = 0xFF800000, CROSSBAR_COMMAND = 0x24;
const reg_desc link_status_desc[] = {
    flag(0x80000000, "LINK_ALIVE"), flag(0x40000, "MULTI"), flag(0x20000, "ILLEGAL_DST"),
    flag(0x10000, "IBUF_OVER_ALLOC"), field(0xFF00, "BANDWIDTH_ALLOC_PORT", "0x%x"), flag(0x80, "RCV_RETRY_OVERFLOW"),
    flag(0x40, "XMT_RETRY_OVERFLOW"), flag(0x20, "XMT_MAX_RETRY"), flag(0x10, "RCV_ERR"), flag(0x8, "XMT_RETRY"),
    flag(0x2, "MAXREQ_TIMEOUT"), flag(0x1, "SRC_TIMEOUT"), END};
// ILLEGAL_DST (0x20000) with MAXREQ_TIMEOUT (0x2): either one in a link's status makes
// crossbar_report show the error command word.
constexpr uint32_t LINK_COMMAND = 0x20002;
const reg_value_name port_values[] = {{0, "EMPTY"}, {1, "ON"}, {0, nullptr}};
const reg_value_name port_size_values[] = {{0, "16"}, {1, "8"}, {0, nullptr}};
const reg_desc link_aux_desc[] = {field(0xFF000000, "RCV_RETRIES", "%d"), field(0xFF0000, "XMT_RETRIES", "%d"),
                                  field(0xFF00, "TIMEOUT_SRC", "0x%x"), flag(0x40, "LINKFAIL_RST_BAD"),
                                  named(0x20, "PORT", port_values), named(0x10, "PORT_SIZE", port_size_values), END};

const reg_desc* pelmo_isr_desc() {
  static const std::vector<std::string> names = {
      "MULTI_ERR",     "PMU_ESIZE_FAULT", "UNEXP_RESP",      "BAD_XRESP_PKT", "BAD_XREQ_PKT",     "RESP_RAVL_ERR",
      "REQ_RAVL_ERR",  "INVLD_ADDR",      "UNSUPPORTED_XOP", "XREQ_FIFO_OFLOW", "LLP_REC_SNERR",  "LLP_REC_CBERR",
      "LLP_REC_CNT_OFLOW", "LLP_TX_RETRY", "LLP_TX_CNT_OFLOW", "SSRAM_PERR",  "PCI_ABORT",        "PCI_PARITY",
      "PCI_SERR",      "PCI_PERR",        "PCI_MST_TIMEOUT", "PCI_RETRY_CNT", "XREAD_REQ_TIMEOUT", "KESH_B_ENBL_ERR",
      "AC_FAIL/7",     "PWR_SWITCH/6",    "PASSWD/5",        "INT_4",         "INT_3",            "INT_2",
      "INT_1",         "INT_0"};
  static const std::vector<reg_desc> table = flags_from_top(31, names);
  return table.data();
}
// Masks over pelmo_isr_desc's bits: AUX_COMMAND is UNEXP_RESP and XREQ_FIFO_OFLOW (29, 22);
// RESPONSE is BAD_XRESP_PKT, RESP_RAVL_ERR and XREAD_REQ_TIMEOUT (28, 26, 9); REQUEST is bits 27,
// 25, 24 and 23; SSRAM is PMU_ESIZE_FAULT and SSRAM_PERR (30, 16); PCI is bits 15..10, PCI_ABORT
// through PCI_RETRY_CNT.
constexpr uint32_t ISR_AUX_COMMAND = 0x20400000, ISR_RESPONSE = 0x14000200, ISR_REQUEST = 0x0B800000,
                   ISR_SSRAM = 0x40010000, ISR_PCI = 0xFC00;
const reg_desc resp_buf_desc[] = {field(0x70000000000000, "DEV_NUM", "0x%x"),
                                  field(0xF000000000000, "BUFF_NUM", "0x%x"), field(0xFFFFFFFFFFFF, "ADDR", "0x%Lx"),
                                  END};
// ADDR has shift 3 rather than down(mask), so its value is not moved down to bit 0 as the other
// fields are.
const reg_desc ssram_desc[] = {field(0xE000000, "PCI_DEV", "0x%x"), flag(0x1000000, "ACC_SRC"), flag(0x800000, "DS0"),
                               flag(0x400000, "DS1"), flag(0x200000, "DS2"), flag(0x100000, "DS3"),
                               flag(0x80000, "DS4"),  flag(0x40000, "DS5"),  flag(0x20000, "DS6"),
                               flag(0x10000, "DS7"),  {0xFFFF, 3, "ADDR", "0x%x", nullptr}, END};
const reg_desc pci_err_desc[] = {flag(0x10000000000000, "DEV_MASTER"), flag(0x8000000000000, "VDEV"),
                                 field(0x7000000000000, "DEV_NUM", "0x%x"), field(0xFFFFFFFFFFFF, "ADDR", "0x%Lx"),
                                 END};
const reg_desc kelt3_status_desc[] = {flag(0x10000, "RX_SERR"),        flag(0x1000000, "SIG_PAR_ERR"),
                                      flag(0x8000000, "SIG_TAR_ABRT"), flag(0x10000000, "RX_TAR_ABRT"),
                                      flag(0x20000000, "SIG_MST_ABRT"), flag(0x40000000, "SIG_SERR"),
                                      flag(0x80000000, "PAR_ERR"),     END};
// KELT3_REPORTED is the union of the seven kelt3_status_desc flags.
constexpr uint32_t KELT3_REPORTED = 0xF9010000;
// VALID (bit 0) gates kelt3_report's address output; ADDR keeps bits 63..6 in place with shift 0.
const reg_desc kelt3_err_addr_desc[] = {flag(0x1, "VALID"), field(0x1E, "MASTER_ID", "0x%x"), flag(0x20, "MUL_ERR"),
                                        {0xFFFFFFFFFFFFFFC0, 0, "ADDR", "0x%Lx", nullptr}, END};

// The processor whose interrupt masks the report changes: the one the runtime started on.
uint64_t boot_imr() { return CORLAN_IMR0 + 8 * static_cast<uint64_t>(fault_boot_cpu()); }

// The Corlan's interrupts and errors; the interrupt status read.
uint64_t corlan_report() {
  // With no interrupt pending, nothing prints or is cleared and 0 comes back, so widget_reports
  // then visits no widget.
  const uint64_t isr = rd64(CORLAN_ISR);
  if (!isr) return 0;
  // Every register is read before anything prints, so the report shows values taken together.
  const uint64_t imsr = rd64(CORLAN_IMSR), cause = rd64(CORLAN_CAUSE), piu = rd64(CORLAN_PIU_ERR),
                 berr_addr = rd64(CORLAN_BERR_ADDR), berr_misc = rd64(CORLAN_BERR_MISC),
                 mem_err = rd64(CORLAN_MEM_ERR), bad_mem = rd64(CORLAN_BAD_MEM), type = rd64(CORLAN_WID_ERR_TYPE);
  const uint32_t cmdword = rd32(CORLAN_WID_ERR_CMDWORD);
  const uint64_t err_addr = pair(rd64(CORLAN_WID_ERR_UPPER), rd64(CORLAN_WID_ERR_LOWER)),
                 pio_addr = rd64(CORLAN_WID_PIO_ERR_UPPER) << 32 | rd64(CORLAN_WID_PIO_ERR_LOWER),
                 rto_addr = rd64(CORLAN_WID_PIO_RTO_ADDR);
  con_printf("CORLAN %s:\t%LR\n", "ISR ", isr, interrupt_desc());
  con_printf("CORLAN %s:\t%LR\n", "IMSR", imsr, interrupt_desc());
  // Interrupts with no cause print only ISR and IMSR and clear nothing.
  if (!cause) return isr;
  con_printf("     Cause: %LR\n", cause, corlan_cause_desc());
  if (cause & CAUSE_PIU_REG_ACC_ERR) con_printf("\tPIUR access error: %LR\n", piu, piu_err_desc);
  if (cause & CAUSE_PBUS_ERRORS) {
    con_printf("\tPBUS error address: %#x\n", berr_addr);
    con_printf("\tPBUS error misc: %LR\n", berr_misc, pbus_misc_desc);
  }
  if (cause & CAUSE_MEM_ERRORS) {
    con_printf("\tMemory error: %LR\n", mem_err, mem_err_desc);
    // Only the data errors (bits 1..0) also name the DIMM and bit through mem_module_text.
    if (cause & CAUSE_MEM_DATA_ERRORS) con_printf("\tBad memory data: %#x, (%s)\n", bad_mem, mem_module_text(mem_err));
  }
  if (cause & CAUSE_WIDGET_ERR) {
    con_printf("        Widget Error type: %LR\n", type, widget_err_type_desc);
    // A PIO address error is shown before a PIO read timeout, which is shown before the command
    // word; just one of the three addresses prints.
    if (type & TYPE_PIO_ADDRESS) {
      con_printf("        PIO error address: %LR\n", pio_addr, pio_err_addr_desc);
    } else if (type & TYPE_PIO_RD_TIMEOUT) {
      con_printf("        PIO rd timeout address: %LR\n", rto_addr, pio_rto_addr_desc);
    } else {
      con_printf("        Error command word: %R\n", cmdword, cmdword_desc);
      con_printf("        Error address: %#x\n", err_addr);
    }
    // The command word is zeroed and the type written back with the bits just read.
    wr32(CORLAN_WID_ERR_CMDWORD, 0);
    wr64(CORLAN_WID_ERR_TYPE, type);
  }
  // Cause and ISR are written back with exactly the bits reported, then flush makes the clearing
  // writes reach the Corlan.
  wr64(CORLAN_CAUSE, cause);
  wr64(CORLAN_ISR_CLEAR, isr);
  flush();
  return isr;
}

// The crossbar's status and the links it names.
void crossbar_report() {
  const uint32_t status = rd32(CROSSBAR + WID_STATUS);
  // Only link or VEXA bits (31..23) start a report; REG_ACC or RAVEL alone print nothing.
  if (!(status & CROSSBAR_REPORTED)) return;
  con_printf("VEXA status: %R\n", status, crossbar_status_desc);
  bool show_command = status & CROSSBAR_COMMAND;
  for (unsigned n = 8; n <= 15; ++n) {
    // Link n (8..15) is flagged by status bit 24 + (n - 8) and has registers 0x40 apart from
    // CROSSBAR + 0x100; link 0xA's are at 0x10000180.
    if (!(status & (1u << (24 + n - 8)))) continue;
    const uint64_t link = CROSSBAR + 0x100 + (n - 8) * 0x40;
    const uint32_t link_status = rd32(link + LINK_STATUS);
    con_printf("   Link 0x%x status: %R\n", n, link_status, link_status_desc);
    if (link_status & LINK_COMMAND) show_command = true;
    con_printf("      Aux status: %R\n", rd32(link + LINK_AUX_STATUS), link_aux_desc);
    // The read of LINK_STATUS_CLEAR is itself the clear; its value is dropped.
    rd32(link + LINK_STATUS_CLEAR);
  }
  if (!show_command) return;
  con_printf("\tError command word: %R\n", rd32(CROSSBAR + WID_ERR_CMDWORD), cmdword_desc);
  con_printf("        Error address: 0x%Lx\n",
             pair(rd32(CROSSBAR + WIDGET_ERR_UPPER), rd32(CROSSBAR + WIDGET_ERR_LOWER)));
  wr32(CROSSBAR + WID_ERR_CMDWORD, 0);
}

// Bits 27..12 of the widget's ID register; PELMO_PART 0xC002 selects the Pelmo decoding.
uint32_t part_number(uint64_t base) { return (rd32(base + WID_ID) >> 12) & 0xFFFF; }

void pelmo_report(uint64_t base) {
  const uint32_t isr = rd32(base + PELMO_ISR);
  if (!isr) return;
  // The id shown is the low four bits of the widget's control register.
  con_printf("Pelmo(id=0x%x) ISR: %R\n", rd32(base + WID_CONTROL) & 0xF, isr, pelmo_isr_desc());
  if (isr & ISR_AUX_COMMAND) con_printf("  Aux error command word: %R\n", rd32(base + PELMO_AUX_ERR_CMDWORD), cmdword_desc);
  if (isr & ISR_RESPONSE)
    con_printf("  Response buffer error: %LR\n", pair(rd32(base + PELMO_RESP_UPPER), rd32(base + PELMO_RESP_LOWER)),
               resp_buf_desc);
  if (isr & ISR_REQUEST) {
    con_printf("  Error command word: %R\n", rd32(base + WID_ERR_CMDWORD), cmdword_desc);
    con_printf("  Error address: 0x%Lx\n", pair(rd32(base + WIDGET_ERR_UPPER), rd32(base + WIDGET_ERR_LOWER)));
  }
  // The part check matters here because show_error_state calls pelmo_report for BASE_PELMO without
  // checking the part.
  if (part_number(base) == PELMO_PART && (isr & ISR_SSRAM))
    con_printf("  SSRAM parity error: %R\n", rd32(base + PELMO_SSRAM_ERR), ssram_desc);
  if (isr & ISR_PCI)
    con_printf("  PCI/KESH error: %LR\n", pair(rd32(base + PELMO_PCI_ERR_UPPER), rd32(base + PELMO_PCI_ERR_LOWER)),
               pci_err_desc);
  // The ISR is read again so that the reset sequence (the same one tolerate_prom_write uses) runs
  // only when bits are still set.
  if (rd32(base + PELMO_ISR)) {
    wr32(base + PELMO_INT_RESET, 0x7F);
    rd32(base + PELMO_RESET_READ);
    flush();
  }
}

void kelt3_report() {
  const uint32_t status = rd32(KELT3_CONFIG + KELT3_STATUS);
  if (!(status & KELT3_REPORTED)) return;
  con_printf("KELT3 PCI status register: %R\n", status, kelt3_status_desc);
  // The status is written back with the bits just read.
  wr32(KELT3_CONFIG + KELT3_STATUS, status);
  const uint32_t low = rd32(KELT3_CONFIG + KELT3_ERR_LOW);
  // The error address registers are shown only with VALID set, then 1 is written to the low
  // register.
  if (!(low & 1)) return;
  con_printf("KELT3 PCI error address registers: %LR\n", pair(rd32(KELT3_CONFIG + KELT3_ERR_HIGH), low),
             kelt3_err_addr_desc);
  wr32(KELT3_CONFIG + KELT3_ERR_LOW, 1);
}

// Each widget 9..14 whose interrupt is pending: reported, and its interrupt left masked.
void widget_reports(uint64_t isr) {
  for (int n = FIRST_WIDGET; n <= LAST_WIDGET; ++n) {
    // Widget 0xA, for example, is bit 52, WIDA.
    const uint64_t bit = 1ull << (WIDGET_INTERRUPT_BIT + n);
    if (!(isr & bit)) continue;
    const uint64_t base = widget(n);
    const uint32_t part = part_number(base);
    if (part == PELMO_PART) pelmo_report(base);
    else con_printf("Widget(id=0x%x) : partno 0x%x\n", rd32(base + WID_CONTROL) & 0xF, part);
    // The widget's interrupt is masked in the boot processor's mask and left masked after its
    // report.
    wr64(boot_imr(), rd64(boot_imr()) & ~bit);
  }
}

// A base Pelmo pin's interrupt goes to Corlan interrupt `irq` (its enable bit off meanwhile).
void route_pin(int pin, uint32_t irq) {
  // The pin is disabled, the low byte of its target register set to irq, then the pin enabled
  // again; targets are 8 bytes apart, so pin 6's is at 0x1F000164.
  const uint64_t enable = BASE_PELMO + PELMO_INT_ENABLE, target = BASE_PELMO + PELMO_INT_TARGET0 + 8 * pin;
  wr32(enable, rd32(enable) & ~(1u << pin));
  wr32(target, (rd32(target) & ~0xFFu) | irq);
  wr32(enable, rd32(enable) | 1u << pin);
}

void arm_power_switch() {
  route_pin(POWER_PIN, POWER_INTERRUPT);
  wr64(boot_imr(), rd64(boot_imr()) | 1ull << POWER_INTERRUPT);
  // The AC-fail pin is routed only when bits 31..28 of the word at CORLAN_WID_ID + 4 are 2 or
  // more.
  if ((rd32(CORLAN_WID_ID + 4) >> 28) >= 2) route_pin(AC_FAIL_PIN, AC_FAIL_INTERRUPT);
  flush();
  set_sr(get_sr() | SR_IM4);
}

}  // namespace

const reg_desc mem_err_desc[] = {field(0x380000000000, "SRC", "%#x"), flag(0x40000000000, "TYPE"),
                                 field(0x3FC00000000, "SYNDROME", "%#x"), field(0x3FFFFFFFF, "ADDR", "%#x"), END};

// corlan_report runs first because its interrupt status chooses the widgets for widget_reports;
// the status register ends as ERROR_STATE_SR.
void show_error_state() {
  const uint64_t isr = corlan_report();
  crossbar_report();
  pelmo_report(BASE_PELMO);
  kelt3_report();
  widget_reports(isr);
  arm_power_switch();
  set_sr(ERROR_STATE_SR);
}

// Weight 0 is OK, one set bit names check bit n (s = 0x04 gives {2, "CB", 2}), a syndrome equal to
// a column names that data bit, another even weight is two bits, weight 5 three bits, and any
// other is fatal. The column search runs before the weight-5 test, so a column of weight 5 is
// still named as a data bit.
EccClass ecc_syndrome_class(uint8_t s) {
  // The check matrix's columns, by data bit.
  static constexpr uint8_t data_bits[64] = {
      0x13, 0x23, 0x43, 0x83, 0x2F, 0xF1, 0x0D, 0x07, 0xD0, 0x70, 0x4F, 0xF8, 0x61, 0x62, 0x64, 0x68,
      0x1C, 0x2C, 0x4C, 0x8C, 0x15, 0x25, 0x45, 0x85, 0x19, 0x29, 0x49, 0x89, 0x1A, 0x2A, 0x4A, 0x8A,
      0x51, 0x52, 0x54, 0x58, 0x91, 0x92, 0x94, 0x98, 0xA1, 0xA2, 0xA4, 0xA8, 0x31, 0x32, 0x34, 0x38,
      0x16, 0x26, 0x46, 0x86, 0x1F, 0xF2, 0x0B, 0x0E, 0xB0, 0xE0, 0x8F, 0xF4, 0xC1, 0xC2, 0xC4, 0xC8};
  const int weight = std::popcount(s);
  if (weight == 0) return {0, "OK", 0};
  if (weight == 1) return {2, "CB", std::countr_zero(s)};
  for (int bit = 0; bit < 64; ++bit)
    if (data_bits[bit] == s) return {1, "DB", bit};
  if (weight % 2 == 0) return {3, "2 Bit", 0};
  if (weight == 5) return {4, "3 Bit", 0};
  return {6, "Fatal", 0};
}

const char* mem_module_text(uint64_t record) {
  // The returned pointer stays valid until the same thread calls again.
  thread_local char text[256];  // both processors may report at once
  // The address is the record's low 34 bits; DIMM number is 2 * bank + 1 + record bit 3, so bank 1
  // with bit 3 set gives S4, and an address outside every bank gives "S?".
  const int bank = mem_bank_of(record & 0x3FFFFFFFF);
  int n = bank < 0 ? buf_printf(text, "DIMM S?")
                   : buf_printf(text, "DIMM S%d", 2 * bank + 1 + static_cast<int>((record >> 3) & 1));
  // The syndrome is record bits 41..34; only a data-bit or check-bit result adds a suffix such as
  // ", DB17", written after the n characters already in text.
  const EccClass c = ecc_syndrome_class(static_cast<uint8_t>(record >> 34));
  if (c.index == 1 || c.index == 2) buf_printf(text + n, ", %s%d", c.name, c.bit);
  return text;
}

namespace {

// The word a correctable error was found in, written back through the cached window: the read
// corrects it, the store and the write-back give it a fresh check byte. true when the error came
// back at once (a hard one). The errors the rewrite and the check latch are cleared, so that
// only the report below tells of them.
bool rewrite_word(uint64_t pa) {
  const uint64_t cached = PHYS_TO_CACHED(pa);
  reg_write64(cached, reg_read64(cached));
  flush_cache_range(cached, 8);
  // The correctable bit is cleared before the uncached check read, so a set bit afterwards comes
  // from reading the rewritten word.
  wr64(CORLAN_CAUSE, CAUSE_COR_MEM_ERR);
  rd64(pa);
  const bool hard = rd64(CORLAN_CAUSE) & CAUSE_COR_MEM_ERR;
  wr64(CORLAN_CAUSE, CAUSE_COR_MEM_ERR);
  return hard;
}

bool fix_correctable_memory_error() {
  // Only a cause holding exactly the correctable bit is repaired; any other value falls through to
  // tolerate_prom_write.
  if (rd64(CORLAN_CAUSE) != CAUSE_COR_MEM_ERR) return false;
  const uint64_t record = rd64(CORLAN_MEM_ERR), data = rd64(CORLAN_BAD_MEM);
  // The address is rounded down to its 8-byte word: 0x40000013 becomes 0x40000010.
  const uint64_t pa = record & MEM_ERR_ADDR & ~7ull;
  // Only a word of configured memory is written back.
  if (pa < MAIN_MEMORY || mem_bank_of(pa) < 0) return false;
  wr64(CORLAN_CAUSE, CAUSE_COR_MEM_ERR);
  const bool hard = rewrite_word(pa);
  // record and data were read before the clears, so the message shows the original error.
  con_printf("*** Fixed correctable %smemory error!\n    MemData 0x%016X %s\n    MemErr %R\n", hard ? "hard " : "",
             data, mem_module_text(record), record, mem_err_desc);
  return true;
}

bool tolerate_prom_write(uint64_t pc, uint64_t ra) {
  const uint32_t isr = rd32(BASE_PELMO + PELMO_ISR);
  // Invalid address must be the only Pelmo error flag set, and its address must lie in
  // PROM_FIRST..PROM_LAST.
  if ((isr & PELMO_ERRORS) != PELMO_INVLD_ADDR) return false;
  const uint64_t address = pair(rd32(BASE_PELMO + WIDGET_ERR_UPPER), rd32(BASE_PELMO + WIDGET_ERR_LOWER));
  if (address < PROM_FIRST || address > PROM_LAST) return false;
  wr32(BASE_PELMO + PELMO_INT_RESET, 0x7F);
  rd32(BASE_PELMO + PELMO_RESET_READ);
  flush();
  // The same address, PC and RA in a row print once; last starts at ~0 so the first fault prints,
  // and the mutex guards it across concurrent callers.
  struct Seen {
    uint64_t address, pc, ra;
    bool operator==(const Seen&) const = default;
  };
  static std::mutex lock;
  static Seen last{~0ull, 0, 0};
  const Seen now{address, pc, ra};
  std::lock_guard<std::mutex> hold(lock);
  if (now == last) return true;
  last = now;
  con_printf("\n*** PROM write error on cacheline 0x1f%x at PC=0x%x RA=0x%x\n", address, pc, ra);
  return true;
}

}  // namespace

// The memory repair is tried first; the PROM check runs only when no correctable error was
// repaired.
bool tolerate_error(uint64_t pc, uint64_t ra) { return fix_correctable_memory_error() || tolerate_prom_write(pc, ra); }
