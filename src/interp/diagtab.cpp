#include "interp/diagtab.h"

#include "diag/failure.h"
#include "hwtests/mem/memtest.h"

namespace {

// The diagnostics this build has, in the table's order.
constinit const cmd_entry g_diags[] = {
    str_row("emfail", emfail, CT_STRCMD, "Produces failure message"),
    str_row("help_mem", help_mem, CT_STRCMD, "Print memory diagram"),
    str_row("memtest", memtest, CT_STRCMD, "CPU memory test (arg is number between 0 and 9)"),
};

}  // namespace

const cmd_entry* diag_table() { return g_diags; }

int diag_count() { return sizeof g_diags / sizeof g_diags[0]; }
