#include "interp/diagtab.h"

#include "diag/failure.h"
#include "hwtests/io/enet.h"
#include "hwtests/io/regs.h"
#include "hwtests/mem/memtest.h"
#include "hwtests/cpu/cpu_diags.h"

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
    str_row("enet", enet, CT_STRCMD, "Enet registers tests"),
};

}  // namespace

const cmd_entry* diag_table() { return g_diags; }

int diag_count() { return sizeof g_diags / sizeof g_diags[0]; }
