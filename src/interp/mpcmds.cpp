#include "interp/mpcmds.h"

#include "mp/mp.h"

namespace {

int64_t do_ismp(int, char**) { return kav_ismp(); }
int64_t do_slavecpu(int, char**) { return kav_slavecpu(); }

}  // namespace

// ismp and slavecpu are diagnostics; they are builtins until the diagnostic table has rows.
constinit const cmd_entry row_ismp = str_row("ismp", do_ismp, CT_STRCMD, "Returns true on MP");
constinit const cmd_entry row_slavecpu =
    str_row("slavecpu", do_slavecpu, CT_STRCMD, "Returns slave CPU valid if ismp is true");
constinit const cmd_entry row_dump_pda = str_row("dump_pda", dump_pda_cmd, CT_DEBUG_STR, "dump_pda [VID]");
