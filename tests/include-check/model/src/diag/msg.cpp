#include "diag/msg.h"
#include "runtime/print.h"
#include "sim/cpu.h"
