#include <cstdio>

#include "interp/startup.h"
#include "sim/machine.h"
