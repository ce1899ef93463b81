#include "interp/diagtab.h"

#include "diag/failure.h"

namespace {

// The diagnostics this build has, in the table's order.
constinit const cmd_entry g_diags[] = {
    str_row("emfail", emfail, CT_STRCMD, "Produces failure message"),
};

}  // namespace

const cmd_entry* diag_table() { return g_diags; }

int diag_count() { return sizeof g_diags / sizeof g_diags[0]; }
