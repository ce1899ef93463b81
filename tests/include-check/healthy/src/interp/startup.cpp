#include "interp/startup.h"
#  include "hwtests/mem/march.h"
#include "runtime/print.h"
