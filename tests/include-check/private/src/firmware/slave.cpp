#include "firmware/slave.h"
#include "machine/cpu.h"
#include "machine/internal.h"
