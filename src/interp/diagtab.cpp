#include "interp/diagtab.h"

#include "diag/failure.h"
#include "hwtests/io/regs.h"
#include "hwtests/mem/memtest.h"
#include "hwtests/cpu/cpu_diags.h"
#include "hwtests/gfx/tavri.h"

namespace {

// The diagnostics this build has, in the table's order.
constinit const cmd_entry g_diags[] = {
    str_row("help_mem", help_mem, CT_STRCMD, "Print memory diagram"),
    str_row("emfail", emfail, CT_STRCMD, "Produces failure message"),
    str_row("icache2", icache2, CT_STRCMD, ""),
    str_row("scache1", scache1, CT_STRCMD, "Secondary cache misc test"),
    str_row("fpu", fpu, CT_STRCMD, "Floating Point Unit test"),
    str_row("lpackd", lpackd, CT_STRCMD, "LinPack tests"),
    str_row("tlb", tlb, CT_STRCMD, "TLB"),
    str_row("utlb", utlb, CT_STRCMD, "UTLB miss exception"),
    str_row("memtest", memtest, CT_STRCMD, "CPU memory test (arg is number between 0 and 9)"),
    str_row("cr_regs", cr_regs, CT_STRCMD, "Corlan register read-write test"),
    str_row("v_regs", v_regs, CT_STRCMD, "Vexa register read-write test"),
    str_row("pl_regs", pl_regs, CT_STRCMD, "Pelmo register read-write test"),
    str_row("kelt3_regs", kelt3_regs, CT_STRCMD, "KELT3 register read-write test"),
    str_row("duart_regs", duart_regs, CT_STRCMD, "KELT3 register read-write test"),
    str_row("rtc_regs", rtc_regs, CT_STRCMD, "rtc_regs (destructive test!)"),
    str_row("ravel_nic_probe", ravel_nic_probe, CT_STRCMD, ""),
    str_row("tv_reset", tv_reset, CT_STRCMD, ""),
    str_row("tv_setboard", tv_setboard, CT_STRCMD, ""),
    str_row("tv_probe", tv_probe, CT_STRCMD, ""),
    str_row("tv_issolid", tv_issolid, CT_STRCMD, ""),
    str_row("tv_fennfifoinit", tv_fennfifoinit, CT_STRCMD, ""),
    str_row("tv_tullrev", tv_tullrev, CT_STRCMD, ""),
    str_row("tv_tulladdrsbus", tv_tulladdrsbus, CT_STRCMD, ""),
    str_row("tv_tulladdrsuniq", tv_tulladdrsuniq, CT_STRCMD, ""),
    str_row("tv_tullpatrn", tv_tullpatrn, CT_STRCMD, ""),
    str_row("tv_tulldatabus", tv_tulldatabus, CT_STRCMD, ""),
    str_row("tv_jorl3internalreg", tv_jorl3internalreg, CT_STRCMD, ""),
    str_row("tv_jorl3addrsbus", tv_jorl3addrsbus, CT_STRCMD, ""),
    str_row("tv_jorl3databus", tv_jorl3databus, CT_STRCMD, ""),
    str_row("tv_jorl3addrsuniq", tv_jorl3addrsuniq, CT_STRCMD, ""),
    str_row("tv_jorl3patrn", tv_jorl3patrn, CT_STRCMD, ""),
    str_row("tv_jorl3reset", tv_jorl3reset, CT_STRCMD, ""),
    str_row("tv_jorl3init", tv_jorl3init, CT_STRCMD, ""),
    str_row("tv_dacreset", tv_dacreset, CT_STRCMD, ""),
    str_row("tv_dacmodereg", tv_dacmodereg, CT_STRCMD, ""),
    str_row("tv_dacaddrreg", tv_dacaddrreg, CT_STRCMD, ""),
    str_row("tv_clrpaletteaddrUniq", tv_clrpaletteaddrUniq, CT_STRCMD, ""),
    str_row("tv_clrpalettewalkbit", tv_clrpalettewalkbit, CT_STRCMD, ""),
    str_row("tv_clrpalettepatrn", tv_clrpalettepatrn, CT_STRCMD, ""),
    str_row("tv_plixdcbreg", tv_plixdcbreg, CT_STRCMD, ""),
    str_row("tv_plixinit", tv_plixinit, CT_STRCMD, ""),
    str_row("tv_setnumsarn4s", tv_setnumsarn4s, CT_STRCMD, ""),
    str_row("tv_set_0ge", tv_set_0ge, CT_STRCMD, ""),
    str_row("tv_gfxreset", tv_gfxreset, CT_STRCMD, ""),
    str_row("tv_queryGE", tv_queryGE, CT_STRCMD, ""),
    str_row("tv_setport", tv_setport, CT_STRCMD, ""),
};

}  // namespace

const cmd_entry* diag_table() { return g_diags; }

int diag_count() { return sizeof g_diags / sizeof g_diags[0]; }
