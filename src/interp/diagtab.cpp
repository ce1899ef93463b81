/*
 * Holds the constant table of diagnostic commands, the functions that hand it out, and the handler
 * run by diagnostics this build lacks. Every row is a CT_STRCMD string command, so when bound with
 * BIND_DIAGS each one becomes a diagnostic symbol with a result-log record. kav_init_builtins
 * panics on a diagnostic row with a null handler, so an absent diagnostic must name
 * diag_unavailable rather than leave its handler empty. diag_table and diag_count hand the array
 * to callers, among them cmd_row_of, which matches a diagnostic symbol back to its row.
 * diag_check_available lets a caller stop, through a DiagMissing exception, before running a
 * diagnostic that is diag_unavailable.
 */
#include "interp/diagtab.h"

#include "diag/failure.h"
#include "diag/msg.h"
#include "hwtests/cpu/cpu_diags.h"
#include "hwtests/gfx/tavri.h"
#include "hwtests/io/enet.h"
#include "hwtests/io/regs.h"
#include "hwtests/mem/memtest.h"
#include "interp/eval.h"
#include "interp/mpcmds.h"

namespace {

// Every diagnostic, in the table's order: the order gives each its result-log record. A
// diagnostic whose family this build lacks runs diag_unavailable. CMD_EXCLUSIVE marks those that
// drive a device or memory range both processors share (the chipset, the graphics board, the
// serial-number memories, main memory, the processor tests' common test area).
constinit const cmd_entry g_diags[] = {
    str_row("help_mem", help_mem, CT_STRCMD, "Print memory diagram"),
    str_row("help_vantor", diag_unavailable, CT_STRCMD, "Print gfx HW diagram (2 args are 10/20 and 0/1)"),
    str_row("resetcons", resetcons, CT_STRCMD, ""),
    str_row("emfail", emfail, CT_STRCMD, "Produces failure message", CMD_EXCLUSIVE),
    str_row("ismp", do_ismp, CT_STRCMD, "Returns true on MP"),
    str_row("slavecpu", do_slavecpu, CT_STRCMD, "Returns slave CPU valid if ismp is true"),
    str_row("led", led, CT_STRCMD, "Set led color"),
    str_row("wait", kav_wait, CT_STRCMD, "Wait for <CR> to continue (usage: wait [\"message\"])", CMD_MASTER_ONLY),
    str_row("chg_volt", diag_unavailable, CT_STRCMD, "utility to do voltage margining", CMD_EXCLUSIVE),
    str_row("buffon", buffon, CT_STRCMD, "Turn on message buffering"),
    str_row("buffoff", buffoff, CT_STRCMD, "Turn off message buffering"),
    str_row("ttyprint", ttyprint, CT_STRCMD, "Turn on/off message echoing on serial console."),
    str_row("icache2", icache2, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("scache1", scache1, CT_STRCMD, "Secondary cache misc test", CMD_EXCLUSIVE),
    str_row("fpu", fpu, CT_STRCMD, "Floating Point Unit test"),
    str_row("lpackd", lpackd, CT_STRCMD, "LinPack tests"),
    str_row("tlb", tlb, CT_STRCMD, "TLB", CMD_EXCLUSIVE),
    str_row("utlb", utlb, CT_STRCMD, "UTLB miss exception", CMD_EXCLUSIVE),
    str_row("ldram_bkend", diag_unavailable, CT_STRCMD, "Low DRAM test", CMD_EXCLUSIVE),
    str_row("lkh_bkend", diag_unavailable, CT_STRCMD, "Knaizuk Hartmann Low DRAM test", CMD_EXCLUSIVE),
    str_row("memtest", memtest, CT_STRCMD, "CPU memory test (arg is number between 0 and 9)", CMD_EXCLUSIVE),
    str_row("ecctest", diag_unavailable, CT_STRCMD, "ECC corner case memory testing", CMD_EXCLUSIVE),
    str_row("cr_regs", cr_regs, CT_STRCMD, "Corlan register read-write test", CMD_EXCLUSIVE),
    str_row("v_regs", v_regs, CT_STRCMD, "Vexa register read-write test", CMD_EXCLUSIVE),
    str_row("v_acc", diag_unavailable, CT_STRCMD, "Vexa register access test", CMD_EXCLUSIVE),
    str_row("pl_regs", pl_regs, CT_STRCMD, "Pelmo register read-write test", CMD_EXCLUSIVE),
    str_row("pci_sio", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("pci_par", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("kelt3_regs", kelt3_regs, CT_STRCMD, "KELT3 register read-write test", CMD_EXCLUSIVE),
    str_row("enet", enet, CT_STRCMD, "Enet registers tests", CMD_EXCLUSIVE),
    str_row("duart_regs", duart_regs, CT_STRCMD, "KELT3 register read-write test", CMD_EXCLUSIVE),
    str_row("rtc_regs", rtc_regs, CT_STRCMD, "rtc_regs (destructive test!)", CMD_EXCLUSIVE),
    str_row("scsi_test", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("mirel_regs", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("ravel_nic_probe", ravel_nic_probe, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_reset", tv_reset, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_setboard", tv_setboard, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_probe", tv_probe, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_issolid", tv_issolid, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_fennfifoinit", tv_fennfifoinit, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_fenn4reg", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tram_ctrl", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_rtpio_loop", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_rtdma_loop", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dcbdma", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_rtdma", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tullrev", tv_tullrev, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tulladdrsbus", tv_tulladdrsbus, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tulladdrsuniq", tv_tulladdrsuniq, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tullpatrn", tv_tullpatrn, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tulldatabus", tv_tulldatabus, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_gammaprog", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3internalreg", tv_jorl3internalreg, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3cursorposition", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3addrsbus", tv_jorl3addrsbus, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3databus", tv_jorl3databus, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3addrsuniq", tv_jorl3addrsuniq, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3patrn", tv_jorl3patrn, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3reset", tv_jorl3reset, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_jorl3init", tv_jorl3init, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_starttiming", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_stoptiming", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dacreset", tv_dacreset, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dacmodereg", tv_dacmodereg, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dacaddrreg", tv_dacaddrreg, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_clrpaletteaddrUniq", tv_clrpaletteaddrUniq, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_clrpalettewalkbit", tv_clrpalettewalkbit, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_clrpalettepatrn", tv_clrpalettepatrn, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_crcwalk", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_plixdcbreg", tv_plixdcbreg, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_pokeplix", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_plixinit", tv_plixinit, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_sarn_status_reg", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_sarn_rdwr_regs", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_sarn_rac_reg", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_sarn_internal_ram", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_color_tri", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_z_tri", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_points", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_lines", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_stip_tri", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_xblock", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_chars", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_logicop", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dither", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tex_poly", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_notex_poly", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv0_clear_color", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_sync_quibrdram", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_sync_sarnquib", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_setnumsarn4s", tv_setnumsarn4s, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_notex_line", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_rdram_ccsearch", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tex_load", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tex_lut4d", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_tex_mddma", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_set_0ge", tv_set_0ge, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_initquibregs", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_host_fenndma", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_host_fenn_cp_dma", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dma_quib", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_dma_tram", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_fenn3", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_fenn3_cp", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_fenn3_converter", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_fenn3_cfifo", diag_unavailable, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_gfxreset", tv_gfxreset, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_gfxconsole", tv_gfxconsole_cmd, CT_STRCMD, ""),
    str_row("tv_queryGE", tv_queryGE, CT_STRCMD, "", CMD_EXCLUSIVE),
    str_row("tv_setport", tv_setport, CT_STRCMD, "", CMD_EXCLUSIVE),
};

}  // namespace

// The handler of each row whose family this build lacks. It prints the name the command was called
// by, argv[0], which must therefore be non-null, and returns -1 without looking at any other
// argument. Because all such rows name this one function, comparing a handler with its address, as
// diag_check_available does, tells whether a diagnostic is present.
int64_t diag_unavailable(int, char** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]);
  return -1;
}

// Checks a handler before it runs. When fn is diag_unavailable and eval_in_command() reports that
// a command is being evaluated, it prints the same message the handler would, under `name`, and
// throws DiagMissing, so nothing after the call in the caller runs. Any other handler, or the same
// one outside a command, returns at once and the caller goes on.
void diag_check_available(int64_t (*fn)(int, char**), const char* name) {
  // A present diagnostic costs only this pointer comparison: the || stops before eval_in_command()
  // is called.
  if (fn != diag_unavailable || !eval_in_command()) return;
  // A one-word vector closed by a null entry, the shape a string command's argv has
  // (print_arg_listing checks argv[argc]). The const_cast only fits char**; diag_unavailable reads
  // argv[0] and never writes through it.
  char* argv[] = {const_cast<char*>(name), nullptr};
  diag_unavailable(1, argv);
  // Thrown only after the message is printed, so the missing diagnostic's name has been shown
  // whatever catches the exception.
  throw DiagMissing{};
}

// The array itself, in table order, holding diag_count() rows. It is a constant with static
// storage, so the pointer stays valid for the whole run.
const cmd_entry* diag_table() { return g_diags; }

// Computed from the array's size, so adding or removing a row needs no count kept elsewhere.
// Inserting a row still shifts the result-log record of every row after it.
int diag_count() { return sizeof g_diags / sizeof g_diags[0]; }
