/*
 * Carries the out-of-line halves of the set helpers. active_vids gives global_info's active set
 * once its magic is published, else a mask of every present processor. Both text forms are built
 * by sprintf_members, which sprintf_cset wraps in braces. check_vid turns one word into a vid in
 * 0..63, and set_usage_extra prints a set function's extra usage lines and tells which indexes
 * name a function.
 */
#include "mp/sets.h"

#include "diag/msg.h"
#include "mp/mp.h"
#include "runtime/numbers.h"
#include "runtime/print.h"

const char* const setfn_names[SETFN_COUNT] = {
    "create_set", "copy_set", "delete_set", "display_set", "add_cpu", "del_cpu", "cpu_info",
    "padslot7", "padslot8", "padslot9", "padslot10", "set_union", "set_difference", "set_intersection",
    "set_equality", "set_inequality", "set_inclusion", "cpu_in", "set_empty", "set_exists", "padslot20",
};

uint64_t active_vids() {
  const GlobalInfo& info = global_info();
  // The acquire load orders the read of active_set after the magic check.
  if (info.magic.load(std::memory_order_acquire) == GLOBAL_INFO_MAGIC) return info.active_set;
  uint64_t mask = 0;  // before start-up has set it: every present processor
  // The count is capped at SET_VIDS so vid_bit's shift stays in range; three present processors
  // give bits 63 to 61, 0xE000000000000000.
  for (int vid = 0; vid < cpu_counts().present && vid < SET_VIDS; ++vid) mask |= vid_bit(vid);
  return mask;
}

namespace {

// The members in rising order joined by commas.
int sprintf_members(char* buf, uint64_t mask) {
  char* p = buf;
  *p = '\0';
  bool first = true;
  for (int vid = 0; vid < SET_VIDS; ++vid) {
    if (!set_has(mask, vid)) continue;
    // Vids 0 and 2 give "0,2"; an empty mask leaves buf empty and returns 0.
    p += buf_printf(p, first ? "%d" : ",%d", vid);
    first = false;
  }
  return static_cast<int>(p - buf);
}

}  // namespace

int sprintf_cset(char* buf, uint64_t mask) {
  char* p = buf;
  p += buf_printf(p, "{ ");
  const int n = sprintf_members(p, mask);
  p += n;
  p += buf_printf(p, n ? " }" : "}");
  return static_cast<int>(p - buf);
}

int sprintf_setstr(char* buf, uint64_t mask) { return sprintf_members(buf, mask); }

int check_vid(const char* word, int* vid) {
  int32_t n = 0;
  const char* end = parse_num32(word, &n);
  // A null end means no number was read, a nonzero *end means trailing text, and end == word means
  // an empty word.
  if (!end || *end || end == word) {
    msg_printf(USER_ERR, "vid `%s' NAN\n", word);
    return -1;
  }
  if (n < 0 || n >= SET_VIDS) {
    msg_printf(USER_ERR, "vid `%d' out of range\n", n);
    return -1;
  }
  *vid = n;
  return 0;
}

bool set_usage_extra(int index) {
  switch (index) {
    case SETFN_CREATE:
      msg_printf(ALWAYS, "       -s: name(s) of new set(s)\n");
      msg_printf(ALWAYS, "       -a: initialize to set of vids\n");
      msg_printf(ALWAYS, "       -e: initialize new set(s) to empty\n");
      msg_printf(ALWAYS, "       -c: copy `copysetname' into new set(s)\n");
      return true;
    case SETFN_CPU_INFO:
      msg_printf(ALWAYS, "       default: return # of virtual processors in system\n");
      msg_printf(ALWAYS, "       -s: initialize set(s) to list of active vids\n");
      return true;
    case SETFN_INCLUSION:
      msg_printf(ALWAYS, "       -s: each virtual pid in SUBset is also in SUPERset\n");
      msg_printf(ALWAYS, "       PLEASE NOTE THE ORDERING OF SUB vs. SUPER SETS.\n");
      return true;
    // Indexes 1 to 5 and 11 to 19 are functions without extra lines; the padslot entries at 7 to
    // 10 and 20 name no function and give false.
    default: return (index >= 1 && index <= 5) || (index >= 11 && index <= 19);
  }
}
