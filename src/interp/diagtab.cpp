#include "interp/diagtab.h"

const cmd_entry* diag_table() { return nullptr; }

int diag_count() { return 0; }
