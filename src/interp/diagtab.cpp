#include "interp/diagtab.h"

#include "diag/failure.h"
#include "hwtests/cpu/cpu_diags.h"

namespace {

// The diagnostics this build has, in the table's order.
constinit const cmd_entry g_diags[] = {
    str_row("emfail", emfail, CT_STRCMD, "Produces failure message"),
    str_row("icache2", icache2, CT_STRCMD, ""),
    str_row("scache1", scache1, CT_STRCMD, "Secondary cache misc test"),
    str_row("fpu", fpu, CT_STRCMD, "Floating Point Unit test"),
    str_row("lpackd", lpackd, CT_STRCMD, "LinPack tests"),
    str_row("tlb", tlb, CT_STRCMD, "TLB"),
    str_row("utlb", utlb, CT_STRCMD, "UTLB miss exception"),
};

}  // namespace

const cmd_entry* diag_table() { return g_diags; }

int diag_count() { return sizeof g_diags / sizeof g_diags[0]; }
