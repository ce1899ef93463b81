/*
 * Reports the command named by argv[0] as unavailable and returns 1.
 */
#include "interp/unavailable.h"

#include "diag/msg.h"

int64_t unavailable_str(int, char** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]);
  return 1;
}

