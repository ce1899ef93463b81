#include "diag/resultlog.h"

void result_log_clear() {}
