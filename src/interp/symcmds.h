// Listings of the symbol table: symbols (by kind or by name prefix), dump_sym, dump_hashtab and
// the pool statistics (stat).
#pragma once
#include "interp/cmdtable.h"

extern const cmd_entry row_symbols, row_dump_sym, row_dump_hashtab, row_stat;
