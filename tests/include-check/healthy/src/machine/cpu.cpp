#include "machine/cpu.h"
#include "machine/internal.h"
#include "sim/cpu.h"
