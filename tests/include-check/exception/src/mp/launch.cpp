#include "diag/msg.h"
#include "diag/report.h"
