#include "mp/sets.h"

#include "diag/msg.h"
#include "runtime/print.h"

symt* pro_set(symt*) {
  msg_printf(KAV_ERR, "pro_set: CPU sets are not available in this build\n");
  return nullptr;
}

symt* pro_setstr(symt*) {
  msg_printf(KAV_ERR, "pro_setstr: CPU sets are not available in this build\n");
  return nullptr;
}

int sprintf_cset(char* buf, uint64_t mask) {
  char* p = buf;
  p += buf_printf(p, "{ ");
  bool first = true;
  for (int vid = 0; vid < 64; ++vid) {
    if (!(mask >> (63 - vid) & 1)) continue;
    p += buf_printf(p, first ? "%d" : ",%d", vid);
    first = false;
  }
  p += buf_printf(p, first ? "}" : " }");
  return static_cast<int>(p - buf);
}

void help_sets() { msg_printf(ALWAYS, "help sets: the CPU-set commands are not available in this build\n"); }
