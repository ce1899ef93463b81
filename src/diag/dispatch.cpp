/*
 * Runs the command directly on the calling processor and returns its result.
 */
#include "diag/dispatch.h"

int64_t kav_dispatch(DispatchedCmd fn, int argc, char** argv) { return fn(argc, argv); }
