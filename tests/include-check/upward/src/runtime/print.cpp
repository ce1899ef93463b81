#include <cstdio>

#include "runtime/format.h"
#include "interp/numbers.h"
#include "machine/machine.h"
