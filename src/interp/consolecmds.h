// The script's console words: echo and printf write, read takes a line into variables.
#pragma once
#include "interp/cmdtable.h"

extern const cmd_entry row_echo, row_printf, row_read;
